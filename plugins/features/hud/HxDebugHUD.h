// HxDebugHUD: an input handler that shows the toolkit's messages over the
// user's view. Generate makes an HxHUDFrontEnd and adds its message HUD to the
// drawables of the user's viewport; the front end lives as long as the
// handler (or until the next Generate replaces it): it is taken off the
// front-end service when the handler lets it go, so a removed handler leaves
// no lines behind. The first HUD also shows the warnings and errors
// logged before it.
#pragma once

#include "core/object/StrongPtr.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"

class HxHUDFrontEnd;

ZEPH_CLASS_DESC(HxDebugHUD)

class HXFEATURES_EXPORT HxDebugHUD : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxDebugHUD)

    HxDebugHUD() = default;
    HxDebugHUD(const HxDebugHUD&) = delete;
    HxDebugHUD& operator=(const HxDebugHUD&) = delete;
    ~HxDebugHUD() override;

    void Generate() override;

    HxHUDFrontEnd* GetFrontEnd() const { return front_end_.get(); }

private:
    // Unregisters the front end and lets go of it (its HUD leaves the
    // viewport with it).
    void ReleaseFrontEnd();

    StrongPtr<HxHUDFrontEnd> front_end_;
    bool shown_earlier_errors_ = false;
};
