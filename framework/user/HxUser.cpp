/*
 * Connects one user's input handlers, output stack, puppet, scene and front ends. Input enters
 * through OnInput, passes the debug handler and the user's own commands, then walks the handlers
 * until one takes it, with the puppet last. Handlers may change the list while being called, so
 * walks run over a held copy taken by Walk. The last entry of the output stack supplies the
 * spectator's camera and microphone. A nested origin scope can lower the trust of a text command
 * but not raise it. Start needs a puppet and a spectator.
 */
#include "framework/user/HxUser.h"

#include <optional>

#include <strings.h>

#include <cctype>
#include <cmath>
#include <string>

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/frontend/HxFrontEnd.h"
#include "framework/keymap/HxKeyMapper.h"
#include "framework/menu/HxContextMenu.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/rights/HxPrivacy.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxCommandRules.h"
#include "framework/user/HxUserCommands.h"

HXCORE_IMPLEMENT_CLASS_EX(HxUser, XoAggregated, "HxUser", "HxCore", true, framework)

// The handlers of the list when the walk began, each held for the walk.
class HxUser::Walk {
public:
    // Each handler gets a reference for the length of the walk, so one that is removed during a
    // callback stays alive until the walk ends. Handlers added meanwhile are not visited.
    explicit Walk(HxUser& user) : user_(user), list_(user.BeginWalk())
    {
        list_.clear();
        for (HxUserInputHandler* handler : user.handlers_) {
            handler->AddRef();
            list_.push_back(handler);
        }
    }
    ~Walk()
    {
        // A release may run a handler's destructor, so EndWalk comes only after the releases and
        // the clearing; until then the list still belongs to this walk.
        for (HxUserInputHandler* handler : list_)
            handler->RemoveRef();
        list_.clear();
        user_.EndWalk();
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    int32_t Count() const { return static_cast<int32_t>(list_.size()); }
    // The handler at i while it is still listed; null once it was removed.
    HxUserInputHandler* Listed(int32_t i) const
    {
        // The walk's own reference keeps the address from being reused, so a pointer found in the
        // live list is surely the same handler.
        HxUserInputHandler* handler = list_[static_cast<size_t>(i)];
        return user_.handlers_.Find(handler) >= 0 ? handler : nullptr;
    }

private:
    HxUser& user_;
    std::vector<HxUserInputHandler*>& list_;
};

// Nested walks each get their own list: the first takes slot 0, one begun inside it takes slot 1,
// and lists are reused later. An outer walk keeps a reference to its slot while emplace_back runs,
// so walks_ must be a container whose elements stay in place when it grows at the end.
std::vector<HxUserInputHandler*>& HxUser::BeginWalk()
{
    if (walk_depth_ == static_cast<int32_t>(walks_.size()))
        walks_.emplace_back();
    return walks_[static_cast<size_t>(walk_depth_++)];
}

// ---- life -----------------------------------------------------------------------

HxUser::HxUser()
{
    spectator_ = zeph_create<XoBasicSpectator>(&XoBasicSpectator::_CD);
    if (spectator_)
        spectator_->RegisterWithService();
}

HxUser::~HxUser()
{
    // The notice goes out first, while handlers, puppet, scene and front end are still attached
    // and can react.
    Notify(HXMSG_USER_STOPS, this);
    if (spectator_)
        spectator_->Disable();
    // LeaveScene is used instead of SetScene, which takes and drops a reference on this user. It
    // also clears scene_, so SetPuppet below no longer touches the scene.
    LeaveScene();
    SetPuppet(nullptr);
    SetFrontEnd(nullptr);
    // The back pointers are cleared in a pass of their own before any release, because a handler
    // held elsewhere can outlive this user.
    for (HxUserInputHandler* handler : handlers_)
        handler->SetUser(nullptr);
    if (debug_handler_)
        debug_handler_->SetUser(nullptr);
    HxUserCommands::EndCapture();
    sound_buffer_.SetWave(nullptr);
    outputs_.SetCount(0);
    while (handlers_.Count() > 0) {
        HxUserInputHandler* last = handlers_[handlers_.Count() - 1];
        // The entry leaves the list before its release, so code run by the release cannot find a
        // dying handler there.
        handlers_.RemoveAt(handlers_.Count() - 1);
        last->RemoveRef();
    }
    debug_handler_ = nullptr;
    debug_front_end_ = nullptr;
    spectator_ = nullptr;
}

void HxUser::OnDelete(XoAggregated* object)
{
    // A scene that goes away is left through SetScene, so scene_ does not keep pointing at it.
    if (object && object == static_cast<XoAggregated*>(scene_))
        SetScene(nullptr);
    ForgetPickZone(object);
    XoAggregated::OnDelete(object);
}

// ---- the input chain --------------------------------------------------------------

const char* HxOriginName(HxOrigin origin)
{
    switch (origin) {
    case HxOrigin::Local:
        return "local";
    case HxOrigin::Project:
        return "project";
    case HxOrigin::Page:
        return "page";
    case HxOrigin::Model:
        return "model";
    case HxOrigin::Session:
        return "session";
    }
    // A value outside the enumeration is named like the least trusted origin.
    return "session";
}

HxUser::OriginScope::OriginScope(HxUser& user, HxOrigin origin) : user_(user), saved_(user.origin_)
{
    // Inside a Page command, a scope for Local stays Page; inside a Local command, a scope for
    // Page becomes Page. At depth 0 the stored origin is not consulted, so the given one applies
    // as it is.
    user_.origin_ = user_.origin_depth_ > 0 ? HxLessTrusted(user_.origin_, origin) : origin;
    ++user_.origin_depth_;
}

HxUser::OriginScope::~OriginScope()
{
    // Each scope restores what it saved, so scopes must end in the reverse order of their start.
    --user_.origin_depth_;
    user_.origin_ = saved_;
}

bool HxUser::Permits(const char* word, HxOrigin needed) const
{
    return hxcommands::Permits(GetOrigin(), word, needed);
}

bool HxUser::OnText(const char* text, HxOrigin origin)
{
    // The scope raises the depth before OnInput looks at it, so the declared origin is not
    // replaced by Session.
    OriginScope scope(*this, origin);
    return OnInput(HXMSG_TEXT, text);
}

bool HxUser::OnInput(int32_t id, const void* data)
{
    // A text nobody declared an origin for counts as the least trusted.
    std::optional<OriginScope> undeclared;
    // The scope lives until OnInput returns and so covers the debug handler, the commands and the
    // handlers. A text sent from within a running command finds a depth above 0 and keeps that
    // command's origin.
    if (id == HXMSG_TEXT && origin_depth_ == 0)
        undeclared.emplace(*this, HxOrigin::Session);

    if (debug_handler_) {
        // The local reference keeps the handler alive if its own OnInput replaces the debug
        // handler. Its answer is ignored, so it can watch input but not stop it.
        StrongPtr<HxUserInputHandler> debug = debug_handler_;
        debug->OnInput(id, data);
    }

    switch (id) {
    case HXEV_BUTTONDOWN:
    case HXEV_KEYDOWN:
    case HXEV_BUTTONUP:
    case HXEV_KEYUP: {
        const intptr_t code = HxEventCode(data);
        // The second test catches a code that the cast to hxkey_t altered, which would otherwise
        // change the state of some other key. The event goes on to the handlers in either case.
        if (HxUserInput::IsKey(static_cast<hxkey_t>(code)) && code == static_cast<hxkey_t>(code))
            input_.SetKeyState(static_cast<hxkey_t>(code), id == HXEV_BUTTONDOWN || id == HXEV_KEYDOWN);
        else
            zeph_Debug("HxUser: key code %ld is outside 0..255; no key changed", static_cast<long>(code));
        break;
    }
    case HXMSG_TEXT:
        // A command without a text reaches nobody.
        if (!data) {
            zeph_Debug("HxUser: text command without a text");
            return false;
        }
        {
            bool result = false;
            // The return value says whether the text was one of the user's own commands, and
            // result carries the command's answer. A command that was recognised but answers false
            // therefore still ends here.
            if (HxUserCommands::OnText(*this, static_cast<const char*>(data), result))
                return result;
        }
        break;
    case HXMSG_PRIVACY_CHANGED:
        ShowMembersByPrivacy();
        break;
    case HXMSG_MAPPEDKEY:
        // The user's own actions; no handler sees them.
        HxUserCommands::OnMappedKey(*this, static_cast<const char*>(data));
        return true;
    default:
        break;
    }

    {
        // The puppet is also in the handler list, so it is skipped in the walk to get its input
        // once, after the others. The raw pointer is only compared, not called.
        HxPuppet* puppet = puppet_.get();
        Walk walk(*this);
        for (int32_t i = 0; i < walk.Count(); ++i) {
            HxUserInputHandler* handler = walk.Listed(i);
            if (handler && handler != puppet && handler->OnInput(id, data))
                return true;
        }
    }
    // Reached only when no handler took the input. puppet_ is read afresh, so a puppet set during
    // the walk is the one called, and the local reference holds it through the call.
    if (puppet_) {
        StrongPtr<HxPuppet> puppet = puppet_;
        puppet->OnInput(id, data);
    }
    return false;
}

void HxUser::ShowMembersByPrivacy()
{
    auto* privacy = zeph_cast<HxPrivacy>(FindHandler(&HxPrivacy::_CD));
    if (!privacy)
        return;
    // The handler is held because the calls in the loop may run code that removes it from the
    // list.
    StrongPtr<HxPrivacy> hold(privacy);
    HxApplication* app = App.get();
    HxMultiUser* session = app ? app->GetMultiUser() : nullptr;
    if (!session)
        return;
    // A member is hidden when it denied the right or the user blocks it.
    for (int32_t i = 0; i < session->GetClientCount(); ++i)
        if (HxPuppet* member = session->GetClientNo(i))
            member->Show(privacy->GetFilterdRights(member, "PUPPETVIZ") != HxPrivacy::DENY);
}

bool HxUser::OnPacket(uint32_t sender, const hxpacket_t* packet)
{
    // The first handler to answer true ends the walk. Unlike in OnInput, the puppet has no special
    // place and is asked in list order.
    Walk walk(*this);
    for (int32_t i = 0; i < walk.Count(); ++i) {
        HxUserInputHandler* handler = walk.Listed(i);
        if (handler && handler->OnPacket(sender, packet))
            return true;
    }
    return false;
}

void HxUser::OnFrame(float seconds)
{
    // A new frame: the next pick under the mouse is made anew.
    InvalidatePick();
    // A NaN or infinite time would spread into whatever the handlers add it to, so such a frame
    // counts as 0.01 seconds.
    if (!std::isfinite(seconds)) {
        zeph_Debug("User::OnFrame frametime = %f", static_cast<double>(seconds));
        seconds = 0.01f;
    }
    // The top output is asked for its camera and microphone each frame, so a change it made since
    // the last frame takes effect before the capture and the handlers run.
    HandOverTop();
    HxUserCommands::CaptureFrame();
    Walk walk(*this);
    for (int32_t i = 0; i < walk.Count(); ++i)
        if (HxUserInputHandler* handler = walk.Listed(i))
            handler->OnFrame(seconds);
}

void HxUser::Notify(int32_t id, const void* data)
{
    // The answer of OnInput is dropped on purpose of order: the front ends hear the notice even
    // when a handler took it.
    OnInput(id, data);
    NotifyFrontEnd(id, data, nullptr);
}

void HxUser::NotifyFrontEnd(int32_t id, const void* data, XoBasic* sender)
{
    if (debug_front_end_)
        debug_front_end_->OnNotify(sender, id, data);
    if (front_end_)
        front_end_->OnNotify(sender, id, data);
}

// ---- handlers ---------------------------------------------------------------------

void HxUser::AddInputHandler(HxUserInputHandler* handler)
{
    if (!handler) {
        zeph_Debug("AddInputHandler: NULL HxUserInputHandler");
        return;
    }
    // One handler per class: a second one is ignored without a reference being taken, so a caller
    // passing a new object must hold it itself, as Generate does.
    if (FindHandler(handler->GetCD()))
        return;
    handler->AddRef();
    handlers_.Add(handler);
    handler->SetUser(this);
    // With a scene present the handler is brought up to date at once; without one it waits for the
    // next Generate.
    if (scene_) {
        handler->MakeRef(scene_);
        handler->Generate();
    }
}

bool HxUser::RemoveInputHandler(HxUserInputHandler* handler)
{
    const int32_t i = handlers_.Find(handler);
    if (i < 0)
        return false;
    handlers_.RemoveAt(i);
    // False covers two cases: the handler was not listed, or RemoveRef answered zero. After false
    // the pointer should not be used unless the caller holds a reference.
    return handler->RemoveRef() > 0;
}

HxUserInputHandler* HxUser::FindHandler(ClassDesc* cd) const
{
    if (!cd)
        return nullptr;
    // Class IDs are compared exactly, so a handler of a derived class is not found under its base.
    // The pointer returned carries no reference of its own.
    for (HxUserInputHandler* handler : handlers_)
        if (handler->GetCD()->GetID() == cd->GetID())
            return handler;
    return nullptr;
}

void HxUser::SetDebugHandler(HxUserInputHandler* handler)
{
    debug_handler_ = handler;
    if (handler)
        handler->SetUser(this);
}

void HxUser::Generate()
{
    {
        // The walk runs from the last handler to the first and ends with this block, before the
        // defaults are added; AddInputHandler generates those itself when there is a scene.
        Walk walk(*this);
        for (int32_t i = walk.Count(); i-- > 0;) {
            HxUserInputHandler* handler = walk.Listed(i);
            if (!handler)
                continue;
            if (scene_)
                handler->MakeRef(scene_);
            handler->Generate();
        }
    }

    // Every user has a key mapper, with the user's own two defaults.
    if (!FindHandler(&HxKeyMapper::_CD)) {
        StrongPtr<HxKeyMapper> mapper = new HxKeyMapper;
        AddInputHandler(mapper);
        mapper->SetDefaultMapping(&HxUser::_CD, "MovieMode", HXEV_KEYDOWN, 77);
        mapper->SetDefaultMapping(&HxUser::_CD, "SnapShot", HXEV_KEYDOWN, 122);
    }
    // Every user has a context menu.
    if (!FindHandler(&HxContextMenu::_CD)) {
        StrongPtr<HxContextMenu> menu = new HxContextMenu;
        AddInputHandler(menu);
    }

    // The handlers the project names, created by class name; a second
    // handler of a class already present is dropped, anything that is no
    // handler released at once.
    HxApplication* app = App.get();
    const char* modules = app ? app->GetVariables().GetVariable("Modules") : nullptr;
    if (!modules)
        return;
    // The text is copied because creating and adding handlers runs other code, which could change
    // the variable during the loop.
    const std::string list = modules;
    size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && std::isspace(static_cast<unsigned char>(list[at])))
            ++at;
        size_t end = at;
        while (end < list.size() && !std::isspace(static_cast<unsigned char>(list[end])))
            ++end;
        // Only trailing white space was left, so there is no further name.
        if (end == at)
            break;
        const std::string name = list.substr(at, std::min<size_t>(end - at, zephTypes::String::kMax));
        // The position moves past the whole word even when the name was cut to kMax, so the rest
        // of a long word is not taken for another name.
        at = end;
        XoBasic* object = zeph_CreateClassByName(name.c_str());
        if (auto* handler = zeph_cast<HxUserInputHandler>(object)) {
            // This reference frees the handler at the end of the block if AddInputHandler refused
            // it as a duplicate.
            StrongPtr<HxUserInputHandler> made = handler;
            AddInputHandler(handler);
        } else if (auto* counted = zeph_cast<XoReferenced>(object)) {
            // A newly created object has no owner yet; taking one reference and dropping it brings
            // the count back to zero and releases it.
            counted->AddRef();
            counted->RemoveRef();
        } else if (object) {
            object->Delete();
        }
    }
}

