// HxMultiUser: the multi-user session client. Every application holds one
// (a plain member, reached through HxApplication::GetMultiUser); it runs on
// the 3D thread only. Logon obtains the network device (by default the
// class XoNetworkClientDP81 of the plug-in zephNet), joins the session
// server, exchanges public keys with it through the first crypto class
// registered (the plug-in zephRSA) and sends the log-on request, encrypted
// where it can. HandleNetworkPackets, called at the start of every frame,
// drains the device and dispatches each packet: the server's log-on script
// runs through the user's input chain as session commands, the other
// members' avatars (the clients) are made and fed, pings are echoed,
// handler data goes to the handler of the same class.
//
// What a member may do is checked before anything reads its packet: every
// packet keeps its type's bounds; the server's types (the script, a denial,
// a key, client texts, the extended-info request) are taken from the
// server's member id only; a member's avatar is the member's own, found by
// the sender's id, its avatar id equal to the member id, and of a
// registered avatar class derived from HxModelPuppet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/object/StrongPtr.h"
#include "framework/HxExport.h"

class HxApplication;
class HxPuppet;
class HxUserInputHandler;
class XoCrypto;
namespace hxsession {
struct ReceivedPacket;
}

class HXCORE_EXPORT HxMultiUser {
public:
    // The device class asked for when Logon names none.
    static constexpr const char* kDefaultDeviceClass = "XoNetworkClientDP81";
    // Remote avatars must be of a class derived from this one.
    static constexpr const char* kRemoteAvatarBase = "HxModelPuppet";

    // The application whose user and scene the session serves, and through
    // which it announces; it owns this client.
    explicit HxMultiUser(HxApplication* app);
    HxMultiUser(const HxMultiUser&) = delete;
    HxMultiUser& operator=(const HxMultiUser&) = delete;
    // Drops the clients without announcing them and lets go of the device
    // without leaving the session.
    ~HxMultiUser();

    // Joins the server (the application variable "OverrideServerIP" when
    // set, else `server`, "host[:port]") and starts the log-on; the answer
    // arrives with the packets. Any argument may be null. True when the
    // join succeeded (or it is logged on already).
    bool Logon(const char* name, const char* server, const char* device_class, const char* proxy);
    // Leaves the session and forgets the clients; always true.
    bool Logoff();
    bool IsLoggedOn() const { return logged_on_; }
    // A device is held and in its session.
    bool IsConnected() const;
    // While the server's log-on script runs through the user's input chain,
    // from "LOGINSCRIPT START" to "LOGINSCRIPT END" included: what the
    // user's handlers hear then comes from the server's script.
    bool IsRunningLogonScript() const { return running_script_; }

    // Every packet the device has received, dispatched in order.
    void HandleNetworkPackets();
    void HandleHxPacket(const XoNetworkDevice::packet_t& packet);
    // The dispatcher: a packet of `length` bytes from member `sender`.
    void _HandleHxPacket(const uint8_t* data, uint32_t length, uint32_t sender);

    // Every client's frame, in list order.
    void OnFrame(float seconds);

    // The avatar of member `client_id`: the existing one, or a new one of
    // the class (which must be a creatable avatar class derived from
    // HxModelPuppet), put into the scene; null when none can be made.
    HxPuppet* CreateClient(uint32_t avatar_id, uint32_t class_id, uint32_t client_id);
    void DeleteClient(uint32_t client_id);
    void EmptyClientList();

    // The remote avatars, in the order they arrived.
    int32_t GetClientCount() const { return static_cast<int32_t>(clients_.size()); }
    HxPuppet* GetClientNo(int32_t index) const;
    // By name, without regard to case; null when none.
    HxPuppet* FindClientByName(const char* name) const;
    HxPuppet* FindClientByID(uint32_t client_id) const;
    // The name of the member's avatar, or null.
    const char* GetClientName(uint32_t client_id) const;
    // The member id of a client (the sender of its user information) and
    // its avatar id; 0xFFFFFFFF for an avatar that is no client.
    uint32_t GetClientID(const HxPuppet* client) const;
    uint32_t GetAvatarID(const HxPuppet* client) const;

