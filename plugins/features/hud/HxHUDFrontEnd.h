// HxHUDFrontEnd: a front end that shows the toolkit's messages in the 3D view.
// It turns error-log records, debug strings and progress into lines of a
// message HUD (cyan, bottom left, each line fading out after 20 s) and
// registers itself with the front-end service when it is made, so it hears
// every notification from then on. Whoever shows it adds GetMessageHud() to a
// viewport's drawables (HxDebugHUD does); the service holds a reference until
// the front end is unregistered.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "framework/frontend/HxFrontEnd.h"
#include "plugins/features/HxFeatures.h"
#include "plugins/utils/hud/XoMessageHud.h"

ZEPH_CLASS_DESC(HxHUDFrontEnd)

class HXFEATURES_EXPORT HxHUDFrontEnd : public HxFrontEnd {
    ZEPH_DECLARE_CLASS(HxHUDFrontEnd)

    // The title that keeps progress on one line.
    static constexpr const char* kProgressTitle = "Progress:";

    HxHUDFrontEnd();
    ~HxHUDFrontEnd() override;

    // Null only when the HUD class could not make one.
    XoMessageHud* GetMessageHud() const { return hud_.get(); }
    // Adds the error log's latest warnings and errors (at most eight, oldest
    // first), for a HUD made after they were logged.
    void ShowEarlierErrors();

protected:
    void ErrorManagerMessage(const errorstruct_t* record) override;
    int32_t InitProgress(const char* title) override;
    void SetProgress(int32_t percent) override;
    void EndProgress(int32_t code) override;
    void DebugString(const char* text) override;

private:
    StrongPtr<XoMessageHud> hud_;
};
