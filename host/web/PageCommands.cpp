// The commands pages give through window.external.notify: guideline
// playback, the media panels, the 3D view's focus and pause, and the
// project database's texts.
#include "host/config/HostConfig.h"
#include "host/config/HostStartup.h"
#include "host/db/ProjectDb.h"
#include "host/guideline/GuidelinePlayer.h"
#include "host/runtime/Text.h"
#include "host/ui/MainWindow.h"
#include "host/ui/Panels.h"
#include "host/view/ViewThread.h"
#include "platform/DebugOutput.h"
#include "platform/PathResolve.h"
#include "platform/WindowMessages.h"
#include "support/Utf.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

namespace waymark {

namespace pf = zeph::platform;

namespace {

// Further entries are cut off before a command is read; the commands below use no more than the
// first two, the word and its argument.
constexpr size_t kMaxEntries = 8;

std::string Utf8(const std::u16string& text) { return zephTypes::WideToUtf8(text.c_str()); }

// A database text as the page's value; nothing when there is none.
std::optional<PageCommandValue> TextValue(char* text)
{
    // No text gives no answer at all, which is different from answering with an empty string.
    if (!text)
        return std::nullopt;
    // The text is converted into its own string first, because the pointer must not be read after
    // TextRelease.
    std::u16string value = zephTypes::Utf8ToWide(text);
    TextRelease(ProcessTextOwner(), text);
    return PageCommandValue(std::move(value));
}

std::string Resolved(const std::string& path)
{
    // realpath follows links and fails for a path that does not exist, so an empty result also
    // means that there is no such file.
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

void GiveFocusToView(bool focus)
{
    if (HxWin32Thread* thread = ViewThread())
        thread->FocusView(focus);
}

void SetPaused(bool paused)
{
    // The flag is written only while both the share record and the view thread exist; otherwise
    // the request is dropped.
    if (ViewShareRecord* record = ShareRecord(); record && ViewThread())
        record->paused = paused ? 1 : 0;
}

// 1 playing, 254 not found (or outside the guideline folder), 255 no name or
// refused by the player.
int32_t PlayGuideline(const std::u16string* name)
{
    if (!name || name->empty())
        return 255;
    const HostConfig& config = TheHostConfig();
    // The folder is resolved like the file below, so that the prefix test compares two link-free
    // paths.
    const std::string folder = Resolved(pf::ResolvePath(config.guidelineFolder ? config.guidelineFolder : ""));
    if (folder.empty())
        return 254;
    // One separator between folder and name; the file must lie inside the
    // folder once every link is followed.
    const std::string path = Resolved(pf::ResolvePath(folder + "/" + Utf8(*name)));
    // The separator is part of the comparison: with the folder /data/g, /data/g/a.xml passes,
    // while /data/g2/a.xml fails at the character after the g.
    if (path.empty() || path.compare(0, folder.size() + 1, folder + "/") != 0)
        return 254;
    GuidelinePlayer* player = TheGuidelinePlayer();
    // A refusal returns before the view is touched, so a failed start leaves its input as it was.
    if (!player || !PlayerOpen(player, path.c_str()))
        return 255;
    // StopGuideline reverses each of these steps; a step added here needs its counterpart there.
    SetViewInputBlocked(true, HM_BLOCK_INPUT);
    SendViewCommand("OSK_ACTIVE", "0");
    if (config.editMode)
        SendViewCommand("PICKINFO", "INACTIVE");
    return 1;
}

// The view is released even when no player exists or nothing plays, so a stray stop command still
// gives input back.
void StopGuideline()
{
    SetViewInputBlocked(false, HM_UNBLOCK_INPUT);
    SendViewCommand("OSK_ACTIVE", "1");
    if (TheHostConfig().editMode)
        SendViewCommand("PICKINFO", "ACTIVE");
    GuidelinePlayer* player = TheGuidelinePlayer();
    if (player && PlayerIsPlaying(player))
        PlayerStop(player);
}

// A whole number from 1 to 99, else -1.
int32_t Percent(const std::u16string* text)
{
    // Two digits at most: "100" fails here by its length, "0" and "00" fail at the range test
    // below.
    if (!text || text->empty() || text->size() > 2)
        return -1;
    int32_t value = 0;
    for (char16_t c : *text) {
        if (c < u'0' || c > u'9')
            return -1;
        // For "47" the value goes from 0 to 4 and then to 4 * 10 + 7 = 47.
        value = value * 10 + (c - u'0');
    }
    return value >= 1 && value <= 99 ? value : -1;
}

// Answers 1 when the panel is up and 0 when it is not; on 0 the pause and the focus are put back.
std::optional<PageCommandValue> ShowMedia(MediaViewer viewer, const std::u16string* url)
{
    // The limit counts UTF-8 bytes. A missing url becomes an empty text, which ShowMediaPanel
    // refuses.
    const std::string text = url ? Utf8(*url).substr(0, 2047) : std::string();
    GiveFocusToView(false);
    SetPaused(true);
    if (ShowMediaPanel(viewer, text.c_str()))
        return PageCommandValue(1);
    // Nothing shown: the view must not stay paused behind nothing.
    SetPaused(false);
    GiveFocusToView(true);
    return PageCommandValue(0);
}

void HideMedia()
{
    HideMediaPanel();
    // The view host may not exist, so it is checked before its parent is looked up and sent a size
    // message.
    if (pf::IsWindow(ViewHostWindow()))
        pf::PostMessage(pf::GetParentWindow(ViewHostWindow()), pf::kWmSize, 0, 0);
    SetPaused(false);
    GiveFocusToView(true);
}

} // namespace

// Compares the first entry exactly, case included, with one command word after another. An empty
// optional means that the page gets no value, as for an unknown word.
std::optional<PageCommandValue> RunPageCommand(const std::vector<std::u16string>& all)
{
    if (all.empty())
        return std::nullopt;
    // Held until the return, so commands from different threads run one after the other.
    std::lock_guard lock(CommandLock());
    const std::vector<std::u16string> entries(all.begin(), all.begin() + std::min(all.size(), kMaxEntries));
    const std::u16string& word = entries[0];
    // Points into the local copy, so it stays valid for the whole command; null when the page gave
    // only the word.
    const std::u16string* argument = entries.size() > 1 ? &entries[1] : nullptr;
    const HostConfig& config = TheHostConfig();
    GuidelinePlayer* player = TheGuidelinePlayer();

    if (word == u"QUERY_APP_MODE")
        return PageCommandValue(config.editMode ? 1 : 0);
    if (word == u"SET_HX_FOCUS") {
        GiveFocusToView(true);
        return std::nullopt;
    }
    if (word == u"GET_GUIDELINE_LIST" || word == u"LOAD_GUIDELINE_DATA")
        return TextValue(GuidelineListXml(&TheProjectDb()));
    if (word == u"PLAY_GUIDELINE")
        return PageCommandValue(PlayGuideline(argument));
    if (word == u"STOP_PLAY_GUIDELINE") {
        StopGuideline();
        return std::nullopt;
    }
    if (word == u"PAUSE_PLAY_GUIDELINE") {
        // Pausing needs a running, unpaused player and resuming a paused one, so repeating either
        // command changes nothing.
        if (player && PlayerIsPlaying(player) && !PlayerIsPaused(player))
            PlayerPause(player);
        return std::nullopt;
    }
    if (word == u"RESUME_PLAY_GUIDELINE") {
        if (player && PlayerIsPlaying(player) && PlayerIsPaused(player))
            PlayerResume(player);
        return std::nullopt;
    }
    if (word == u"SET_PLAY_GUAGE") {
        const int32_t percent = Percent(argument);
        // Percent answers -1 for malformed or out-of-range text, and this test then ignores the
        // command.
        if (player && PlayerIsPlaying(player) && percent > 0)
            PlayerSeekPercent(player, percent);
        return std::nullopt;
    }
    if (word == u"SHOW_IMAGE_PANEL")
        return ShowMedia(MediaViewer::Image, argument);
    if (word == u"SHOW_SWF_MEDIA_PANEL")
        return ShowMedia(MediaViewer::Swf, argument);
    if (word == u"SHOW_FLV_MEDIA_PANEL")
        return ShowMedia(MediaViewer::Flv, argument);
    if (word == u"HIDE_IMAGE_PANEL" || word == u"HIDE_SWF_MEDIA_PANEL" || word == u"HIDE_FLV_MEDIA_PANEL") {
        HideMedia();
        return std::nullopt;
    }
    // The back control that ShowHtmlPage puts into its pages sends this same word.
    if (word == u"HIDE_EDBRW_PANEL") {
        CloseEditBrowserPanel();
        if (pf::IsWindow(ViewHostWindow()))
            pf::PostMessage(pf::GetParentWindow(ViewHostWindow()), pf::kWmSize, 0, 0);
        SetPaused(false);
        GiveFocusToView(true);
        return std::nullopt;
    }
    if (word == u"GET_PROP_DATA") {
        // Outside edit mode, or without a name, the page gets no value and the database is not
        // asked.
        if (!config.editMode || !argument)
            return std::nullopt;
        return TextValue(PropertySetXml(&TheProjectDb(), Utf8(*argument).c_str()));
    }
    return std::nullopt;
}

} // namespace waymark
