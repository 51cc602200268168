/*
 * Gives input handlers their do-nothing defaults and passes their requests on to the linked user.
 * A subclass overrides the events it needs; the defaults return false, which leaves an event to
 * the handlers after it. Output handlers keep no record of their own of being on top: they ask the
 * user, which holds the stack, so the two cannot disagree.
 */
#include "framework/user/HxUserInputHandler.h"

#include "core/kernel/Zeph.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(HxUserInputHandler, XoAggregated, "User Input Handler", "Skylume", true, framework)
HXCORE_IMPLEMENT_CLASS_EX(HxUserOutputHandler, HxUserInputHandler, "Skylume Output Handler", "Skylume", false,
                          framework)

void HxUserInputHandler::OnFrame(float) {}

bool HxUserInputHandler::OnInput(int32_t, const void*) { return false; }

void HxUserInputHandler::Generate() {}

bool HxUserInputHandler::OnPacket(uint32_t, const hxpacket_t*) { return false; }

bool HxUserInputHandler::OnDataPacket(uint32_t, int32_t, const void*, int32_t) { return false; }

bool HxUserInputHandler::GetExtendedInfo(zephTypes::ArrayVal<zephTypes::String>&) { return false; }

HxScene* HxUserInputHandler::GetScene() const
{
    // With a user its answer is final, even a null one; the aggregators are searched only when
    // there is no user.
    if (user_)
        return user_->GetScene();
    return static_cast<HxScene*>(FindAggregator(&HxScene::_CD));
}

HxUserInputHandler* HxUserInputHandler::FindHandler(ClassDesc* cd) const
{
    return user_ ? user_->FindHandler(cd) : nullptr;
}

void HxUserInputHandler::NotifyFrontEnd(const char* text)
{
    if (user_)
        user_->NotifyFrontEnd(HXMSG_TEXT, text, this);
}

void HxUserInputHandler::HxBroadcastData(int32_t code, const void* data, int32_t size)
{
    // Only a running application has a session; none is created for this.
    auto* app = zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD));
    if (app)
        app->GetMultiUser()->BroadcastInputHandlerData(this, code, data, size);
}

bool HxUserOutputHandler::IsActive() const
{
    HxUser* user = GetUser();
    // The null test comes first, so a handler without a user counts as inactive.
    return user && user->_IsTopOutput(this);
}

bool HxUserOutputHandler::Activate()
{
    HxUser* user = GetUser();
    return user && user->_ActivateOutput(this);
}

void HxUserOutputHandler::Deactivate()
{
    if (HxUser* user = GetUser())
        user->_DeactivateOutput(this);
}
