// The four HTML panels and the guideline page's queue of page calls.
#include "host/ui/Panels.h"

#include "host/config/HostConfig.h"
#include "host/config/HostPaths.h"
#include "host/ui/MainWindow.h"
#include "host/web/BrowserHost.h"
#include "host/web/ScriptLibrary.h"
#include "platform/DebugOutput.h"
#include "platform/PathResolve.h"
#include "platform/gtk/GtkUi.h"
#include "support/Utf.h"

#include <deque>
#include <memory>
#include <mutex>

namespace waymark {

namespace pf = zeph::platform;
namespace web = zeph::platform::web;

namespace {

// One SetVariables call; without a value the page function receives the name alone.
struct PageCall {
    std::string name;
    std::optional<std::string> value;
};

// The state behind all functions here. A null panel pointer means that the panel does not exist,
// and the functions test for that instead of keeping separate flags.
struct PanelState {
    WindowId mainWindow = 0;
    std::unique_ptr<BrowserHost> guideline, media, edit, waiting;
    // What the media viewer's page is told when it completed.
    std::string pendingVariable, pendingUrl;
    // True once the guideline page has completed; until then QueueSetVariables accepts nothing.
    bool guidelineDocument = false;
    // Guards the queue alone, not the panels or the other fields.
    std::mutex queueLock;
    std::deque<PageCall> queue;
};

PanelState& P()
{
    // Never deleted, so no panel is torn down by static destruction at exit; CloseAllPanels has to
    // close them.
    static auto* state = new PanelState;
    return *state;
}

// A configured folder as a path of this file system; empty when unset.
std::string Folder(const char* configured)
{
    return configured && *configured ? pf::ResolvePath(configured) : std::string();
}

// A page of the UI folder as a file:// URI.
std::string UiPage(const char* name)
{
    return web::FileUri(pf::ResolvePath(Folder(TheHostConfig().uiFolder) + "/" + name));
}

// The first file of one of the names in the folder or its subfolders, as
// a path of this file system; empty when there is none.
std::string FindInFolder(const char* folder, std::initializer_list<const char*> names)
{
    if (!folder || !*folder)
        return {};
    // The order of the names decides: a match for the first name deep in a subfolder wins over a
    // match for the second at the top.
    for (const char* name : names) {
        std::string found = FindFileInTree(folder, name);
        if (!found.empty())
            return pf::ResolvePath(found);
    }
    return {};
}

// The program's path as this file system writes it.
std::string ProgramFile() { return pf::ResolvePath(ProgramPath()); }

std::string LibraryUrl() { return "res://" + ProgramFile() + "/" + std::to_string(kScriptLibraryId); }

// A media link's target as a URL: paths become file:// URIs.
std::string AsUrl(const char* target)
{
    if (!target || !*target)
        return {};
    // Anything containing "://" passes unchanged, whatever its scheme; the rest is taken as a
    // path.
    if (std::string_view(target).find("://") != std::string_view::npos)
        return target;
    return web::FileUri(pf::ResolvePath(target));
}

// Returns null on failure, so callers must test the result before they use its view.
std::unique_ptr<BrowserHost> MakePanel(int32_t x, int32_t y, int32_t width, int32_t height, bool shown,
                                       std::function<void(BrowserHost&, const std::string&)> onComplete)
{
    auto host = std::make_unique<BrowserHost>();
    // Parent, position and callback are filled in before BrowserCreate receives the host.
    host->parent = P().mainWindow;
    host->x = x;
    host->y = y;
    host->width = width;
    host->height = height;
    host->onComplete = std::move(onComplete);
    // Without StartWebInterface there is no main window, and every panel fails here.
    if (!P().mainWindow || !web::IsWebStarted() || !BrowserCreate(*host, shown)) {
        pf::DebugOutput("A web panel could not be made\n");
        return nullptr;
    }
    return host;
}

void ClientSize(int32_t& width, int32_t& height)
{
    // Zeroed first, so that callers have defined sizes even if nothing is written below.
    width = height = 0;
    pf::ui::GetClientSize(P().mainWindow, width, height);
}

// Closing a panel that does not exist does nothing, so callers need no check of their own.
void Close(std::unique_ptr<BrowserHost>& host)
{
    if (host)
        BrowserDestroy(*host);
    host.reset();
}

} // namespace

// Must run before any panel is made, since it stores the parent window and starts the web layer
// with its command and resource callbacks.
bool StartWebInterface(WindowId mainWindow)
{
    P().mainWindow = mainWindow;
    const HostConfig& config = TheHostConfig();
    web::WebSetup setup;
    for (const char* folder : {config.uiFolder, config.projectFolder, config.objectPropsFolder}) {
        std::string path = Folder(folder);
        // Unset folders are left out, so no empty path enters the list.
        if (!path.empty())
            setup.commandFolders.push_back(path);
    }
    setup.commands = [](const std::vector<std::u16string>& entries) { return RunPageCommand(entries); };
    setup.resources = [](const std::string& path) -> std::optional<web::Resource> {
        // Only this exact path is answered; any other gets no resource.
        if (path == ProgramFile() + "/" + std::to_string(kScriptLibraryId))
            return web::Resource{"text/javascript", ScriptLibrary()};
        return std::nullopt;
    };
    return web::InitWeb(std::move(setup));
}

void CloseAllPanels()
{
    Close(P().waiting);
    Close(P().media);
    Close(P().edit);
    // Goes through its own function because the page flag and the queue must be reset as well.
    CloseGuidelinePanel();
}

bool WaitingPanelExists() { return P().waiting != nullptr; }
bool MediaPanelShown() { return P().media && P().media->shown; }
bool EditPanelShown() { return P().edit && P().edit->shown; }
bool GuidelinePanelExists() { return P().guideline != nullptr; }

void ShowWaitingPanel()
{
    // A second request keeps the existing panel and does not load the page again.
    if (P().waiting)
        return;
    int32_t width, height;
    ClientSize(width, height);
    P().waiting = MakePanel(0, 0, width, height, true, nullptr);
    if (P().waiting)
        BrowserNavigate(*P().waiting, UiPage("Waiting.html"));
}

void CloseWaitingPanel() { Close(P().waiting); }

void MakeGuidelinePanel()
{
    if (P().guideline)
        return;
    // Cleared before the panel is made, so that only the new page's completion can set it.
    P().guidelineDocument = false;
    // Made hidden; ShowGuidelinePanel brings it up. On completion the page is told where the
    // script library is before queued calls are accepted.
    P().guideline = MakePanel(0, 0, 250, 120, false, [](BrowserHost& host, const std::string&) {
        host.view->CallFunction("SetVariables", {"SCRIPT_URL_FLAG", LibraryUrl()});
        P().guidelineDocument = true;
    });
    if (!P().guideline)
        return;
    std::string page = FindInFolder(TheHostConfig().uiFolder, {"guideline.html"});
    if (page.empty()) {
        pf::DebugOutput("guideline.html is not in the UI folder\n");
        // The panel stays without a page, so the document flag remains false and calls for it are
        // dropped.
        return;
    }
    BrowserNavigate(*P().guideline, web::FileUri(page));
}

void CloseGuidelinePanel()
{
    Close(P().guideline);
    P().guidelineDocument = false;
    std::lock_guard lock(P().queueLock);
    // Calls meant for the closed page must not reach the page of a later panel.
    P().queue.clear();
}

void ShowGuidelinePanel(bool shown)
{
    if (!P().guideline)
        return;
    BrowserShow(*P().guideline, shown);
    if (shown)
        BrowserRaise(*P().guideline);
}

// One browser serves all three viewers. The url is not part of the navigation: it waits in the
// pending fields until the viewer page completes and is then passed to its SetVariables.
bool ShowMediaPanel(MediaViewer viewer, const char* url)
{
    // Both tables are indexed by the MediaViewer value, so their order must follow the enum.
    static const char* const variables[] = {"SHOW_IMAGE_BY_URL", "SHOW_SWF_MEDIA_BY_URL", "SHOW_FLV_MEDIA_BY_URL"};
    static const char* const pages[] = {"ViewImage.html", "ViewSwf.html", "ViewFlv.html"};
    if (!url || !*url)
        return false;
    const auto index = static_cast<size_t>(viewer);
    if (!P().media) {
        int32_t width, height;
        ClientSize(width, height);
        // The callback reads the pending fields when it runs, so a reused panel gets the latest
        // variable and url.
        P().media = MakePanel(0, 0, width, height, true, [](BrowserHost& host, const std::string&) {
            host.view->CallFunction("SetVariables", {P().pendingVariable, P().pendingUrl});
            // The viewer is left through its page, not by closing the program.
            pf::ui::SetCloseEnabled(P().mainWindow, false);
        });
        if (!P().media)
            return false;
        // Right clicks on the players are dropped, as on the 3D view's side.
        P().media->view->DropRightClicks(true);
    }
    // Set before navigating, because the completion callback reads them.
    P().pendingVariable = variables[index];
    P().pendingUrl = url;
    BrowserNavigate(*P().media, UiPage(pages[index]));
    BrowserShow(*P().media, true);
    BrowserRaise(*P().media);
    P().media->view->Focus();
    return true;
}

void HideMediaPanel()
{
    P().pendingVariable.clear();
    P().pendingUrl.clear();
    if (P().media)
        BrowserShow(*P().media, false);
    Close(P().media);
    // Undoes what the completion callback did, and runs even when there was no media panel.
    pf::ui::SetCloseEnabled(P().mainWindow, true);
}

bool ShowHtmlPage(const char* url)
{
    if (!url || !*url)
        return false;
    if (!P().edit) {
        int32_t width, height;
        ClientSize(width, height);
        // Instead of variables the page gets a back control, which leaves through the same command
        // that a page could send itself.
        P().edit = MakePanel(0, 0, width, height, true, [](BrowserHost& host, const std::string&) {
            std::string image =
                FindInFolder(TheHostConfig().uiFolder, {"back_sceen.png", "back_sceen.jpg", "back_sceen.gif"});
            host.view->InjectBackControl(image, [] { RunPageCommand({u"HIDE_EDBRW_PANEL"}); });
        });
        if (!P().edit)
            return false;
    }
    BrowserNavigate(*P().edit, url);
    BrowserShow(*P().edit, true);
    BrowserRaise(*P().edit);
    P().edit->view->Focus();
    return true;
}

void CloseEditBrowserPanel() { Close(P().edit); }

// Kinds 1 to 3 choose a media viewer and 4 the HTML page; other kinds give false. A null target
// becomes an empty url, which both functions refuse.
bool OpenMediaPanel(int32_t kind, const char* target)
{
    const std::string url = AsUrl(target);
    switch (kind) {
    case 1:
        return ShowMediaPanel(MediaViewer::Image, url.c_str());
    case 2:
        return ShowMediaPanel(MediaViewer::Swf, url.c_str());
    case 3:
        return ShowMediaPanel(MediaViewer::Flv, url.c_str());
    case 4:
        return ShowHtmlPage(url.c_str());
    default:
        return false;
    }
}

// Calls made before the page has completed are dropped, not kept for later. A null or empty value
// is stored as no value.
void QueueSetVariables(const char* name, const char* value)
{
    if (!P().guideline || !P().guidelineDocument || !name)
        return;
    std::lock_guard lock(P().queueLock);
    P().queue.push_back({name, value && *value ? std::optional<std::string>(value) : std::nullopt});
}

// Empties the queue in the order the calls were added, including calls added while it runs.
void RunScriptCalls()
{
    while (true) {
        PageCall call;
        {
            // The lock covers taking one call only, so other calls can be queued while the page
            // function runs.
            std::lock_guard lock(P().queueLock);
            if (P().queue.empty())
                return;
            call = std::move(P().queue.front());
            P().queue.pop_front();
        }
        // The call is already off the queue, so without a ready page the loop discards it and
        // still comes to an end.
        if (!P().guideline || !P().guidelineDocument)
            continue;
        std::vector<std::string> args = {call.name};
        if (call.value)
            args.push_back(*call.value);
        P().guideline->view->CallFunction("SetVariables", args);
    }
}

} // namespace waymark
