#include "framework/scene/HxScene.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "core/kernel/FrameLock.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/XoUpdateManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephResources.h"
#include "core/kernel/ZephUpdates.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoTreeProcessor.h"
#include "core/stream/DFileSearch.h"
#include "core/stream/FileStream.h"
#include "core/stream/ZEPH_Stream.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/safeptr/HxSafePointers.h"
#include "framework/scene/SkylumeScene.h"
#include "framework/scene/TagReader.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxTriggers.h"

HXCORE_IMPLEMENT_CLASS_EX(HxScene, XoInterface, "Skylume Scene", "Skylume", true, world)

namespace {

constexpr size_t kMaxName = 255;
constexpr int32_t kDefaultDuration = 4000;
constexpr int32_t kProgressStart = static_cast<int32_t>(0xFE300001u);
constexpr int32_t kProgressValue = static_cast<int32_t>(0xFE300002u);
constexpr int32_t kProgressEnd = static_cast<int32_t>(0xFE300003u);

// Object streams are plain objects: deleted, not released.
struct StreamDelete {
    void operator()(ZEPH_Stream* stream) const
    {
        if (stream)
            stream->Delete();
    }
};
using StreamHolder = std::unique_ptr<ZEPH_Stream, StreamDelete>;

// The name cut at 255 characters.
std::string Cut(const char* text) { return std::string(text ? text : "", text ? strnlen(text, kMaxName) : 0); }

// The places of the last "." and of the last separator (the larger of the
// last "\" and the last "/"); npos when absent.
void Places(const std::string& name, size_t& dot, size_t& separator)
{
    dot = name.rfind('.');
    const size_t back = name.rfind('\\');
    const size_t slash = name.rfind('/');
    if (back == std::string::npos)
        separator = slash;
    else if (slash == std::string::npos)
        separator = back;
    else
        separator = std::max(back, slash);
}

// A path through a package: a folder name has an extension, the last
// component has none (models\pack.rar\house).
bool IsPackagePath(size_t dot, size_t separator)
{
    return dot != std::string::npos && dot > 0 && separator != std::string::npos && dot < separator;
}

// house@models\pack.rar for models\pack.rar\house.
std::string PackageForm(const std::string& name, size_t separator)
{
    return name.substr(separator + 1) + "@" + name.substr(0, separator);
}

void Text(XoBasic* sender, const std::string& text) { zeph_Notify(sender, HXMSG_TEXT, text.c_str()); }

// The match as an object stream with its first chunk read: an UnrarStream
// (made by its class id, from the RAR plug-in) for a path through a ".rar"
// file, a plain file stream otherwise. Null when it cannot be made, opened
// or is no object stream.
StreamHolder OpenStream(const char* path, XoGroup* target, int64_t& length)
{
    const std::string_view text(path);
    StreamHolder stream;
    if (text.find(".rar") != std::string_view::npos || text.find(".RAR") != std::string_view::npos) {
        XoBasic* made = zeph_CreateClass(zeph::ClassId("UnrarStream"));
        auto* reader = zeph_cast<XoFileStreamReader>(made);
        if (!reader) {
            if (made)
                made->Delete();
            return nullptr;
        }
        stream.reset(reader);
    } else {
        stream.reset(new FileStream);
    }
    auto* reader = static_cast<XoFileStreamReader*>(stream.get());
    if (!reader->OpenFile(path))
        return nullptr;
    length = stream->ReadFirstChunk(target);
    if (length < 0)
        return nullptr;
    return stream;
}

// Every parentless entity of the stream's object table under the group, in
// table order.
void AdoptParentless(ZEPH_Stream& stream, XoGroup* group)
{
    for (int32_t i = 0; i < stream.GetObjectCount(); ++i) {
        auto* entity = zeph_cast<XoEntity>(stream.GetObjectNo(i));
        if (entity && entity != group && !entity->GetParent())
            entity->SetParent(group);
    }
}

// The search path of the scene cache (its property of that name).
std::string CachePath(const char* property)
{
    auto* cache = zeph_cast<XoSceneCacheManager>(zeph_GetService(&XoSceneCacheManager::_CD));
    if (!cache) {
        zeph_Debug("ServicePtr<>::Acquire()");
        return {};
    }
    DProperty* path = cache->GetPropertyByName(property);
    return path ? Cut(path->ToString().c_str()) : std::string();
}

} // namespace