void HxUser::GetExtendedInfo(zephTypes::ArrayVal<zephTypes::String>& lines)
{
    Walk walk(*this);
    for (int32_t i = 0; i < walk.Count(); ++i) {
        HxUserInputHandler* handler = walk.Listed(i);
        if (!handler)
            continue;
        lines.Add(zephTypes::String("*** ") + handler->GetCD()->GetDesc().c_str());
        handler->GetExtendedInfo(lines);
    }
}

// ---- start and stop ---------------------------------------------------------------

bool HxUser::Start()
{
    if (!puppet_ || !spectator_)
        return false;
    spectator_->SetCamera(puppet_->GetCamera());
    spectator_->SetMicrophone(puppet_->GetMicrophone());
    spectator_->Enable();
    // The first pass runs before the check, so a spectator that is not enabled after it makes
    // Start fail before settings, scripts or the start notice go out.
    spectator_->Process();
    if (!spectator_->IsEnabled())
        return false;

    if (HxApplication* app = App.get()) {
        const HxSettings& variables = app->GetVariables();
        for (int32_t slot = 0; slot < variables.GetVariableCount(); ++slot) {
            const char* name = variables.GetVariableNameNo(slot);
            if (!name || !*name)
                continue;
            const char* value = variables.GetVariableValueNo(slot);
            // A variable without a value is sent as "PROJECTSETTING Name=". The text lives only
            // for this call, so a front end that needs it later must copy it.
            const std::string text = std::string("PROJECTSETTING ") + name + "=" + (value ? value : "");
            NotifyFrontEnd(HXMSG_TEXT, text.c_str(), nullptr);
        }
    }
    HxUserCommands::RunStartScripts(*this);
    Notify(HXMSG_USER_STARTED, this);
    return true;
}