    // This viewer's member id and the server's, while connected (else 0).
    uint32_t GetOwnID() const;
    uint32_t GetServerID() const;
    // This viewer's address as the server sees it (from the log-on script).
    const std::string& GetOwnAddress() const { return own_address_; }
    // The device, for the avatars' own packets; null when none is held.
    XoNetworkDevice* GetDevice() const { return device_.get(); }

    // Sends a ping to the named member; false (with an error) when there is
    // no such client.
    bool PingClient(const char* name);
    // Asks the named member to call this viewer back at its address.
    void AskForNetMeetingCall(const char* name);

    // The bytes go to the same handler class on every other member; only
    // while logged on.
    void BroadcastInputHandlerData(HxUserInputHandler* handler, int32_t kind, const void* data, int32_t size);
    // To one member; the device's answer, false when nothing was sent.
    bool SendInputHandlerData(uint32_t target, HxUserInputHandler* handler, int32_t kind, const void* data,
                              int32_t size);
    // The packet encrypted with the server's key, as an hxEncrypted packet
    // to the server; false without a crypto object and a server key.
    bool SendEncryptedPacket(const void* packet, int32_t length, priority_t priority, bool flag = false);

private:
    struct Client {
        StrongPtr<HxPuppet> puppet;
        uint32_t client_id = 0;
        uint32_t avatar_id = 0;
    };
    // What the client remembers of a member during one log-on, so that it
    // asks and warns once.
    struct MemberNote {
        uint32_t id = 0;
        bool asked_info = false;
        bool warned_class = false;
        bool warned_model = false;
        // Types of its own that nothing here took (warned once each).
        std::vector<uint32_t> unknown_types;
    };

    void Announce(int32_t id, const void* data);
    void FrontEndText(const std::string& text);
    void RequestLogonInfo();
    bool ProcessLogonInfo(const hxsession::ReceivedPacket& packet);
    bool Send(const void* data, size_t length, uint32_t to, priority_t priority);
    bool SendToAll(const void* data, size_t length, priority_t priority);
    // One warning naming the packet and why it was dropped.
    void Drop(const hxsession::ReceivedPacket& packet, const char* why);
    MemberNote& Note(uint32_t member);
    void Forget(uint32_t member);
    const Client* FindClient(uint32_t client_id) const;
    // The name of a member for messages: its avatar's name, else its id.
    std::string MemberName(uint32_t member) const;

    void OnPacketForClient(const hxsession::ReceivedPacket& packet);
    void OnUserInfo(const hxsession::ReceivedPacket& packet);
    void OnPing(const hxsession::ReceivedPacket& packet);
    void OnHandlerData(const hxsession::ReceivedPacket& packet);
    void OnLogonInfo(const hxsession::ReceivedPacket& packet);
    void OnClientText(const hxsession::ReceivedPacket& packet);
    void OnLogonDenied(const hxsession::ReceivedPacket& packet);
    void OnRequestExtendedInfo(const hxsession::ReceivedPacket& packet);
    void OnEncrypted(const hxsession::ReceivedPacket& packet);
    void OnServerEncrypted(const hxsession::ReceivedPacket& packet);
    void OnPublicKey(const hxsession::ReceivedPacket& packet);
    // The dispatcher's work on a packet that kept its bounds.
    void Dispatch(const hxsession::ReceivedPacket& packet);

    HxApplication* app_;
    std::vector<Client> clients_;
    DevicePtr<XoNetworkDevice> device_;
    std::string own_address_;
    StrongPtr<XoCrypto> crypto_;
    std::vector<uint8_t> server_key_;
    std::string name_;
    std::string logon_field2_; // never filled
    bool logged_on_ = false;
    // The log-on request went out for this log-on.
    bool requested_logon_ = false;
    bool running_script_ = false;
    DevicePtr<XoTimer> timer_;
    std::vector<MemberNote> notes_;
};