// One queued asynchronous load.
struct HxScene::SceneLoadJob {
    StreamHolder stream;
    std::string name;
    // The end of the stream's header chunk (0: unsized).
    int64_t length = 0;
    int32_t duration = kDefaultDuration;
    int32_t elapsed = 0;
};

// ---- life -----------------------------------------------------------------------

HxScene::HxScene() : world_(new XoGroup("$$SCENE"))
{
    world_->AddRef();
    world_->SetHint(XoEntity::HINT_NO_PROPAGATE);
    MakeTreeProcessor();
    world_->SetProcessPoint(true);
    // The world's entities are found by path through the entity service.
    if (auto* entities = zeph_cast<XoEntityManager>(zeph_GetService(&XoEntityManager::_CD)))
        entities->AddRoot(world_);
    else
        zeph_Debug("ServicePtr<>::Acquire()");
    // Commands name the scene's objects by the keys of its safe pointers.
    StrongPtr<HxSafePointers> pointers = zeph_create<HxSafePointers>(&HxSafePointers::_CD);
    AddObject(pointers.get());
}

HxScene::~HxScene()
{
    if (!queue_.empty())
        zeph_RemoveUpdate(this, static_cast<UpdateCallback>(&HxScene::do_asynch_load));
    queue_.clear();
    if (processor_)
        processor_->SetTree(nullptr);
    processor_ = nullptr;
    // Each object leaves its link to the scene before its reference goes.
    while (objects_.Count() > 0)
        RemoveObject(objects_[objects_.Count() - 1]);
    world_->RemoveRef();
}

