/*
 * Dispatches notification ids to event methods and keeps the link between a front end and its user
 * consistent. OnNotify reinterprets the untyped data according to the id and leaves unknown ids to
 * XoFrontEnd. AssignToUser maintains user_ and the user's front_end_ as a pair, and the destructor
 * uses it to unlink, so the user keeps no pointer to a destroyed front end.
 */
#include "framework/frontend/HxFrontEnd.h"

#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(HxFrontEnd, XoFrontEnd, "Skylume FrontEnd", "Skylume II", true, framework)

HxFrontEnd::~HxFrontEnd() { AssignToUser(nullptr); }

void HxFrontEnd::OnNotify(XoBasic* sender, int32_t id, const void* data)
{
    // Three views of one pointer; the id decides which is valid, and the others must not be
    // dereferenced.
    auto* text = static_cast<const char*>(data);
    auto* puppet = static_cast<HxPuppet*>(const_cast<void*>(data));
    auto* user = static_cast<HxUser*>(const_cast<void*>(data));
    switch (id) {
    case HXMSG_APP_INITED:
        HxAppInited();
        return;
    case HXMSG_APP_QUIT:
        HxAppQuits();
        return;
    case HXMSG_USER_ADDED:
        HxUserAdded(text);
        return;
    case HXMSG_USER_REMOVED:
        HxUserRemoved(text);
        return;
    case HXMSG_NEW_PUPPET:
        HxNewPuppet(puppet);
        return;
    case HXMSG_EXIT_PUPPET:
        HxExitPuppet(puppet);
        return;
    case HXMSG_LOGGED_ON:
        HxLoggedOn();
        return;
    case HXMSG_LOGGING_OFF:
        HxLoggingOff();
        return;
    case HXMSG_USER_STARTED:
        HxUserStarted(user);
        return;
    case HXMSG_USER_STOPS:
        HxUserStops(user);
        return;
    case HXMSG_TEXT:
        HxText(text);
        return;
    case HXMSG_PUPPETNAME_CHANGED:
        HxPuppetNameChanged(puppet);
        return;
    case HXMSG_PUPPETLOCATION_CHANGED:
        HxPuppetLocationChanged(puppet);
        return;
    case HXMSG_PRIVACY_CHANGED:
        HxPrivacyChanged(puppet);
        return;
    case HXMSG_APP_FAILED:
        HxAppFailed(static_cast<bool*>(const_cast<void*>(data)));
        return;
    default:
        XoFrontEnd::OnNotify(sender, id, data);
        return;
    }
}

// Each pointer is cleared before the other side is called, so the nested AssignToUser(nullptr)
// finds nothing left to undo and the recursion ends. If A has user 1 and B has user 2,
// A.AssignToUser(user 2) clears A and user 1, then user 2 and B, and finally joins A with user 2.
// Assigning the current user again does nothing.
void HxFrontEnd::AssignToUser(HxUser* user)
{
    while (user_ != user) {
        if (HxUser* old = user_) {
            user_ = nullptr;
            if (HxFrontEnd* linked = old->front_end_) {
                old->front_end_ = nullptr;
                linked->AssignToUser(nullptr);
            }
        }
        user_ = user;
        if (!user || user->front_end_ == this)
            return;
        HxFrontEnd* previous = user->front_end_;
        user->front_end_ = nullptr;
        if (previous)
            previous->AssignToUser(nullptr);
        user->front_end_ = this;
    }
}
