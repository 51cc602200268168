// The HTML panels beside the 3D view (the waiting panel, the media viewer,
// the edit browser, the guideline panel), on web views whose local pages
// call the host through window.external.notify. All on the UI thread.
#pragma once

#include "platform/MessageQueue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace waymark {

// Starts the web views for the main window: the command folders (UI,
// project, object properties), the command handler and the script library;
// false when no web view can be made (the panels then stay away).
bool StartWebInterface(zeph::platform::WindowId mainWindow);
// Closes every panel (the main window's stop).
void CloseAllPanels();

bool WaitingPanelExists();
bool MediaPanelShown();
bool EditPanelShown();
bool GuidelinePanelExists();
void ShowWaitingPanel();
void CloseWaitingPanel();
void MakeGuidelinePanel();
void CloseGuidelinePanel();
void ShowGuidelinePanel(bool shown);

enum class MediaViewer { Image, Swf, Flv };
// Opens the media viewer with the URL; false when it cannot be made or the
// URL is empty.
bool ShowMediaPanel(MediaViewer viewer, const char* url);
void HideMediaPanel();
// Opens the edit browser at the URL.
bool ShowHtmlPage(const char* url);
void CloseEditBrowserPanel();
// Opens the panel of a media link's kind (1 image, 2 SWF, 3 FLV, 4 page);
// false when no panel opened.
bool OpenMediaPanel(int32_t kind, const char* target);

// Queues SetVariables(name, value) for the guideline page (value may be
// null); nothing while the page has no document. RunScriptCalls makes the
// calls (message 0x984).
void QueueSetVariables(const char* name, const char* value);
void RunScriptCalls();

// A page command: the command word first, at most eight entries; the value
// the page gets back, if any.
using PageCommandValue = std::variant<int32_t, std::u16string>;
std::optional<PageCommandValue> RunPageCommand(const std::vector<std::u16string>& entries);

} // namespace waymark
