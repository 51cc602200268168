/*
 * Turns the user's picks into a selection that the session hears about. OnInput takes a left click
 * or the space bar: a pick on another member's avatar pings that member, and any other pick goes
 * to Select. Select empties selection_ before adding, so it holds one entity at most, and each
 * entry has a MakeRef that is paired with a BreakRef when it leaves.
 */
#include "plugins/project/avatar/HxProjectPuppet.h"

#include <string>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/scene/HxScene.h"
#include "framework/session/SessionPackets.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxTriggers.h"

HXPROJECT_IMPLEMENT_CLASS(HxProjectPuppet, HxModelPuppet, "Skylume Project Puppet", "Skylume Windows")

namespace {

constexpr intptr_t kLeftButton = 1;
constexpr intptr_t kSpaceBar = 32;

} // namespace

HxProjectPuppet::HxProjectPuppet()
{
    if (XoGroup* root = GetRoot())
        root->SetName("ProjectPuppet");
}

HxProjectPuppet::~HxProjectPuppet()
{
    // Does not go through Unselect, so no "SELECT OFF" is sent while the avatar is being
    // destroyed.
    while (selection_.Count() > 0) {
        XoEntity* entity = selection_.GetNo(selection_.Count() - 1);
        selection_.RemoveAt(selection_.Count() - 1);
        BreakRef(entity);
    }
}

void HxProjectPuppet::OnDelete(XoAggregated* object)
{
    HxModelPuppet::OnDelete(object);
    for (int32_t i = 0; i < selection_.Count(); ++i)
        if (static_cast<XoAggregated*>(selection_.GetNo(i)) == object) {
            // Unselect changes the list this loop walks, so the loop ends right after it; an
            // entity is in the list only once.
            Unselect(selection_.GetNo(i));
            break;
        }
}

bool HxProjectPuppet::OnInput(int32_t id, const void* data)
{
    // The base class goes first, and what it handles is never taken as a pick. Everything below
    // answers false, even after a successful pick.
    if (HxModelPuppet::OnInput(id, data))
        return true;
    HxUser* user = GetUser();
    if (!user)
        return false;
    XoEntity* pick = nullptr;
    if (id == HXEV_BUTTONDOWN && HxEventCode(data) == kLeftButton)
        pick = user->GetPick();
    else if (id == HXEV_KEYDOWN && HxEventCode(data) == kSpaceBar)
        pick = user->GetPick(0.0f, 0.0f);
    else
        return false;

    if (!pick) {
        PlaySound(miss_sound_.c_str());
        UnselectAll();
        return false;
    }
    PlaySound(pick_sound_.c_str());
    // Another member's avatar: its root names the member.
    XoGroup* parent = pick->GetParent();
    // The name is looked up on the parent of the picked entity. No parent, no such property or an
    // empty name all lead to an ordinary selection.
    DProperty* client = parent ? parent->GetPropertyByName("ClientName") : nullptr;
    const zephTypes::DynString name = client ? client->ToString() : zephTypes::DynString();
    HxApplication* app = App.get();
    if (app && !name.IsEmpty())
        app->GetMultiUser()->PingClient(name.c_str());
    else
        Select(pick);
    return false;
}

bool HxProjectPuppet::IsSelected(XoEntity* entity) const
{
    return entity && selection_.Find(entity) >= 0;
}

bool HxProjectPuppet::Select(XoEntity* entity)
{
    if (!entity)
        return false;
    // The triggers are told before the selection is checked, so they also hear the pick that
    // switches an entity off.
    if (HxScene* scene = GetScene())
        if (auto* triggers = zeph_cast<HxTriggers>(scene->FindObject(&HxTriggers::_CD)))
            triggers->Select(entity);
    // A second pick of the same entity undoes the first. Picking A and then B sends "SELECT OFF"
    // for A before "SELECT ON" for B.
    if (IsSelected(entity))
        return Unselect(entity);
    UnselectAll();
    selection_.Add(entity);
    MakeRef(entity);
    TellSession("SELECT ON ", entity);
    return true;
}

bool HxProjectPuppet::Unselect(XoEntity* entity)
{
    const int32_t at = entity ? selection_.Find(entity) : -1;
    if (at < 0)
        return false;
    // The last entry takes its place.
    selection_.RemoveAt(at);
    BreakRef(entity);
    TellSession("SELECT OFF ", entity);
    return true;
}

void HxProjectPuppet::UnselectAll()
{
    // The loop ends because each Unselect removes the entry it is given.
    while (selection_.Count() > 0)
        Unselect(selection_.GetNo(selection_.Count() - 1));
}

void HxProjectPuppet::TellSession(const char* word, XoEntity* entity)
{
    HxApplication* app = App.get();
    HxMultiUser* session = app ? app->GetMultiUser() : nullptr;
    XoNetworkDevice* device = session ? session->GetDevice() : nullptr;
    // Without a logged-on session nothing is sent, and the selection stays local.
    if (!session || !session->IsLoggedOn() || !device)
        return;
    // The name as far as a name goes: 255 characters.
    const zephTypes::String name(entity->GetName());
    // The word brings its own blank: an entity named Door gives "SELECT ON Door".
    const std::string text = std::string(word) + name.c_str();
    const hxsession::PacketBytes packet = hxsession::BuildPuppetText(text);
    device->SendToAll(packet.data(), static_cast<int32_t>(packet.size()), NET_PRIORITY_NORMAL);
}

void HxProjectPuppet::PlaySound(const char* file)
{
    HxUser* user = GetUser();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    XoSoundDevice* audio = spectator ? spectator->GetAudioDevice() : nullptr;
    if (!audio)
        return;
    // Pick and miss share one sound object, so a new sound replaces the one before. No file name
    // passes null to SetWave, and when SetWave answers false the sound is stopped.
    if (sound_.SetWave(file && *file ? zeph_LoadWave(file) : nullptr))
        audio->PlaySound(&sound_);
    else
        audio->StopSound(&sound_);
}
