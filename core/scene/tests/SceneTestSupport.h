// Shared pieces of the scene-graph tests: a subscriber that counts messages,
// a leaf entity of a chosen kind with a box volume, a file stream that cannot
// seek, and vector comparison.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ShapeTestSupport.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "core/stream/FileStream.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/testing/TempDir.h"

namespace scenetest {

using shapetest::Near;

// Counts the messages an object sends its subscribers, by id.
class MessageCounter : public XoAggregated {
public:
    void OnMessage(int32_t msg, void* data) override
    {
        messages.push_back(msg);
        senders.push_back(data);
    }
    int Count(int32_t msg) const
    {
        int n = 0;
        for (int32_t m : messages)
            n += m == msg;
        return n;
    }
    std::vector<int32_t> messages;
    std::vector<void*> senders;
};

// A leaf with the given kinds and, optionally, a box volume of edge 1 for
// each of them, at position p.
inline XoEntity* MakeLeaf(const char* name, XoGroup* parent, uint32_t kinds, bool with_box = true,
                          const zephTypes::Vector3& p = zephTypes::Vector3(0, 0, 0))
{
    auto* e = new XoEntity(name);
    e->MoveTo(p);
    e->_SetKind(kinds);
    if (with_box)
        for (int k = 0; k < 8; ++k)
            if (kinds & (0x10000u << k))
                e->UseBoundingVolume(new XoBox(1.0f), k);
    if (parent)
        e->SetParent(parent);
    return e;
}

// A visual with a box volume whose drawing is a journal line:
// "draw <name> state=<state>". It remembers the plane mask it was given.
class ProbeVisual : public XoVisual {
public:
    ProbeVisual(const char* name, XoGroup* parent, const zephTypes::Vector3& p) : XoVisual(name)
    {
        MoveTo(p);
        UseBoundingVolume(new XoBox(1.0f), KIND_VISUAL);
        if (parent)
            SetParent(parent);
    }
    void Process(ProcessInfo_t& pi) override
    {
        planes_seen = pi.renderInfo.planeMask;
        XoVisual::Process(pi);
    }
    void Render(RenderInfo_t& ri, XoMaterial*) override
    {
        RecordingRenderTarget::Journal().push_back(std::string("draw ") + GetName() +
                                                   " state=" + RecordingRenderTarget::DescribeState(ri.renderState));
    }
    uint32_t planes_seen = 0;
};

// Vertex data of the given type from positions and (optionally) indices.
inline XoVertexData* MakeVertexData(int32_t type, const std::vector<zephTypes::Vector3>& positions,
                                    const std::vector<uint16_t>& indices = {})
{
    auto* data = new XoVertexData;
    data->SetVertexCount(static_cast<int32_t>(positions.size()));
    std::copy(positions.begin(), positions.end(), data->GetVectors());
    if (!indices.empty())
        std::copy(indices.begin(), indices.end(), data->CreateIndices(static_cast<int32_t>(indices.size())));
    data->SetGeomType(type);
    return data;
}

// A light of the light pass: "light <name>".
class TestLight : public XoEntity {
public:
    TestLight(const char* name, XoGroup* parent) : XoEntity(name, parent) { _SetKind(KB_LIGHT); }
    void Process(ProcessInfo_t&) override { RecordingRenderTarget::Journal().push_back(std::string("light ") + GetName()); }
};

// A sound source and an obstruction of the sound pass: they report
// themselves to the pass's device.
class TestSound : public XoEntity {
public:
    TestSound(const char* name, XoGroup* parent) : XoEntity(name, parent) { _SetKind(KB_AUDIBLE); }
    void Process(ProcessInfo_t& pi) override
    {
        UpdateMyWorldSpace(pi.parentWorld);
        if (pi.renderInfo.soundDevice)
            pi.renderInfo.soundDevice->UpdateBuffer(nullptr, pi.renderState);
    }
};

class TestObstruct : public XoEntity {
public:
    TestObstruct(const char* name, XoGroup* parent) : XoEntity(name, parent) { _SetKind(KB_SOUND_ENVIRONMENT); }
    void Process(ProcessInfo_t& pi) override
    {
        UpdateMyWorldSpace(pi.parentWorld);
        if (pi.renderInfo.soundDevice)
            pi.renderInfo.soundDevice->AddObstruction(nullptr, &GetWorldTransform(), pi.renderState);
    }
};

// A file stream whose sink cannot go back while writing, as a pipe: every
// chunk stays unsized.
class NoSeekFileStream : public FileStream {
public:
    ~NoSeekFileStream() override
    {
        if (IsWriting())
            CloseStream();
    }
    bool SeekBy(int64_t distance) override { return IsWriting() ? false : FileStream::SeekBy(distance); }
};

using zeph::testing::TempDir;

std::vector<uint8_t> ReadFile(const std::string& path);

} // namespace scenetest