// The application variable "TreeProcessor": a class name, then properties
// separated by ";". A class that cannot be made or is no tree processor is
// left out without a word.
void HxScene::MakeTreeProcessor()
{
    HxApplication* app = App.get();
    const char* setting = app ? app->GetVariables().GetVariable("TreeProcessor") : nullptr;
    if (!setting || !*setting)
        return;
    TagReader reader(setting);
    const std::string name(reader.Word());
    if (name.empty())
        return;
    XoBasic* made = zeph_CreateClassByName(name.c_str());
    auto* counted = zeph_cast<XoReferenced>(made);
    if (!counted) {
        if (made)
            made->Delete();
        return;
    }
    // Made without a reference: this one releases anything else.
    StrongPtr<XoReferenced> hold(counted);
    auto* processor = zeph_cast<XoTreeProcessor>(made);
    if (!processor)
        return;
    processor_ = processor;
    processor->SetTree(world_);
    std::string_view rest = reader.Rest();
    while (!rest.empty()) {
        const size_t cut = rest.find(';');
        const std::string_view piece = TrimBlanks(rest.substr(0, cut));
        if (!piece.empty())
            processor->SetProperty(std::string(piece).c_str(), nullptr);
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
}

// ---- the object list ---------------------------------------------------------

int32_t HxScene::Find(const XoAggregated* object) const
{
    for (int32_t i = 0; i < objects_.Count(); ++i)
        if (objects_[i] == object)
            return i;
    return -1;
}

void HxScene::AddObject(XoAggregated* object)
{
    if (!object || Find(object) >= 0)
        return;
    objects_.Add(object);
    object->MakeRef(this);
}

void HxScene::RemoveObject(XoAggregated* object)
{
    const int32_t i = Find(object);
    if (i < 0)
        return;
    object->BreakRef(this);
    // The last object fills the hole; the removed one's reference goes last,
    // as it may be the object's last.
    const int32_t last = objects_.Count() - 1;
    StrongPtr<XoAggregated> removed = object;
    objects_.Set(i, objects_[last]);
    objects_.SetCount(last);
}

XoAggregated* HxScene::FindObject(ClassDesc* cd) const
{
    if (!cd)
        return nullptr;
    for (int32_t i = 0; i < objects_.Count(); ++i)
        if (objects_[i]->GetCD()->IsKindOf(cd))
            return objects_[i];
    return nullptr;
}

int32_t HxScene::FindObjects(ClassDesc* cd, zephTypes::ArrayPtr<XoAggregated>& found) const
{
    int32_t n = 0;
    if (!cd)
        return 0;
    for (int32_t i = 0; i < objects_.Count(); ++i) {
        if (objects_[i]->GetCD()->IsKindOf(cd)) {
            found.Add(objects_[i]);
            ++n;
        }
    }
    return n;
}

// ---- loading at once -----------------------------------------------------------

XoGroup* HxScene::LoadScene(const char* file)
{
    const std::string name = Cut(file);
    size_t dot = 0, separator = 0;
    Places(name, dot, separator);
    if (IsPackagePath(dot, separator))
        return _LoadSceneSimple(PackageForm(name, separator).c_str(), file);
    return _LoadSceneProgress(name.c_str(), file);
}

XoGroup* HxScene::_LoadSceneProgress(const char* name, const char* display)
{
    const std::string path = CachePath("Path");
    StrongPtr<XoGroup> group = new XoGroup;
    if (!name || !*name) {
        zeph_Warning((std::string("No file found: ") + (name ? name : "")).c_str(), this);
        return nullptr;
    }

    DFileSearch search;
    bool found = false;
    StreamHolder stream;
    int64_t length = 0;
    for (bool more = search.Start(name, path.c_str()); more && !stream; more = search.Next()) {
        found = true;
        const std::string match = search.name.c_str();
        stream = OpenStream(match.c_str(), group, length);
        if (stream)
            break;
        if (XoGroup* loaded = _LoadSceneSimple(match.c_str(), display))
            return loaded;
    }
    if (!stream) {
        zeph_Warning((std::string(found ? "Cannot find a readable file for: " : "No file found: ") + name).c_str(),
                     this);
        return nullptr;
    }

    Text(this, std::string("LOADING ") + name);
    zeph_Notify(this, kProgressStart, (std::string("Loading scene ") + name).c_str());
    for (;;) {
        const int64_t pos = stream->ReadNextChunk(length);
        // The last chunk ends the reading where the header chunk ends: its
        // place counts too, so that the display reaches 100. 64 bits: files
        // above 21 MB overflow pos * 100 in 32.
        const int64_t at = pos >= 0 ? pos : stream->GetCurrentPosition();
        if (length > 0 && at >= 0)
            zeph_Notify(this, kProgressValue, HxEventData(static_cast<intptr_t>(at * 100 / length)));
        if (pos < 0)
            break;
    }
    zeph_Notify(this, kProgressEnd, nullptr);
    if (group->GetChildCount() == 0)
        AdoptParentless(*stream, group);
    stream.reset();
    Text(this, std::string("LOADED ") + name);
    return _PostLoad(group, display ? display : name);
}

XoGroup* HxScene::_LoadSceneSimple(const char* name, const char* display)
{
    StrongPtr<XoGroup> group = new XoGroup;
    Text(this, std::string("LOADING ") + name);
    if (!zeph_LoadScene(group, name, 1.0f, false))
        return nullptr;
    Text(this, std::string("LOADED ") + name);
    return _PostLoad(group, display ? display : name);
}

XoGroup* HxScene::_PostLoad(XoGroup* group, const char* name)
{
    StrongPtr<XoGroup> hold(group);
    if (name)
        group->SetName(*name ? Cut(name).c_str() : nullptr);
    AttachTree(group);
    SceneLoaded(name);
    // The world holds the tree now.
    return group;
}

void HxScene::SceneLoaded(const char* name)
{
    HxApplication* app = App.get();
    if (app) {
        if (HxUser* user = app->GetUser())
            user->OnInput(MSG_SCENE_LOADED, name);
    }
    zeph_Notify(app, MSG_SCENE_LOADED, name);
}

void HxScene::AttachTree(XoGroup* group)
{
    if (!group)
        return;
    StrongPtr<XoGroup> hold(group);
    SkylumeScene(this, group);
    {
        zeph::FrameLock lock;
        if (group->GetParent() != world_)
            group->SetParent(world_);
        group->SetHint(XoEntity::HINT_NO_PROPAGATE);
        group->SetProcessPoint(true);
        if (auto* triggers = zeph_cast<HxTriggers>(FindObject(&HxTriggers::_CD)))
            triggers->OnLoad(group);
    }
}

void HxScene::OnMessage(int32_t msg, void* data)
{
    if (msg == MSG_ONDEMAND_LOADED) {
        if (auto* group = zeph_cast<XoGroup>(static_cast<XoBasic*>(data)))
            SkylumeScene(this, group);
    }
    XoInterface::OnMessage(msg, data);
}

// ---- loading over frames -------------------------------------------------------

bool HxScene::AsyncLoadScene(const char* file, int32_t duration)
{
    const std::string name = Cut(file);
    size_t dot = 0, separator = 0;
    Places(name, dot, separator);
    if (IsPackagePath(dot, separator))
        return _LoadSceneSimple(PackageForm(name, separator).c_str(), file) != nullptr;
    // The short name, without extension, is only for the texts.
    std::string short_name = name;
    if (dot != std::string::npos && dot > 0)
        short_name = name.substr(0, dot);
    if (duration <= 0)
        duration = kDefaultDuration;
    for (const auto& job : queue_)
        if (strcasecmp(job->name.c_str(), name.c_str()) == 0)
            return false;

    const std::string path = CachePath("ModelPath");
    if (name.empty()) {
        zeph_Warning((std::string("No File found: ") + name).c_str(), this);
        return false;
    }
    bool queued = false;
    DFileSearch search;
    for (bool more = search.Start(name.c_str(), path.c_str()); more && !queued; more = search.Next()) {
        if (search.size < 0)
            continue;
        queued = _ImportStream(search.name.c_str());
    }
    if (!queued) {
        zeph_Warning((std::string("No readable File found: ") + name).c_str(), this);
        return false;
    }
    SceneLoadJob& job = *queue_.back();
    job.name = name;
    job.duration = duration;
    if (queue_.size() == 1) {
        zeph_AddUpdate(this, static_cast<UpdateCallback>(&HxScene::do_asynch_load), 0, -1);
        Text(this, "LOADING " + short_name);
    } else {
        Text(this, "QUEUED " + short_name);
    }
    return true;
}

bool HxScene::_ImportStream(const char* path)
{
    int64_t length = 0;
    StreamHolder stream = OpenStream(path, nullptr, length);
    if (!stream)
        return false;
    auto job = std::make_unique<SceneLoadJob>();
    job->stream = std::move(stream);
    job->name = Cut(path);
    job->length = length;
    queue_.push_back(std::move(job));
    return true;
}

void HxScene::do_asynch_load(int32_t elapsed)
{
    if (queue_.empty())
        return;
    StrongPtr<HxScene> self(this);
    SceneLoadJob* job = queue_.front().get();
    job->elapsed += elapsed;

    int64_t pos = job->stream->ReadNextChunk(job->length);
    if (pos >= 0) {
        // The share of the file that this frame's time stands for.
        const int64_t target =
            pos + static_cast<int64_t>(static_cast<double>(job->length) * elapsed / job->duration);
        while (pos >= 0 && pos < target)
            pos = job->stream->ReadNextChunk(job->length);
        return;
    }

    StrongPtr<XoGroup> group = new XoGroup;
    AdoptParentless(*job->stream, group);
    group->SetName(job->name.empty() ? nullptr : job->name.c_str());
    AttachTree(group);
    SceneLoaded(job->name.c_str());
    // An onload trigger may have queued more: the finished job is still
    // the first.
    queue_.erase(queue_.begin());
    const char* group_name = group->GetOwnName();
    const std::string loaded = group_name ? group_name : "";
    Text(this, "LOADED " + loaded);
    SceneLoaded(loaded.c_str());
    if (!queue_.empty())
        Text(this, "LOADING " + queue_.front()->name);
    else
        zeph_RemoveUpdate(this, static_cast<UpdateCallback>(&HxScene::do_asynch_load));
}

void HxScene::DoAddProperties()
{
    XoInterface::DoAddProperties();
    AddPropertyRO("World")->_Set(static_cast<XoGroup* const&>(world_));
    AddPropertyRO("TreeProcessor")->SetConst(&processor_, PT_OBJECTREF, 0, nullptr, 0, 0);
}