bool HxUser::Stop()
{
    Notify(HXMSG_USER_STOPS, this);
    if (spectator_)
        spectator_->Disable();
    return true;
}

// ---- puppet, scene and front end ------------------------------------------------

void HxUser::SetPuppet(HxPuppet* puppet)
{
    // The old puppet is held to the end of the method, since the list's reference and puppet_ are
    // both given up while it is still being detached.
    StrongPtr<HxPuppet> old = puppet_;
    if (old) {
        if (scene_)
            scene_->RemoveObject(old);
        RemoveOutput(old);
        const int32_t i = handlers_.Find(old);
        if (i >= 0) {
            handlers_.RemoveAt(i);
            old->RemoveRef();
        }
        old->SetUser(nullptr);
    }
    puppet_ = puppet;
    if (puppet) {
        puppet->AddRef();
        // The puppet is added directly, without the one-per-class test of AddInputHandler, and is
        // generated even when there is no scene.
        handlers_.Add(puppet);
        puppet->SetUser(this);
        puppet->Generate();
        if (scene_)
            scene_->AddObject(puppet);
    }
    RemoveOutput(puppet);
    // At the bottom.
    std::vector<HxUserOutputHandler*> above;
    for (int32_t i = 0; i < outputs_.Count(); ++i)
        above.push_back(outputs_[i]);
    // The stack is rebuilt with the puppet first: outputs a, b become puppet, a, b, so an active
    // output stays on top. A null puppet leaves a null entry, which HandOverTop passes over.
    outputs_.SetCount(0);
    outputs_.Add(puppet);
    for (HxUserOutputHandler* handler : above)
        outputs_.Add(handler);
}

