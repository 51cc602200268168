/*
 * Runs the viewer's side of a multi-user session: it joins a session server, keeps avatars for the
 * other members and routes incoming packets. Logon joins and sends a public key or, without
 * cryptography, the log-on request itself; the server's log-on information later sets logged_on_,
 * feeds a script to the user and has the members asked about themselves. HandleNetworkPackets
 * pulls packets from the device, CheckPacket has to pass them, and Dispatch picks a handler by
 * type; encrypted packets are opened and take the same check and Dispatch again. Handlers can end
 * the session midway, so strong pointers are held across outward calls, and device_ and clients_
 * are looked at afresh afterwards.
 */
#include "core/kernel/CryptoBuffer.h"
#include "framework/multiuser/HxMultiUser.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/kernel/XoCrypto.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/ClassDesc.h"
#include "core/scene/XoGroup.h"
#include "core/stream/DFileSearch.h"
#include "core/stream/XoFileManager.h"
#include "core/types/LittleEndian.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/multiuser/HxPacket.h"
#include "framework/scene/HxScene.h"
#include "framework/session/PacketBounds.h"
#include "framework/session/SessionPackets.h"
#include "framework/user/HxUser.h"

using namespace hxsession;

namespace {

// The answer of GetClientID and GetAvatarID for an avatar that is not in the list. Zero is not
// used for this, as GetOwnID and GetServerID already return 0 outside a session.
constexpr uint32_t kNoClient = 0xFFFFFFFFu;

// Building a std::string from a null pointer is undefined, so optional C strings pass through here
// first.
const char* Text(const char* text) { return text ? text : ""; }

// At most 255 characters, as the session's texts are kept.
std::string Cut(const char* text)
{
    std::string s = Text(text);
    if (s.size() > kMaxText)
        s.resize(kMaxText);
    return s;
}

std::string Hex(uint32_t id)
{
    // Needs 11 bytes: "0x", eight digits and the closing zero.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

using Block = zeph::CryptoBuffer;

void Wipe(std::string& text)
{
    // The bytes are overwritten before clear(), which would only set the length to zero and leave
    // the text in memory. explicit_bzero is used because a plain memset of a buffer that is not
    // read again may be optimised away.
    if (!text.empty())
        ::explicit_bzero(text.data(), text.size());
    text.clear();
}

// The view of a checked packet that the avatars, handlers and the
// application receive.
::hxpacket_t View(const ReceivedPacket& packet)
{
    ::hxpacket_t view;
    // The view points at the packet's bytes without copying them, so it must not be used after
    // they are gone. The type and size words come from the packet's header, while length is the
    // number of bytes received.
    view.type = packet.Type();
    view.size = packet.SizeWord();
    view.data = packet.data;
    view.length = packet.length;
    view.sender = packet.sender;
    return view;
}

// Whether a member's avatar model may be loaded: a relative name without
// ".." that is one of the project's avatar models or is found along the
// scene service's model path. Anything else could read files outside the
// project.
bool IsModelAllowed(HxApplication* app, const std::string& name)
{
    // An empty name asks for no model, so there is nothing to refuse.
    if (name.empty())
        return true;
    // Refuses absolute paths, drive or scheme prefixes and parent folders. The ".." test looks at
    // the whole name, so "a..b" is refused as well as "../b".
    if (name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos ||
        name.find("..") != std::string::npos)
        return false;
    if (const char* models = app ? app->GetVariables().GetVariable("PuppetModels") : nullptr) {
        // Walks the list without copying it. For "A.x; B.x" the first separator is at 3, which
        // gives "A.x"; removing 4 characters leaves " B.x", which is trimmed and compared as the
        // last entry.
        std::string_view rest(models);
        while (!rest.empty()) {
            const size_t end = rest.find_first_of(";,");
            const std::string_view entry = TrimBlank(rest.substr(0, end));
            // The sizes are compared first: an entry is a slice of the list with no zero at its
            // end, and without the size test "body" would match the start of "body2".
            if (entry.size() == name.size() && strncasecmp(entry.data(), name.data(), name.size()) == 0)
                return true;
            // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing off
            // and the last entry would be read forever.
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
    }
    // Names that are not listed get a second chance on disk. With no scene service, no ModelPath
    // property or an empty path there is nowhere to search, and the name is refused.
    auto* scenes = zeph_cast<XoSceneCacheManager>(zeph_GetService(&XoSceneCacheManager::_CD));
    DProperty* path = scenes ? scenes->GetPropertyByName("ModelPath") : nullptr;
    if (!path)
        return false;
    const zephTypes::DynString folders = path->ToString();
    if (folders.IsEmpty())
        return false;
    DFileSearch search;
    const bool found = search.Start(name.c_str(), folders.c_str());
    search.Close();
    return found;
}

} // namespace

HxMultiUser::HxMultiUser(HxApplication* app) : app_(app)
{
    // A timer that is already running is left as it is, so a count in progress is not disturbed.
    if (timer_.Obtain(-1, true) && !timer_->IsStarted())
        timer_->Start();
}

HxMultiUser::~HxMultiUser()
{
    // The application is going: nobody is told.
    while (!clients_.empty()) {
        // The strong pointer keeps the avatar alive after its entry is popped, so it can still be
        // taken out of its scene.
        StrongPtr<HxPuppet> puppet = clients_.back().puppet;
        clients_.pop_back();
        if (HxScene* scene = static_cast<HxScene*>(puppet->FindAggregator(&HxScene::_CD)))
            scene->RemoveObject(puppet);
    }
    crypto_ = nullptr;
    device_.Release();
    timer_.Release();
}

// ---- small helpers ---------------------------------------------------------------

void HxMultiUser::Announce(int32_t id, const void* data)
{
    // Without an application there is nobody to tell, and the message is skipped.
    if (app_)
        app_->Notify(id, data);
}

void HxMultiUser::FrontEndText(const std::string& text)
{
    if (HxUser* user = app_ ? app_->GetUser() : nullptr)
        user->NotifyFrontEnd(HXMSG_TEXT, text.c_str(), nullptr);
}

// A device alone is not enough: it can exist without being in a session, for example after a
// failed join in Logon.
bool HxMultiUser::IsConnected() const { return device_ && device_->IsInSession(); }

// Player 0 is this viewer and player -1 the server. The id is 0 until the device is in a session,
// so it must be read after the join.
uint32_t HxMultiUser::GetOwnID() const { return IsConnected() ? device_->GetPlayerID(0) : 0; }

uint32_t HxMultiUser::GetServerID() const { return IsConnected() ? device_->GetPlayerID(-1) : 0; }

// False without a device; otherwise the device's own answer. It does not ask whether a session is
// running.
bool HxMultiUser::Send(const void* data, size_t length, uint32_t to, priority_t priority)
{
    return device_ && device_->SendTo(data, static_cast<int32_t>(length), to, priority);
}

bool HxMultiUser::SendToAll(const void* data, size_t length, priority_t priority)
{
    return device_ && device_->SendToAll(data, static_cast<int32_t>(length), priority);
}

void HxMultiUser::Drop(const ReceivedPacket& packet, const char* why)
{
    // Only writes the warning. The caller still has to return or break, or the packet would be
    // handled after all.
    zeph_Warning(DroppedPacketText(packet, why).c_str());
}

// Finds the member's entry or adds a fresh one. The reference points into notes_, so use it before
// another Note, a Forget or a log-on or log-off can move or erase the entry.
HxMultiUser::MemberNote& HxMultiUser::Note(uint32_t member)
{
    for (MemberNote& note : notes_)
        if (note.id == member)
            return note;
    MemberNote note;
    note.id = member;
    notes_.push_back(std::move(note));
    return notes_.back();
}

void HxMultiUser::Forget(uint32_t member)
{
    // A member that comes back under the same id starts anew: it is asked for its information and
    // warned about again.
    std::erase_if(notes_, [member](const MemberNote& note) { return note.id == member; });
}

// The pointer leads into clients_ and does not survive an insertion or removal there. Callers
// therefore copy the avatar into a StrongPtr before they call anything that may change the list.
const HxMultiUser::Client* HxMultiUser::FindClient(uint32_t client_id) const
{
    for (const Client& client : clients_)
        if (client.client_id == client_id)
            return &client;
    return nullptr;
}

std::string HxMultiUser::MemberName(uint32_t member) const
{
    const char* name = GetClientName(member);
    // Members without an avatar here, or with an empty name, are shown by their id in hexadecimal.
    return name && *name ? std::string(name) : Hex(member);
}

// ---- clients ---------------------------------------------------------------------

HxPuppet* HxMultiUser::GetClientNo(int32_t index) const
{
    // An index names a member only until the next removal, since DeleteClient moves the last
    // entry: removing A from A, B, C leaves C, B.
    if (index < 0 || static_cast<size_t>(index) >= clients_.size())
        return nullptr;
    return clients_[static_cast<size_t>(index)].puppet.get();
}

HxPuppet* HxMultiUser::FindClientByID(uint32_t client_id) const
{
    const Client* client = FindClient(client_id);
    return client ? client->puppet.get() : nullptr;
}

HxPuppet* HxMultiUser::FindClientByName(const char* name) const
{
    if (!name)
        return nullptr;
    // The whole list is searched by name before any shown name counts. If entry 0 shows "Ann" and
    // entry 1 is named "Ann", entry 1 is returned. Case is ignored in both passes.
    for (const Client& client : clients_)
        if (strcasecmp(client.puppet->GetName(), name) == 0)
            return client.puppet;
    // Then by the name the member shows.
    for (const Client& client : clients_)
        if (strcasecmp(client.puppet->GetDisplayName(), name) == 0)
            return client.puppet;
    return nullptr;
}

const char* HxMultiUser::GetClientName(uint32_t client_id) const
{
    const Client* client = FindClient(client_id);
    // The text belongs to the avatar, so copy it if it is needed after the avatar may have been
    // removed.
    return client ? client->puppet->GetName() : nullptr;
}

uint32_t HxMultiUser::GetClientID(const HxPuppet* puppet) const
{
    for (const Client& client : clients_)
        if (client.puppet == puppet)
            return client.client_id;
    return kNoClient;
}

uint32_t HxMultiUser::GetAvatarID(const HxPuppet* puppet) const
{
    for (const Client& client : clients_)
        if (client.puppet == puppet)
            return client.avatar_id;
    return kNoClient;
}

// Returns the listed avatar or makes, places and lists a new one; null if the class is refused or
// no object can be made. It does not announce the new avatar: OnUserInfo does so after the avatar
// has received its first record.
HxPuppet* HxMultiUser::CreateClient(uint32_t avatar_id, uint32_t class_id, uint32_t client_id)
{
    // A member has one avatar, found by its own id: no packet can name
    // another member's entry.
    if (HxPuppet* existing = FindClientByID(client_id))
        return existing;
    // Only an avatar class: an id naming any other registered class would
    // make that object on a member's word.
    ClassDesc* base = zeph_FindClassDescByName(kRemoteAvatarBase);
    ClassDesc* cd = zeph_FindClassDesc(class_id);
    // The base itself is checked to be an HxPuppet, so a class that passes IsKindOf(base) can be
    // created as one below. If the base class is not registered, no member gets an avatar.
    if (!base || !base->IsKindOf(&HxPuppet::_CD) || !cd || cd->IsAbstract() || !cd->IsKindOf(base)) {
        // The flag limits the warning to one per member, since a refused member stays unlisted and
        // each further user information brings it back here.
        MemberNote& note = Note(client_id);
        if (!note.warned_class) {
            note.warned_class = true;
            const std::string what = cd ? std::string(cd->GetNameText()) : Hex(class_id);
            zeph_Warning(("Member " + Hex(client_id) + " named " + what + " as its avatar class, which is no " +
                          kRemoteAvatarBase + ": no avatar made")
                             .c_str());
        }
        return nullptr;
    }
    StrongPtr<HxPuppet> puppet = zeph_create<HxPuppet>(cd);
    if (!puppet)
        return nullptr;
    // Without a scene the avatar is still listed and receives packets; it is just placed nowhere.
    if (HxScene* scene = app_ ? app_->GetScene() : nullptr) {
        scene->AddObject(puppet);
        puppet->SetWorld(scene->GetWorld());
    }
    // Also the root's "ClientID".
    puppet->SetID(avatar_id);
    clients_.push_back({puppet, client_id, avatar_id});
    return puppet;
}

void HxMultiUser::DeleteClient(uint32_t client_id)
{
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [client_id](const Client& c) { return c.client_id == client_id; });
    if (it == clients_.end())
        return;
    // Holds the avatar past the removal of its entry, for the scene clean-up at the end.
    StrongPtr<HxPuppet> puppet = it->puppet;
    // Announced while the entry is still listed, so a listener can still ask for the member's id
    // or name.
    Announce(HXMSG_EXIT_PUPPET, puppet.get());
    // The last entry fills the hole.
    *it = std::move(clients_.back());
    clients_.pop_back();
    if (HxScene* scene = static_cast<HxScene*>(puppet->FindAggregator(&HxScene::_CD)))
        scene->RemoveObject(puppet);
}

void HxMultiUser::EmptyClientList()
{
    // Works from the back, so no entry has to be moved. Unlike the destructor, it announces each
    // avatar that leaves.
    while (!clients_.empty()) {
        StrongPtr<HxPuppet> puppet = clients_.back().puppet;
        Announce(HXMSG_EXIT_PUPPET, puppet.get());
        clients_.pop_back();
        if (HxScene* scene = static_cast<HxScene*>(puppet->FindAggregator(&HxScene::_CD)))
            scene->RemoveObject(puppet);
    }
}

void HxMultiUser::OnFrame(float seconds)
{
    // A client's frame may end the session (and the list with it).
    for (size_t i = 0; i < clients_.size(); ++i) {
        // Keeps the avatar alive until its own frame returns, even if that frame takes it off the
        // list. The loop works by index and reads the size again each time, which an iterator
        // would not allow after such a change.
        StrongPtr<HxPuppet> puppet = clients_[i].puppet;
        puppet->OnFrame(seconds);
    }
}

// ---- log-on and log-off ------------------------------------------------------------

bool HxMultiUser::Logon(const char* name, const char* server, const char* device_class, const char* proxy)
{
    // A second call changes nothing, not even the name or the server; Logoff has to come first.
    if (logged_on_) {
        zeph_Info("Already logged on");
        return true;
    }
    std::string address;
    // The variable, if set and not empty, wins over the server the caller passed.
    const char* override_ip = app_ ? app_->GetVariables().GetVariable("OverrideServerIP") : nullptr;
    if (override_ip && *override_ip) {
        address = Cut(override_ip);
        zeph_Info(("Overridden Server IP: " + address).c_str());
    } else {
        address = Cut(server);
    }
    // Kept for RequestLogonInfo, which may run much later, when the server's key arrives.
    name_ = std::string(TrimBlank(Cut(name)));
    zeph_Debug("Logon(%s,%s,%s,%s);", name_.c_str(), address.c_str(), Text(device_class), Text(proxy));

    // A device left from a failed join is used again, and device_class then has no effect.
    // Otherwise the named class is tried first and then whatever device can be had without a name.
    if (!device_) {
        const char* cls = device_class && *device_class ? device_class : kDefaultDeviceClass;
        if (!device_.ObtainByName(cls, -1, false))
            device_.Obtain(-1, false);
        if (!device_) {
            FrontEndText("MULTIUSER LOGONDENIED Failed to start network module");
            return false;
        }
    }

    // The first crypto class that makes an object; none is allowed.
    crypto_ = nullptr;
    // Abstract classes are passed over, and a class whose object cannot be made does not end the
    // search. With none found, crypto_ stays null and the log-on goes on unencrypted.
    for (int32_t i = 0; i < zeph_GetClassDescCount() && !crypto_; ++i) {
        ClassDesc* cd = zeph_GetClassDescNo(i);
        if (cd && !cd->IsAbstract() && cd->IsKindOf(&XoCrypto::_CD))
            crypto_ = zeph_create<XoCrypto>(cd);
    }
    // State of an earlier attempt must not leak into this one: an old key would seal the request
    // for the wrong session, and a set requested_logon_ would keep OnPublicKey from asking to log
    // on.
    server_key_.clear();
    requested_logon_ = false;
    notes_.clear();

    if (!app_)
        return false;
    HxUser* user = app_->GetUser();
    if (!user) {
        zeph_Error("Cannot login before user is created");
        return false;
    }
    // The own avatar is required before joining, because it is given the member id and the names
    // right after the join.
    HxPuppet* own = user->GetPuppet();
    if (!own) {
        zeph_Error("Cannot login before puppet is created");
        return false;
    }
    Announce(HXMSG_USER_REMOVED, nullptr);

    DProperty* proxy_property = device_->GetPropertyByName("ProxyAddress");
    // An empty or missing proxy means "leave the device's setting alone", not "remove it"; the
    // current value is only logged.
    if (proxy && *proxy) {
        device_->SetProperty("ProxyAddress", proxy);
    } else {
        const zephTypes::DynString current = proxy_property ? proxy_property->ToString() : zephTypes::DynString();
        if (current.IsEmpty())
            zeph_Debug("Not changing proxy. Currently not set.");
        else
            zeph_Debug("Not changing proxy. Currently set to \"%s\"", current.c_str());
    }

    zeph_Debug("Connecting to %s", address.c_str());
    // Has to come before the own avatar's SetID, since GetOwnID is 0 until the session is joined.
    // On failure the same pair of messages goes out as at the end of Logoff, and the device is
    // kept for the next try.
    if (!device_->JoinSession(HxApplication::_ID, address.c_str())) {
        zeph_Warning("No Skylume server was found");
        Announce(HXMSG_USER_REMOVED, nullptr);
        Announce(HXMSG_USER_ADDED, nullptr);
        return false;
    }

    // The own avatar's member id is the session client's (GetOwnID); its
    // root carries it as remote avatars carry theirs. The log-on name is
    // also the name shown, which the user information tells the members.
    own->SetID(GetOwnID());
    own->SetName(name_.c_str());
    own->SetDisplayName(name_.c_str());

    // With a key the log-on request waits: ours goes to the server, and OnPublicKey sends the
    // request when the server's key comes back. Without one the request goes out at once.
    Block key;
    if (crypto_ && crypto_->GetPublicKey(key) && key.size > 0) {
        const PacketBytes packet = BuildPublicKey(key.data, static_cast<size_t>(key.size));
        Send(packet.data(), packet.size(), GetServerID(), NET_PRIORITY_GUARANTEED);
    } else {
        // Dropping the object makes SendEncryptedPacket refuse and the encrypted handlers ignore
        // what they get, so the session is consistently unencrypted.
        crypto_ = nullptr;
        RequestLogonInfo();
    }
    zeph_Info("Connected... Logging in....");
    // True means connected, not logged on. logged_on_ is set only when OnLogonInfo receives the
    // server's answer.
    return true;
}

bool HxMultiUser::Logoff()
{
    // Remembered because the messages are only due after a completed log-on. OnLogonDenied, for
    // one, comes here before that, and then the session is just taken down.
    const bool was_logged_on = logged_on_;
    if (was_logged_on)
        Announce(HXMSG_LOGGING_OFF, nullptr);
    EmptyClientList();
    server_key_.clear();
    notes_.clear();
    requested_logon_ = false;
    if (device_) {
        if (device_->IsInSession())
            device_->LeaveSession();
        // HandleNetworkPackets may be further up the stack; it holds its own pointer to the
        // device, and its loop ends once device_ is empty.
        device_.Release();
    }
    if (was_logged_on) {
        // Cleared before the announcements, so a listener that logs on again is not turned away as
        // already logged on.
        logged_on_ = false;
        Announce(HXMSG_USER_REMOVED, nullptr);
        Announce(HXMSG_USER_ADDED, nullptr);
    }
    return true;
}

void HxMultiUser::RequestLogonInfo()
{
    if (!app_)
        return;
    // Set before anything is sent, so that another key from the server does not cause a second
    // request.
    requested_logon_ = true;
    LogonFields fields;
    fields.name = name_;
    fields.field2 = logon_field2_;
    const char* project = app_->GetVariables().GetVariable("ServerProjectName");
    // The ServerProjectName variable, if not empty, replaces the application's own project name.
    fields.project = project && *project ? Cut(project) : Cut(app_->GetProjectName().c_str());
    fields.app_class = app_->GetCD()->GetNameText();
    if (const char* type = app_->GetVariables().GetVariable("LogonType"))
        fields.logon_type = std::string(TrimBlank(Cut(type)));
    const std::string text = MakeLogonText(fields);
    const PacketBytes request = BuildLogonRequest(text);
    // Sealed when both a crypto object and the server's key are at hand, otherwise sent as it is.
    // The fallback covers sessions without cryptography and servers that sent an empty key.
    if (!SendEncryptedPacket(request.data(), static_cast<int32_t>(request.size()), NET_PRIORITY_GUARANTEED)) {
        zeph_Debug("No Cryptography available");
        Send(request.data(), request.size(), GetServerID(), NET_PRIORITY_GUARANTEED);
    }
    zeph_Debug("Rq Logon. String: \"%s\"", text.c_str());
}

bool HxMultiUser::SendEncryptedPacket(const void* packet, int32_t length, priority_t priority, bool)
{
    // The server's key is needed as well as the crypto object, so nothing can be sealed before
    // OnPublicKey has stored one.
    if (!crypto_ || server_key_.empty() || !packet || length <= 0)
        return false;
    const Block plain(packet, static_cast<size_t>(length));
    const Block key(server_key_.data(), server_key_.size());
    Block cipher;
    if (!crypto_->EncryptWithKey(plain, cipher, key))
        return false;
    const PacketBytes sealed = BuildEncrypted(cipher.data, static_cast<size_t>(cipher.size));
    Send(sealed.data(), sealed.size(), GetServerID(), priority);
    // True says that the packet was sealed and passed on, so the caller must not send it again in
    // plain form. False means that nothing was sent.
    return true;
}

// ---- sending services ---------------------------------------------------------------

bool HxMultiUser::PingClient(const char* name)
{
    const HxPuppet* client = FindClientByName(name);
    if (!client) {
        zeph_Error((std::string("Unknown client: ") + Text(name)).c_str());
        return false;
    }
    zeph_Info((std::string("Pinging client ") + Text(name)).c_str());
    // The low 32 bits of the timer travel in the packet, and OnPing subtracts them from the timer
    // when the echo returns. The own id is included so that the echo can be told from a member's
    // ping.
    const uint32_t stamp = timer_ ? static_cast<uint32_t>(timer_->GetRawTime()) : 0;
    const PacketBytes ping = BuildPing(stamp, GetOwnID());
    Send(ping.data(), ping.size(), GetClientID(client), NET_PRIORITY_NORMAL);
    return true;
}

void HxMultiUser::AskForNetMeetingCall(const char* name)
{
    const HxPuppet* client = FindClientByName(name);
    if (!client) {
        zeph_Error("No such client to call");
        return;
    }
    // own_address_ is filled from the YOURIPADDRESS line of the log-on script.
    const PacketBytes call = BuildCallTo(own_address_);
    Send(call.data(), call.size(), GetClientID(client), NET_PRIORITY_NORMAL);
}

void HxMultiUser::BroadcastInputHandlerData(HxUserInputHandler* handler, int32_t kind, const void* data, int32_t size)
{
    if (!logged_on_ || !device_ || !handler)
        return;
    // The class id tells the receiver which of its handlers the data is for; OnHandlerData there
    // looks it up by that id.
    const PacketBytes packet = BuildHandlerData(handler->GetCD()->GetID(), GetOwnID(), kind, data, size);
    SendToAll(packet.data(), packet.size(), NET_PRIORITY_GUARANTEED);
}

bool HxMultiUser::SendInputHandlerData(uint32_t target, HxUserInputHandler* handler, int32_t kind, const void* data,
                                       int32_t size)
{
    if (!logged_on_ || !device_ || !handler)
        return false;
    // The same packet as a broadcast sends, but for one member, and the result of the sending is
    // passed back.
    const PacketBytes packet = BuildHandlerData(handler->GetCD()->GetID(), GetOwnID(), kind, data, size);
    return Send(packet.data(), packet.size(), target, NET_PRIORITY_GUARANTEED);
}

// ---- receiving ------------------------------------------------------------------------

void HxMultiUser::HandleNetworkPackets()
{
    // Empties the queue in one call. device_ is tested again each round because handling a packet
    // may have logged off.
    while (device_) {
        // Held while its packet is handled: a packet may end the session,
        // and the packet's bytes belong to the device.
        StrongPtr<XoNetworkDevice> device = device_.get();
        XoNetworkDevice::packet_t* packet = device->GetNextPacket();
        if (!packet)
            return;
        switch (packet->kind) {
        case XoNetworkDevice::PACKET_DATA:
            HandleHxPacket(*packet);
            break;
        case XoNetworkDevice::PACKET_SESSION_LOST:
            zeph_Error("Session lost");
            Logoff();
            break;
        case XoNetworkDevice::PACKET_MEMBER_LEFT:
            if (const char* name = GetClientName(packet->sender)) {
                // Copied because the name belongs to the avatar that DeleteClient is about to
                // drop.
                const std::string left = name;
                Announce(HXMSG_USER_REMOVED, left.c_str());
                DeleteClient(packet->sender);
            }
            // Outside the test for a name, since members that never got an avatar can have notes
            // too.
            Forget(packet->sender);
            break;
        default:
            break;
        }
    }
}

void HxMultiUser::HandleHxPacket(const XoNetworkDevice::packet_t& packet)
{
    // A negative length would turn into a huge one in the cast below: -1 becomes 4294967295.
    if (packet.length < 0)
        return;
    _HandleHxPacket(static_cast<const uint8_t*>(packet.data), static_cast<uint32_t>(packet.length), packet.sender);
}

void HxMultiUser::_HandleHxPacket(const uint8_t* data, uint32_t length, uint32_t sender)
{
    const ReceivedPacket packet{data, length, sender};
    // Dispatch and the readers behind it expect a packet that passed this check. The two
    // decrypting handlers make the same check for the packets they unwrap.
    if (!CheckPacket(packet))
        return;
    Dispatch(packet);
}

void HxMultiUser::Dispatch(const ReceivedPacket& packet)
{
    const uint32_t type = packet.Type();
    // Judged by the sender id the device reports, not by anything inside the packet. Without a
    // device no sender can be the server, so these types are all dropped.
    if (IsServerOnlyType(type) && !(device_ && packet.sender == device_->GetPlayerID(-1))) {
        Drop(packet, "it is taken from the session server only");
        return;
    }
    switch (type) {
    case hxGetInfo: {
        zeph_Debug("********** Got hxGetInfo, from %08X **********", packet.sender);
        HxUser* user = app_ ? app_->GetUser() : nullptr;
        if (HxPuppet* own = user ? user->GetPuppet() : nullptr) {
            const ::hxpacket_t view = View(packet);
            own->OnPacket(packet.sender, &view);
        }
        // Asked back once: a member whose avatar cannot be made here would
        // otherwise be asked at every answer, and ask back in turn.
        MemberNote& note = Note(packet.sender);
        if (!FindClient(packet.sender) && !note.asked_info) {
            note.asked_info = true;
            const PacketBytes ask = BuildGetInfo();
            Send(ask.data(), ask.size(), packet.sender, NET_PRIORITY_GUARANTEED);
            zeph_Debug("********** GG:Sent hxGetInfo to everyone **********");
        }
        break;
    }
    case hxPuppetPose:
    case hxPuppetText:
        OnPacketForClient(packet);
        break;
    case hxPuppetUpdate:
        // In this type the size word holds the avatar's id rather than a size. Avatar ids equal
        // member ids, so any other value would speak for somebody else's avatar.
        if (packet.SizeWord() != packet.sender) {
            Drop(packet, "its avatar id is not its sender's");
            break;
        }
        OnPacketForClient(packet);
        break;
    case hxUserInfo:
        OnUserInfo(packet);
        break;
    case hxPing:
        OnPing(packet);
        break;
    case hxHandlerData:
        OnHandlerData(packet);
        break;
    case hxLogonInfo:
        OnLogonInfo(packet);
        break;
    case hxClientText:
        OnClientText(packet);
        break;
    case hxLogonDenied:
        OnLogonDenied(packet);
        break;
    case hxRequestExtendedInfo:
        OnRequestExtendedInfo(packet);
        break;
    case hxEncrypted:
        OnEncrypted(packet);
        break;
    case hxServerEncrypted:
        OnServerEncrypted(packet);
        break;
    case hxPublicKey:
        OnPublicKey(packet);
        break;
    case hxCallTo:
        if (const auto address = ReadText(packet))
            FrontEndText("CALLTO " + *address);
        break;
    default: {
        // Log-on requests, extended information and every type above 16.
        const ::hxpacket_t view = View(packet);
        // The application is asked first, and true means it took the packet. Known types that it
        // declines end here without a word; only types above kLastPacketType go on to the warning.
        if (!app_ || app_->OnPacket(packet.sender, &view) || type <= kLastPacketType)
            break;
        // A type of a module this viewer does not run: said once for each
        // member and type, since the member will likely send more; a member
        // that makes up types by the dozen is not followed further.
        constexpr size_t kMostUnknownTypes = 16;
        std::vector<uint32_t>& unknown = Note(packet.sender).unknown_types;
        // With 16 types noted for a member, a 17th is ignored without a warning, which bounds both
        // the log and the memory one member can use.
        if (unknown.size() < kMostUnknownTypes && std::find(unknown.begin(), unknown.end(), type) == unknown.end()) {
            unknown.push_back(type);
            Drop(packet, "nothing here takes packets of its type");
        }
        break;
    }
    }
}

void HxMultiUser::OnPacketForClient(const ReceivedPacket& packet)
{
    // Packets from members without an avatar are ignored; they count only after the member's user
    // information has made one.
    if (const Client* client = FindClient(packet.sender)) {
        StrongPtr<HxPuppet> puppet = client->puppet;
        const ::hxpacket_t view = View(packet);
        puppet->OnPacket(packet.sender, &view);
    }
}

void HxMultiUser::OnUserInfo(const ReceivedPacket& packet)
{
    zeph_Debug("********** Got hxUserInfo, from %08X **********", packet.sender);
    const auto info = ReadUserInfo(packet);
    if (!info)
        return;
    // The avatar id is the member id here: a member may not speak for
    // another member's avatar.
    if (info->avatar_id != packet.sender) {
        Drop(packet, "its avatar id is not its sender's");
        return;
    }
    StrongPtr<HxPuppet> puppet;
    bool created = false;
    if (const Client* client = FindClient(packet.sender)) {
        puppet = client->puppet;
        // A member keeps the class its avatar was made with. A later record that names another
        // class is ignored whole.
        if (puppet->GetCD()->GetID() != info->class_id)
            return;
    } else {
        puppet = CreateClient(info->avatar_id, info->class_id, packet.sender);
        if (!puppet)
            return;
        created = true;
    }
    // A model the avatar may not load is not handed on: the avatar gets an
    // empty model name, so it neither loads it nor tries again at every
    // record.
    std::vector<uint8_t> cleaned;
    // Copies only the pointer and the lengths, so the bytes are still the device's. Just a refused
    // model gets its own buffer, which has to live until OnPacket below returns.
    ReceivedPacket handed = packet;
    if (!IsModelAllowed(app_, info->model)) {
        MemberNote& note = Note(packet.sender);
        if (!note.warned_model) {
            note.warned_model = true;
            zeph_Warning(("Member " + Hex(packet.sender) + " asked for the avatar model \"" + info->model +
                          "\", which is no model of this project: no body loaded")
                             .c_str());
        }
        cleaned.assign(packet.data, packet.data + packet.length);
        // Blanks the model name, whose text field starts at byte 140, and leaves the rest of the
        // record as it came. The change is made in the copy, not in the received bytes.
        std::memset(cleaned.data() + 140, 0, kUserInfoTextSize);
        handed.data = cleaned.data();
    }
    const ::hxpacket_t view = View(handed);
    puppet->OnPacket(packet.sender, &view);
    // Comes after OnPacket, so listeners meet an avatar that has already been given its first
    // record.
    if (created)
        Announce(HXMSG_NEW_PUPPET, puppet.get());
}

void HxMultiUser::OnPing(const ReceivedPacket& packet)
{
    const auto ping = ReadPing(packet);
    if (!ping)
        return;
    // Our own id in the packet marks the echo of a ping sent by PingClient. Any other id is a
    // member's ping, which is sent back unchanged so that its stamp and id return to the one who
    // asked.
    if (ping->pinger_id == GetOwnID()) {
        const uint32_t now = timer_ ? static_cast<uint32_t>(timer_->GetRawTime()) : 0;
        char ms[16];
        // The unsigned subtraction stays right when the 32-bit timer wraps between sending and
        // echo: stamp 0xFFFFFFF0 and now 0x00000010 give 0x20, or 32.
        std::snprintf(ms, sizeof ms, "%ld", static_cast<long>(static_cast<int32_t>(now - ping->stamp)));
        zeph_Info(("Ping reply from " + MemberName(packet.sender) + ": " + ms + "ms.").c_str());
        return;
    }
    zeph_Info(("Ping request from " + MemberName(packet.sender)).c_str());
    Send(packet.data, packet.length, packet.sender, NET_PRIORITY_NORMAL);
}

void HxMultiUser::OnHandlerData(const ReceivedPacket& packet)
{
    HxUser* user = app_ ? app_->GetUser() : nullptr;
    const auto data = ReadHandlerData(packet);
    if (!user || !data)
        return;
    ClassDesc* cd = zeph_FindClassDesc(data->class_id);
    if (!cd)
        return;
    const void* bytes = data->size > 0 ? data->data : nullptr;
    // What a member's avatar says about itself (its texture set) is for
    // the member's copy here, not for this user's own avatar of the class.
    if (const Client* client = FindClient(packet.sender)) {
        StrongPtr<HxPuppet> puppet = client->puppet;
        // The avatar takes the data only if it is of exactly the named class. If it declines, the
        // user's handler of that class gets it instead.
        if (puppet->GetCD() == cd && puppet->OnDataPacket(packet.sender, data->kind, bytes, data->size))
            return;
    }
    if (StrongPtr<HxUserInputHandler> handler = user->FindHandler(cd))
        handler->OnDataPacket(packet.sender, data->kind, bytes, data->size);
}

void HxMultiUser::OnLogonInfo(const ReceivedPacket& packet)
{
    // Only the first log-on information of a session counts; a repeated one would run the script
    // again.
    if (logged_on_)
        return;
    // Set before the script runs, so input handlers that its lines set going can already send
    // their data.
    logged_on_ = true;
    Announce(HXMSG_LOGGED_ON, nullptr);
    // device_ is tested after the script, since one of its lines may have ended the session.
    if (ProcessLogonInfo(packet) && device_) {
        const PacketBytes ask = BuildGetInfo();
        SendToAll(ask.data(), ask.size(), NET_PRIORITY_GUARANTEED);
        zeph_Debug("********** GG:Sent hxGetInfo to everyone **********");
    }
}

bool HxMultiUser::ProcessLogonInfo(const ReceivedPacket& packet)
{
    HxUser* user = app_ ? app_->GetUser() : nullptr;
    if (packet.Type() != hxLogonInfo || !user)
        return false;
    auto script = ReadStringList(packet);
    if (!script)
        return false;
    // A script line may make the application drop its user; this keeps the object alive until the
    // loop is done.
    StrongPtr<HxUser> keep = user;
    running_script_ = true;
    user->OnText("LOGINSCRIPT START", HxOrigin::Session);
    for (std::string& line : *script) {
        // Works on a copy cut to kMaxText, so no command longer than the session's texts reaches
        // the user.
        std::string copy = line.substr(0, kMaxText);
        if (copy.rfind("YOURIPADDRESS ", 0) == 0) {
            // 14 is the length of "YOURIPADDRESS " with its blank.
            own_address_ = copy.substr(14);
        } else if (copy.rfind("CLIENTPASS ", 0) == 0) {
            // The password goes to the file service as it is, its zero
            // included; it is never written anywhere.
            const CryptoBlock_t password{static_cast<int32_t>(copy.size() - 11 + 1),
                                         reinterpret_cast<uint8_t*>(copy.data() + 11)};
            // The block points into copy, starting after the 11 characters of the prefix. For
            // "CLIENTPASS abc" the size is 14 - 11 + 1 = 4: three letters and the zero.
            if (auto* files = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD)))
                files->SetPackagePassword(password, nullptr);
        } else {
            // Other lines are run as text for the user, marked as coming from the session and not
            // from this viewer.
            user->OnText(copy.c_str(), HxOrigin::Session);
        }
        // Both strings are wiped, as each has its own buffer that may hold the password. It is
        // done for every line, whichever branch took it.
        Wipe(copy);
        Wipe(line);
    }
    user->OnText("LOGINSCRIPT BEFOREEND", HxOrigin::Session);
    user->OnText("LOGINSCRIPT END", HxOrigin::Session);
    running_script_ = false;
    return true;
}

