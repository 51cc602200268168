// The HTML panels beside the 3D view (the waiting panel, the media viewers,
// the edit browser, the guideline panel). The web interface is not part of
// the viewer yet: no panel exists, so the view starts as if the waiting
// panel had closed and a media link opens nothing.
#pragma once

#include <cstdint>

namespace waymark {

inline bool WaitingPanelExists() { return false; }
inline bool MediaPanelShown() { return false; }
inline bool EditPanelShown() { return false; }
inline bool GuidelinePanelExists() { return false; }
inline void ShowWaitingPanel() {}
inline void CloseWaitingPanel() {}
inline void MakeGuidelinePanel() {}
inline void CloseGuidelinePanel() {}
inline void ShowGuidelinePanel(bool) {}
// Opens the panel of a media link's kind; false when no panel opened.
inline bool OpenMediaPanel(int32_t /*kind*/, const char* /*target*/) { return false; }
inline void QueuePageCall(const char* /*function*/, const char* /*value*/) {}

} // namespace waymark