void HxUser::LeaveScene()
{
    HxScene* old = scene_;
    if (!old)
        return;
    // scene_ is cleared before the scene is told, so code run by the removals already sees a user
    // without a scene. Removing the user itself comes last, as that may drop a reference to it.
    scene_ = nullptr;
    if (puppet_)
        old->RemoveObject(puppet_);
    old->RemoveSubscriber(this);
    old->RemoveObject(this);
}

void HxUser::SetScene(HxScene* scene)
{
    if (scene == scene_)
        return;
    // The old scene may hold the last reference to this user.
    const bool hold = GetRefCount() > 0;
    // The reference is taken only if somebody already holds one; at a count of zero, the matching
    // RemoveRef would release a user nobody has taken yet.
    if (hold)
        AddRef();
    LeaveScene();
    scene_ = scene;
    if (scene) {
        scene->AddSubscriber(this);
        scene->AddObject(this);
        if (puppet_) {
            scene->AddObject(puppet_);
            // The puppet's root group moves under the new scene's world, so the puppet is drawn
            // there.
            if (XoGroup* root = puppet_->GetRoot())
                root->ChangeParent(scene->GetWorld());
        }
    }
    // This may be the last reference, so nothing after it may touch the user.
    if (hold)
        RemoveRef();
}

void HxUser::SetFrontEnd(HxFrontEnd* front_end)
{
    if (front_end == front_end_)
        return;
    if (front_end_)
        front_end_->AssignToUser(nullptr);
    // The old front end is detached first, and the new one is stored before it is told, so a call
    // back from AssignToUser already finds it in place.
    front_end_ = front_end;
    if (front_end)
        front_end->AssignToUser(this);
}