void HxMultiUser::OnClientText(const ReceivedPacket& packet)
{
    const auto text = ReadClientText(packet);
    if (!text)
        return;
    const ::hxpacket_t view = View(packet);
    // The text goes to the avatar it is about and then to the sender's. Each is looked up just
    // before its call, because the first call may change the list.
    if (const Client* about = FindClient(text->about_id)) {
        StrongPtr<HxPuppet> puppet = about->puppet;
        puppet->OnPacket(packet.sender, &view);
    }
    if (const Client* from = FindClient(packet.sender)) {
        StrongPtr<HxPuppet> puppet = from->puppet;
        puppet->OnPacket(packet.sender, &view);
    }
}

void HxMultiUser::OnLogonDenied(const ReceivedPacket& packet)
{
    // A refusal has no meaning after a log-on has succeeded and must not end the running session.
    if (logged_on_)
        return;
    const std::string reason = ReadText(packet).value_or(std::string());
    zeph_Error(("Logon was denied: " + reason).c_str());
    FrontEndText("MULTIUSER LOGONDENIED " + reason);
    // The reason was copied out of the packet before this, as the log-off lets go of the device.
    // The application is told to quit only after the session is down.
    Logoff();
    Announce(HXMSG_APP_QUIT, nullptr);
    if (app_)
        app_->Quit(0);
}

