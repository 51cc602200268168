/*
 * Makes, drives and tears down a panel's web view together with the page controls laid over it.
 * BrowserCreate has to succeed first: without a view, navigating, showing and raising return at
 * once. Page element reports flow from the view into the controls, and document completion reaches
 * the panel through onComplete.
 */
#include "host/web/BrowserHost.h"

#include "platform/DebugOutput.h"

namespace waymark {

namespace web = zeph::platform::web;

bool BrowserCreate(BrowserHost& host, bool shown)
{
    host.view = web::WebView::Create(host.parent, host.x, host.y, host.width, host.height, shown);
    if (!host.view)
        return false;
    host.controls = std::make_unique<viewhost::PageControls>(host.parent, host.x, host.y, host.width, host.height);
    host.controls->SetViewShown(shown);
    // Both callbacks hold the host by reference, so it must stay at the same address while the
    // view lives.
    host.view->OnPageElements([&host](const web::PageElementReport& report) {
        if (host.controls)
            host.controls->Apply(report);
    });
    host.view->OnDocumentComplete([&host](const std::string& uri) {
        host.state = BrowserHost::kReady;
        if (host.onComplete)
            host.onComplete(host, uri);
    });
    host.created = true;
    host.shown = shown;
    return true;
}

void BrowserNavigate(BrowserHost& host, const std::string& url)
{
    if (!host.view)
        return;
    host.url = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
    zeph::platform::DebugOutput(("Panel opens " + url + "\n").c_str());
    if (host.controls)
        host.controls->Clear();
    host.view->Navigate(url);
}

void BrowserShow(BrowserHost& host, bool shown)
{
    if (!host.view)
        return;
    host.view->Show(shown);
    host.shown = shown;
    if (host.controls)
        host.controls->SetViewShown(shown);
}

void BrowserRaise(BrowserHost& host)
{
    if (!host.view)
        return;
    host.view->Raise();
    if (host.controls)
        host.controls->Raise();
}

void BrowserDestroy(BrowserHost& host)
{
    // After a failed BrowserCreate there is no view, so nothing is logged, yet the host still ends
    // as kDestroyed.
    if (host.view)
        zeph::platform::DebugOutput(("Panel closed " + host.url + "\n").c_str());
    // The controls go first: they lie over the view.
    host.controls.reset();
    host.view.reset();
    host.state = BrowserHost::kDestroyed;
    host.created = false;
    host.shown = false;
}

} // namespace waymark