// ---- the output stack -------------------------------------------------------------

XoCamera* HxUser::GetCamera() const { return spectator_ ? spectator_->GetCamera() : nullptr; }

void HxUser::HandOverTop()
{
    if (!spectator_ || outputs_.Count() == 0)
        return;
    HxUserOutputHandler* top = outputs_[outputs_.Count() - 1];
    // A null top leaves the spectator with the camera and microphone it has.
    if (!top)
        return;
    spectator_->SetCamera(top->GetCamera());
    spectator_->SetMicrophone(top->GetMicrophone());
}

// The remaining outputs keep their order. The spectator is not updated here; the callers hand over
// the new top, or the next frame does.
void HxUser::RemoveOutput(HxUserOutputHandler* handler)
{
    if (outputs_.Find(handler) < 0)
        return;
    std::vector<HxUserOutputHandler*> kept;
    for (int32_t i = 0; i < outputs_.Count(); ++i)
        if (outputs_[i] != handler)
            kept.push_back(outputs_[i]);
    outputs_.SetCount(0);
    for (HxUserOutputHandler* h : kept)
        outputs_.Add(h);
}

bool HxUser::_IsTopOutput(const HxUserOutputHandler* handler) const
{
    return outputs_.Count() > 0 && outputs_[outputs_.Count() - 1] == handler;
}