void HxMultiUser::OnRequestExtendedInfo(const ReceivedPacket& packet)
{
    zeph_Debug("********** Got hxRequestExtendedInfo, from %08X **********", packet.sender);
    HxUser* user = app_ ? app_->GetUser() : nullptr;
    if (!user)
        return;
    zephTypes::ArrayVal<zephTypes::String> lines;
    user->GetExtendedInfo(lines);
    // A user with nothing to tell sends no answer at all, not an empty list.
    if (lines.Count() == 0)
        return;
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(lines.Count()));
    for (int32_t i = 0; i < lines.Count(); ++i)
        texts.emplace_back(lines[i].c_str());
    // Uses the string list form of the log-on information under another type, and goes only to the
    // member that asked.
    const PacketBytes answer = CreateLogonInfo(texts, hxExtendedInfo);
    Send(answer.data(), answer.size(), packet.sender, NET_PRIORITY_GUARANTEED);
}

void HxMultiUser::OnEncrypted(const ReceivedPacket& packet)
{
    const auto cipher = ReadPayload(packet);
    if (!crypto_ || !cipher)
        return;
    const Block in(cipher->data, cipher->size);
    Block out;
    // Decrypts with this viewer's own key, whose public half Logon sent to the server;
    // OnServerEncrypted uses the server's key instead. A failed or empty result is ignored.
    if (!crypto_->Decrypt(in, out) || out.size <= 0)
        return;
    // The inner packet keeps the outer sender, so the server's types stay
    // the server's; it is checked against its own length and may not nest.
    const ReceivedPacket inner{out.data, static_cast<uint32_t>(out.size), packet.sender};
    // With nesting refused, the way from Dispatch through here and back goes one level deep at
    // most. out owns the bytes that inner points to and has to outlive the call.
    if (CheckPacket(inner, true))
        Dispatch(inner);
}

void HxMultiUser::OnServerEncrypted(const ReceivedPacket& packet)
{
    const auto cipher = ReadPayload(packet);
    if (!crypto_ || server_key_.empty() || !cipher)
        return;
    const Block in(cipher->data, cipher->size);
    const Block key(server_key_.data(), server_key_.size());
    Block out;
    // Works only once OnPublicKey has stored the server's key; until then such packets are
    // ignored.
    if (!crypto_->DecryptWithKey(in, out, key) || out.size <= 0)
        return;
    const ReceivedPacket inner{out.data, static_cast<uint32_t>(out.size), packet.sender};
    if (CheckPacket(inner, true))
        Dispatch(inner);
}

void HxMultiUser::OnPublicKey(const ReceivedPacket& packet)
{
    const auto key = ReadPayload(packet);
    if (!key)
        return;
    // An empty key leaves the stored one as it is, yet the log-on still goes ahead. If none was
    // stored, the request is then sent unencrypted. A key that arrives after the log-on still
    // replaces the old one.
    if (key->size > 0)
        server_key_.assign(key->data, key->data + key->size);
    // One request per log-on, however many keys the server sends.
    if (!requested_logon_ && !logged_on_)
        RequestLogonInfo();
}
