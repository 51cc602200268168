/*
 * Keeps, for each user, the list of buttons that left clicks are offered to. A face enters and
 * leaves through AddForUser and RemoveFromUser as its user changes; the handler is made when the
 * first face is added. OnInput passes a click to the listed faces, and each tests the mouse
 * position itself.
 */
#include "framework/onscreen/Hx2DInterFaceHandler.h"

#include <vector>

#include "core/kernel/ZephClasses.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(Hx2DInterFaceHandler, HxUserInputHandler, "2D Interface Handler", "HxCore", true,
                          framework)

Hx2DInterFaceHandler* Hx2DInterFaceHandler::FindForUser(HxUser* user)
{
    return user ? static_cast<Hx2DInterFaceHandler*>(user->FindHandler(&_CD)) : nullptr;
}

Hx2DInterFaceHandler* Hx2DInterFaceHandler::CreateForUser(HxUser* user)
{
    if (!user)
        return nullptr;
    if (Hx2DInterFaceHandler* handler = FindForUser(user))
        return handler;
    StrongPtr<Hx2DInterFaceHandler> made = zeph_create<Hx2DInterFaceHandler>(&_CD);
    if (!made)
        return nullptr;
    user->AddInputHandler(made);
    // Looked up again instead of returning the local pointer, so the caller gets a handler only if
    // the user really lists it.
    return FindForUser(user);
}

void Hx2DInterFaceHandler::AddForUser(HxUser* user, Hx2DInterFace* face)
{
    if (Hx2DInterFaceHandler* handler = CreateForUser(user))
        handler->faces_.Add(face);
}

void Hx2DInterFaceHandler::RemoveFromUser(HxUser* user, Hx2DInterFace* face)
{
    // Only looked up, so removing a face never creates a handler.
    Hx2DInterFaceHandler* handler = FindForUser(user);
    if (!handler)
        return;
    zephTypes::ArrayPtr<Hx2DInterFace>& faces = handler->faces_;
    int32_t kept = 0;
    for (int32_t i = 0; i < faces.Count(); ++i)
        if (faces[i] != face)
            faces[kept++] = faces[i];
    // Closes the gaps in place and keeps the order: removing A from A, B, A leaves B with a count
    // of 1.
    faces.SetCount(kept);
}

bool Hx2DInterFaceHandler::OnInput(int32_t id, const void* data)
{
    if ((id != HXEV_BUTTONDOWN && id != HXEV_DBLCLICK) || HxEventCode(data) != 1)
        return false;
    // A click command may add or remove buttons: the walk goes over the
    // buttons listed when the click came, each only while it is still
    // listed.
    const std::vector<Hx2DInterFace*> clicked(faces_.begin(), faces_.end());
    // If the first button's command deletes the second, that face's destructor has unlisted it;
    // Find only compares the pointer, so the dead face is skipped without being touched.
    for (Hx2DInterFace* face : clicked)
        if (faces_.Find(face) >= 0)
            face->OnClick();
    // False even when a button took the click.
    return false;
}