bool HxUser::_ActivateOutput(HxUserOutputHandler* handler)
{
    if (_IsTopOutput(handler))
        return true;
    // The puppet is the fixed bottom of the stack and cannot be raised above another output; it
    // counts as active only when it is already on top.
    if (handler == static_cast<HxUserOutputHandler*>(puppet_.get()))
        return false;
    // Removing before adding moves a listed output up instead of listing it twice: with puppet, a,
    // b, activating a gives puppet, b, a.
    RemoveOutput(handler);
    outputs_.Add(handler);
    HandOverTop();
    return true;
}

void HxUser::_DeactivateOutput(HxUserOutputHandler* handler)
{
    // The puppet stays listed as the fallback: with puppet, a, switching a off hands the view
    // straight back to the puppet.
    if (handler == static_cast<HxUserOutputHandler*>(puppet_.get()))
        return;
    RemoveOutput(handler);
    HandOverTop();
}

// ---- sound ------------------------------------------------------------------------

void HxUser::PlaySound(const char* name)
{
    XoSoundDevice* audio = spectator_ ? spectator_->GetAudioDevice() : nullptr;
    if (!audio)
        return;
    const char* wanted = name ? name : "";
    // The wave is loaded only when the name differs from the last one, ignoring case; "Click"
    // after "click" replays the buffer. An empty or null name differs from "click" and clears the
    // wave.
    if (strcasecmp(wanted, last_sound_.c_str()) != 0) {
        sound_buffer_.SetWave(*wanted ? zeph_LoadWave(wanted) : nullptr);
        last_sound_ = wanted;
    }
    audio->PlaySound(&sound_buffer_);
}
