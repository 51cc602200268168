// A web view as a child of the main window, for the host's HTML panels. All
// views share one web context: its page-command bridge answers
// window.external.notify of local documents (see PageNotifyBridge), and its
// "res" scheme serves the host's own resources. Nothing here is WebKit to
// the caller. Everything runs on the UI thread.
#pragma once

#include "platform/MessageQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zeph::platform::web {

// What a page command gives back: a number or a text.
using CommandValue = std::variant<int32_t, std::u16string>;
// Entries: the command word first; empty and null arguments left out, at
// most eight read.
using CommandHandler = std::function<std::optional<CommandValue>(const std::vector<std::u16string>& entries)>;
// A resource of the "res" scheme by its path ("res:///a/b" asks for
// "/a/b"); nothing when there is none.
struct Resource {
    std::string type; // e.g. "text/javascript"
    std::string body;
};
using ResourceHandler = std::function<std::optional<Resource>(const std::string& path)>;

struct WebSetup {
    // Folders whose documents (file://, symlinks followed) get the host's
    // commands, besides the "res" pages.
    std::vector<std::string> commandFolders;
    CommandHandler commands;
    ResourceHandler resources;
};

// Makes the shared context; false when WebKit cannot start. Call once on
// the UI thread before the first view; the context lives until the process
// ends (a scheme cannot be unregistered).
bool InitWeb(WebSetup setup);
bool IsWebStarted();
// Requests refused by the command bridge so far (tests).
int RefusedCommands();
// The file:// URI of a local path (escaped as WebKit writes it).
std::string FileUri(const std::string& path);

// What the page script tells of the map host elements of a local document
// (an <object> of the map host control's class id or type): each element's
// number (kept while it stays in the document), its rectangle in the view
// and whether it is shown, the Title the page gave it, and its removal.
// Cleared: the document went (navigation, a new document).
struct PageElementReport {
    enum class Kind { Place, Title, Removed, Cleared };
    Kind kind = Kind::Cleared;
    int32_t id = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool shown = false;
    std::string title; // UTF-8
};

class WebView {
public:
    // Made hidden or shown at (x, y) of the parent's client area; null when
    // the view cannot be made.
    static std::unique_ptr<WebView> Create(WindowId parent, int32_t x, int32_t y, int32_t width, int32_t height,
                                           bool shown);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    WindowId Window() const { return window_; }
    // The WebKitWebView (tests).
    void* Native() const;
    void Navigate(const std::string& uri);
    // The current document's URI.
    std::string Uri() const;
    void Move(int32_t x, int32_t y, int32_t width, int32_t height);
    void Show(bool shown);
    void Raise();
    void Focus();

    // Called when the top document finished loading, with its URI; not for
    // frames.
    void OnDocumentComplete(std::function<void(const std::string& uri)> handler) { complete_ = std::move(handler); }

    // Reports on the current document's map host elements, in the order the
    // page script sent them (elements first seen in document order).
    void OnPageElements(std::function<void(const PageElementReport&)> handler) { elements_ = std::move(handler); }

    // Calls the page function `name` of the top document with the texts as
    // string arguments, in order; `done` (optional) gets whether it ran.
    void CallFunction(const std::string& name, const std::vector<std::string>& args,
                      std::function<void(bool ok)> done = {});

    // Appends a fixed control at the top right of the current document (the
    // picture of `imageFile` when it names a readable image, else a button
    // "Back") whose click calls `onClick`. It runs apart from the page's
    // scripts and carries its picture inline, so any document shows it,
    // remote ones too (an http page may not load file:// pictures).
    void InjectBackControl(const std::string& imageFile, std::function<void()> onClick);

    // A picture file as a data: URI, for pages of any origin; empty when the
    // file cannot be read, is no image or is larger than `maxBytes`.
    static std::string ImageDataUri(const std::string& file, size_t maxBytes = 1 << 20);

    // Right-button presses and releases on the view reach neither the page
    // nor its menu while on (the media viewer's players).
    void DropRightClicks(bool on);

    // Whether the context menu may show at a point of the given kind; the
    // view applies it to every right click.
    enum class HitKind { Link, Editable, Selection, Other };
    static bool ContextMenuAllowed(HitKind kind);

private:
    WebView() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    WindowId window_ = 0;
    std::function<void(const std::string&)> complete_;
    std::function<void(const PageElementReport&)> elements_;
};

} // namespace zeph::platform::web
