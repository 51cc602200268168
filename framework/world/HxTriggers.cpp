// The events and trigger texts of HxTriggers; its commands are in
// TriggerCommands.cpp.
#include "framework/world/HxTriggers.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/kernel/FrameLock.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/DProperty.h"
#include "core/object/ObjectHandles.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/scene/XoTrack.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/scene/HxScene.h"
#include "framework/scene/TagReader.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(HxTriggers, XoAggregated, "Triggers", "Skylume", true, world)

namespace {

constexpr std::string_view kTriggerWord = "HxTrigger";
// The left mouse button in the user's key set.
constexpr hxkey_t kLeftButton = 1;

const char* NameOf(const XoEntity* entity)
{
    const char* name = entity ? entity->GetOwnName() : nullptr;
    return name ? name : "";
}

// The text without the blanks at its front.
std::string_view SkipBlanks(std::string_view text)
{
    while (!text.empty() && TagReader::IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

} // namespace

HxTriggers::~HxTriggers()
{
    // Undoes the MakeRef that Add made for each record.
    for (const TextTrackRecord& record : tracks_)
        record.controller->BreakRef(this);
    tracks_.clear();
}

void HxTriggers::OnDelete(XoAggregated* object)
{
    for (size_t i = 0; i < tracks_.size();) {
        // The index stays put after an erase, since the next record has moved into its place.
        if (static_cast<XoAggregated*>(tracks_[i].controller) == object)
            tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    XoAggregated::OnDelete(object);
}

HxScene* HxTriggers::GetScene() const { return zeph_cast<HxScene>(FindAggregator(&HxScene::_CD)); }

XoGroup* HxTriggers::GetWorld() const
{
    HxScene* scene = GetScene();
    return scene ? scene->GetWorld() : nullptr;
}

// ---- events ----------------------------------------------------------------------

bool HxTriggers::CheckTrigger(XoEntity* entity, const char* event)
{
    // Starts at the entity and climbs while nothing has fired and the present one carries the
    // pass-on hint; the first that fires, or that lacks the hint, ends it. The strong pointer
    // holds the entity in case a command removes it from the scene.
    StrongPtr<XoEntity> at(entity);
    while (at) {
        if (_CheckTrigger(at, event))
            return true;
        if (!(at->GetHints() & HINT_PASS_ON) || !at->GetParent())
            return false;
        at = at->GetParent();
    }
    return false;
}

// The event word must open the text, with matching case; what follows it, without surrounding
// blanks, is the command. "select foo" with the event "select" runs "foo". An empty event fits any
// text, which then runs whole.
bool HxTriggers::RunText(XoEntity* entity, std::string_view text, std::string_view event)
{
    if (text.substr(0, event.size()) != event)
        return false;
    const std::string command(TrimBlanks(text.substr(event.size())));
    return Event(entity, command.c_str());
}

bool HxTriggers::_CheckTrigger(XoEntity* entity, const char* event)
{
    if (!entity)
        return false;
    // Commands run below may drop the entity or this object, so both are held until the end.
    StrongPtr<XoEntity> hold(entity);
    StrongPtr<HxTriggers> self(this);
    HxApplication* app = App.get();
    HxUser* user = app ? app->GetUser() : nullptr;
    // Read before any command runs; the notice at the end goes by the button's state at entry.
    const bool clicked = user && user->GetInput().GetKeyState(kLeftButton);
    // What a model says runs with the model's origin.
    std::optional<HxUser::OriginScope> origin;
    // The scope lasts until the function returns and so covers the property texts and the text
    // track alike.
    if (user)
        origin.emplace(*user, HxOrigin::Model);

    const std::string_view word = event ? event : "";
    bool fired = false;
    // The texts are copied first: a command may change the properties.
    std::vector<std::string> texts;
    for (int32_t i = 0; i < entity->GetPropertyCount(); ++i) {
        const DProperty* property = entity->GetPropertyNo(i);
        const char* raw = property ? property->_Name() : nullptr;
        if (!raw || property->GetType() != PT_CUSTOM || std::strncmp(raw, kTriggerWord.data(), kTriggerWord.size()))
            continue;
        std::string_view text(raw);
        // "HxTrigger1=select a" yields "select a", and without an equals sign nothing. In the
        // unnumbered form the text stops at the equals sign: "HxTrigger select a=b" yields "select
        // a" once its leading blank is gone.
        const size_t equals = text.find('=');
        if (std::isdigit(static_cast<unsigned char>(raw[kTriggerWord.size()])))
            // HxTrigger1=select ...: the value is the text.
            text = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
        else
            // "HxTrigger select ...": the rest of the name.
            text = text.substr(kTriggerWord.size(), equals == std::string_view::npos ? std::string_view::npos
                                                                                      : equals - kTriggerWord.size());
        texts.emplace_back(SkipBlanks(text.substr(0, 255)));
    }
    // RunText stands left of the ||, so the remaining texts still run after one has fired.
    for (const std::string& text : texts)
        fired = RunText(entity, text, word) || fired;

    // Fetched after the property commands have run, so a controller they replaced is not used.
    auto* controller = zeph_cast<XoKeyFrameController>(entity->GetController());
    const XoTextTrack* track = controller ? controller->GetTextTrack() : nullptr;
    if (const char* key = track ? track->GetText(controller->GetTime()) : nullptr) {
        // Copied, as a command may change the track that owns the text. One key may hold several
        // triggers, and the loop runs them in order.
        const std::string line(key);
        for (size_t at = line.find(kTriggerWord); at != std::string::npos; at = line.find(kTriggerWord, at + 1)) {
            // The word and one separator; a text that ends there holds no
            // command.
            const size_t start = at + kTriggerWord.size() + 1;
            // The word has 9 letters, so a match at 0 puts `start` at 10. A line of 10 characters
            // still gives an empty text, one of 9 ends the loop here.
            if (start > line.size()) {
                zeph_Debug("triggers: a text track of %s ends in HxTrigger: no command", NameOf(entity));
                break;
            }
            std::string_view text = std::string_view(line).substr(start, 255);
            text = text.substr(0, text.find_first_of("\r\n"));
            fired = RunText(entity, text, word) || fired;
        }
    }

    // Sent whether or not a trigger fired. The prefix takes 15 characters and a 32-bit number at
    // most 11, which fits the buffer with its terminator.
    if (clicked) {
        // The host resolves the handle to the live entity, never an address.
        char text[48];
        std::snprintf(text, sizeof text, "entity:clicked:%d", static_cast<int32_t>(zeph_GetObjectHandle(entity)));
        user->NotifyFrontEnd(HXMSG_TEXT, text, nullptr);
    }
    return fired;
}

// Handles the entity first and then its children, recursively; the result is true if anything in
// the tree fired. The children are copied into strong pointers beforehand, since a command may
// change the group while they are being worked through.
bool HxTriggers::OnLoad(XoEntity* entity)
{
    if (!entity)
        return false;
    StrongPtr<XoEntity> hold(entity);
    if (const char* name = entity->GetOwnName()) {
        DTreeNameCache::entities_t* entry = names_.Find(name);
        // An entity is added only where the cache already has an entry for its name; otherwise
        // that entry would go on listing the earlier entities alone.
        if (entry && entry->entities.Find(entity) < 0)
            entry->entities.Add(entity);
    }
    bool fired = _CheckTrigger(entity, "onload");
    if (auto* group = zeph_cast<XoGroup>(entity)) {
        std::vector<StrongPtr<XoEntity>> children;
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            children.emplace_back(group->GetChildNo(i));
        for (const StrongPtr<XoEntity>& child : children)
            fired = OnLoad(child) || fired;
    }
    return fired;
}

// ---- registration ------------------------------------------------------------------

bool HxTriggers::Add(XoEntity* entity)
{
    if (!entity)
        return false;
    // Reports whether a new text track was registered; aliases do not affect the result.
    bool added = false;
    auto* controller = zeph_cast<XoKeyFrameController>(entity->GetController());
    if (controller && controller->GetTextTrack()) {
        bool listed = false;
        for (const TextTrackRecord& record : tracks_)
            listed = listed || record.controller == controller;
        if (!listed) {
            zeph::FrameLock lock;
            // `last` starts as null, so the first text found at the current time counts as a
            // change. The reference made here is what lets OnDelete drop the record with its
            // controller.
            tracks_.push_back(TextTrackRecord{controller, nullptr, 0});
            controller->MakeRef(this);
            added = true;
        }
    }
    for (int32_t i = 0; i < entity->GetPropertyCount(); ++i) {
        const DProperty* property = entity->GetPropertyNo(i);
        const char* raw = property ? property->_Name() : nullptr;
        if (!raw || property->GetType() != PT_CUSTOM)
            continue;
        const std::string_view text(raw, strnlen(raw, 255));
        std::string_view rest;
        if (text.substr(0, 9) == "HxKFName=")
            rest = text.substr(9);
        else if (text.substr(0, 6) == "Alias=")
            rest = text.substr(6);
        else
            continue;
        const std::string alias(TagReader(std::string(rest).c_str()).Word());
        if (!alias.empty())
            AddAlias(entity, alias.c_str());
    }
    return added;
}

void HxTriggers::Remove(XoEntity* entity)
{
    if (!entity)
        return;
    if (XoEntityController* controller = entity->GetController()) {
        for (size_t i = 0; i < tracks_.size();) {
            if (static_cast<XoEntityController*>(tracks_[i].controller) == controller) {
                // The record goes before the reference is broken; the local `controller` still
                // serves for the call.
                tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(i));
                controller->BreakRef(this);
            } else {
                ++i;
            }
        }
    }
    names_.Remove(entity);
}

void HxTriggers::AddAlias(XoEntity* entity, const char* name)
{
    if (entity && name && *name)
        names_.AddAlias(name, entity);
}

void HxTriggers::ForgetLastText(XoKeyFrameController* controller)
{
    // With `last` null, the next UpdateTextTracks sees the current text as new and fires it again,
    // even if the time has not moved on.
    for (TextTrackRecord& record : tracks_)
        if (record.controller == controller)
            record.last = nullptr;
}

void HxTriggers::UpdateTextTracks()
{
    for (size_t i = 0; i < tracks_.size(); ++i) {
        XoKeyFrameController* controller = tracks_[i].controller;
        const XoTextTrack* track = controller->GetTextTrack();
        if (!track)
            continue;
        const char* text = track->GetTextFast(controller->GetTime(), tracks_[i].hint);
        // Compares addresses, not characters: the same text stays quiet from update to update.
        if (text == tracks_[i].last)
            continue;
        // Stored before the trigger runs, so that a command calling ForgetLastText is not
        // overwritten afterwards. A change to no text counts too, and the entity's property
        // triggers for "anim" then still run.
        tracks_[i].last = text;
        if (XoEntity* entity = controller->GetObject())
            CheckTrigger(entity, "anim");
        // A command may have dropped records: the one now here is new.
        if (i < tracks_.size() && tracks_[i].controller != controller)
            --i;
    }
}
