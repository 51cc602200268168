// Shared pieces of the world's tests (scene service, converter, libraries,
// collision, triggers, pictures): a temporary project folder, small models
// built with the toolkit and written with SaveTree, tags, and a front end
// that writes down every notification the scene sends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/scene/XoTrack.h"
#include "core/scene/XoVectorTrack.h"
#include "core/testing/TempDir.h"
#include "core/types/Color.h"
#include "framework/HxMessages.h"
#include "framework/scene/HxScene.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/world/HxColDet.h"
#include "framework/world/HxTriggers.h"

namespace worldtest {

// A temporary folder, removed with the object.
class TempDir : public zeph::testing::TempDir {
public:
    TempDir() : zeph::testing::TempDir("worldtest") {}
    const std::filesystem::path& Path() const { return path(); }
};

// A cube of edge `size` around the entity's origin, in one colour, drawn
// from both sides.
inline XoGeometry* MakeCube(const char* name, XoGroup* parent, float size,
                            const zephTypes::DColorA& colour = zephTypes::DColorA(1, 1, 1, 1),
                            const zephTypes::Vector3& at = zephTypes::Vector3(0, 0, 0))
{
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetVertexCount(8);
    zephTypes::Vector3* v = data->GetVectors();
    const float h = size * 0.5f;
    for (int i = 0; i < 8; ++i)
        v[i] = zephTypes::Vector3(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h);
    static const uint16_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                       2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    uint16_t* index = data->CreateIndices(36);
    for (int i = 0; i < 36; ++i)
        index[i] = faces[i];
    data->SetGeomType(VD_GEOM_TRIANGLES);
    data->CreateColors();
    data->SetColors(colour);
    auto* cube = new XoGeometry(name, parent);
    cube->Add(data);
    StrongPtr<XoRenderFlagsProperty> two_sided = new XoRenderFlagsProperty;
    two_sided->SetFlag(0);
    cube->CreateRenderState()->SetRenderProperty(two_sided);
    cube->MoveTo(at);
    return cube;
}

// A key-frame animation of the entity: from where it stands 1 m along x
// over `ms` milliseconds; the texts, if any, on a text track (time, text).
inline XoKeyFrameController* Animate(XoEntity* entity, int32_t ms,
                                     const std::vector<std::pair<int32_t, std::string>>& texts = {})
{
    StrongPtr<XoVectorTrack> position = new XoVectorTrack;
    const zephTypes::Vector3 from = entity->GetPosition();
    position->SetValue(0, from);
    position->SetValue(ms, from + zephTypes::Vector3(1, 0, 0));
    position->Precalc();
    StrongPtr<XoKeyFrameController> controller = new XoKeyFrameController;
    controller->SetPositionTrack(position);
    if (!texts.empty()) {
        StrongPtr<XoTextTrack> track = new XoTextTrack;
        for (const auto& [time, text] : texts)
            track->SetText(time, text.c_str());
        controller->SetTextTrack(track);
    }
    entity->SetController(controller);
    return controller.get();
}

// An authoring tag: a custom property holding the text ("HxInst=chair 0.5",
// or a name alone such as "HxTrigger select exshow door").
inline void Tag(XoInterface* object, const char* text) { object->SetProperty(text, nullptr); }

inline bool Save(XoGroup* group, const std::string& file)
{
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    return group->SaveTree(file.c_str(), 0x27);
}

// The scene cache's search path ("Path" and "ModelPath" are one).
inline void SetModelPath(const std::string& path)
{
    auto* cache = zeph_cast<XoSceneCacheManager>(zeph_GetService(&XoSceneCacheManager::_CD));
    ASSERT_NE(cache, nullptr);
    cache->SetProperty("Path", path.c_str());
}

// Registered with the front-end service while it lives: one line per
// notification of the scene service.
//   TEXT <text>   PROGRESS <title>   PERCENT <n>   PROGRESS END
//   SCENE_LOADED <name>   DEBUG <text>
class Notifications : public XoFrontEnd {
public:
    Notifications() { RegisterWithService(); }
    ~Notifications() override = default;
    void Stop() { UnregisterWithService(); }

    void OnNotify(XoBasic* sender, int32_t code, const void* data) override
    {
        const char* text = static_cast<const char*>(data);
        switch (static_cast<uint32_t>(code)) {
        case 0xA48CAF57u:
            lines.push_back(std::string("TEXT ") + (text ? text : "null"));
            break;
        case 0xFE300001u:
            lines.push_back(std::string("PROGRESS ") + (text ? text : "null"));
            break;
        case 0xFE300002u:
            percents.push_back(static_cast<int64_t>(reinterpret_cast<intptr_t>(data)));
            if (lines.empty() || lines.back() != "PERCENT")
                lines.push_back("PERCENT");
            break;
        case 0xFE300003u:
            lines.push_back("PROGRESS END");
            break;
        case 0xFE300007u:
            lines.push_back(std::string("DEBUG ") + (text ? text : "null"));
            break;
        default:
            if (code == MSG_SCENE_LOADED)
                lines.push_back(std::string("SCENE_LOADED ") + (text ? text : "null"));
            break;
        }
        XoFrontEnd::OnNotify(sender, code, data);
    }
    // The lines beginning with the prefix.
    std::vector<std::string> With(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        return found;
    }
    bool Has(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    // Every line, one a line, for a failure's message.
    std::string Text() const
    {
        std::string text;
        for (const std::string& l : lines)
            text += l + "\n";
        return text;
    }

    std::vector<std::string> lines;
    // Every percentage in order (consecutive ones are one "PERCENT" line).
    std::vector<int64_t> percents;
};

// Holds a recorder registered for the scope.
class Recording {
public:
    Recording() : front_end_(new Notifications) {}
    ~Recording() { front_end_->Stop(); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    Notifications* operator->() const { return front_end_.get(); }
    Notifications& operator*() const { return *front_end_; }

private:
    StrongPtr<Notifications> front_end_;
};

// A scripted session whose scene looks for models in a folder of its own,
// with the scene's notifications written down.
class WorldSession : public ::testing::Test {
protected:
    // The folder the scene cache searches.
    virtual std::string ModelPath() const { return dir_.Path().string(); }
    void SetUp() override
    {
        SetModelPath(ModelPath());
        ASSERT_TRUE(session_.Begin());
        scene_ = session_.Scene();
        ASSERT_NE(scene_, nullptr);
        collision_ = zeph_cast<HxColDet>(scene_->FindObject(&HxColDet::_CD));
        triggers_ = zeph_cast<HxTriggers>(scene_->FindObject(&HxTriggers::_CD));
        ASSERT_TRUE(collision_ && triggers_);
        hxtest::Log().clear();
        // The session's start notes (no start scripts) are not the test's.
        record_->lines.clear();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            session_.App()->DoFrame();
    }
    // The model written into the folder and loaded through the scene.
    XoGroup* Load(XoGroup* model, const std::string& file)
    {
        EXPECT_TRUE(Save(model, ModelPath() + "/" + file));
        return scene_->LoadScene(file.c_str());
    }
    XoEntity* Find(const char* name) const { return scene_->GetWorld()->FindChildByName(name); }
    // The user's front end's texts since the last call ("frontend " commands
    // of the triggers end up there).
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const std::string& line : session_.TakeTranscript())
            if (line.rfind("TEXT ", 0) == 0)
                texts.push_back(line.substr(5));
        return texts;
    }

    TempDir dir_;
    hxtest::Session session_;
    HxScene* scene_ = nullptr;
    HxColDet* collision_ = nullptr;
    HxTriggers* triggers_ = nullptr;
    Recording record_;
};

} // namespace worldtest
