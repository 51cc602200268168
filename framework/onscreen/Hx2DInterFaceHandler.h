// Hx2DInterFaceHandler: the input handler (one per user, made when the
// user's first button joins) that lists the user's on-screen buttons in the
// order they joined and hands them left clicks. It never takes the click:
// the handlers after it see it too.
#pragma once

#include <cstdint>

#include "core/types/Array.h"
#include "framework/HxExport.h"
#include "framework/user/HxUserInputHandler.h"

class Hx2DInterFace;

ZEPH_CLASS_DESC(Hx2DInterFaceHandler)

class HXCORE_EXPORT Hx2DInterFaceHandler : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(Hx2DInterFaceHandler)

    Hx2DInterFaceHandler() = default;
    ~Hx2DInterFaceHandler() override = default;

    // Each does nothing for a null user.
    static Hx2DInterFaceHandler* FindForUser(HxUser* user);
    // The user's handler, made and added when it has none.
    static Hx2DInterFaceHandler* CreateForUser(HxUser* user);
    // Appended without a duplicate check.
    static void AddForUser(HxUser* user, Hx2DInterFace* face);
    // Every occurrence, the others' order kept.
    static void RemoveFromUser(HxUser* user, Hx2DInterFace* face);

    // A left button down or double click goes to every listed button (each
    // checks that the mouse is inside); always false.
    bool OnInput(int32_t id, const void* data) override;

    int32_t GetFaceCount() const { return faces_.Count(); }
    Hx2DInterFace* GetFaceNo(int32_t i) const { return faces_.GetNo(i); }

private:
    // Not counted; a button removes itself when it goes.
    zephTypes::ArrayPtr<Hx2DInterFace> faces_{16};
};
