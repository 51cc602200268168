/*
 * Holds the selection screens' shared helpers: they read and split the project's settings, look
 * for texture files, pass a body to the avatar and add the screens to a user. Those that need the
 * running application look it up at each call and do without it when there is none. A per-thread
 * count of living ApplicationFrame objects keeps RunApplicationFrame from starting a frame inside
 * another.
 */
#include "framework/selection/SelectionSupport.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/ZephErrors.h"
#include "core/object/DProperty.h"
#include "core/stream/DFileSearch.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/TagReader.h"
#include "framework/user/HxUser.h"

namespace hxselection {
namespace {

// A count rather than a flag, because the guards may nest: the end of an inner one must not end
// the outer frame.
thread_local int g_frames = 0;

HxApplication* RunningApplication()
{
    return zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD));
}

// Made by class name and added to the user; held while it may remove
// itself.
void AddScreen(HxUser* user, const char* name)
{
    XoBasic* object = zeph_CreateClassByName(name);
    auto* handler = zeph_cast<HxUserInputHandler>(object);
    if (!handler) {
        // An object of another class is not kept: a counted one is let go by taking and dropping a
        // reference, any other is deleted directly.
        if (auto* counted = zeph_cast<XoReferenced>(object)) {
            counted->AddRef();
            counted->RemoveRef();
        } else if (object) {
            object->Delete();
        }
        return;
    }
    StrongPtr<HxUserInputHandler> made = handler;
    user->AddInputHandler(handler);
}

} // namespace

std::vector<std::string> SplitModels(const char* text)
{
    std::vector<std::string> files;
    std::string_view rest = text ? text : "";
    while (!rest.empty()) {
        // "a; b,,c" gives a, b and c. After the last separator the search yields npos, for which
        // substr takes the whole rest, and the loop ends.
        const size_t end = rest.find_first_of(";,");
        std::string entry(TrimBlanks(rest.substr(0, end)));
        if (entry.size() > 255)
            entry.resize(255);
        if (!entry.empty())
            files.push_back(std::move(entry));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return files;
}

std::string Variable(const char* name)
{
    const HxApplication* app = RunningApplication();
    const char* value = app ? app->GetVariables().GetVariable(name) : nullptr;
    return value ? value : "";
}

bool TextureFileFound(const std::string& name)
{
    if (name.empty())
        return false;
    auto* textures = zeph_cast<XoInterface>(zeph_GetService(&XoTextureManager::_CD));
    DProperty* path = textures ? textures->GetPropertyByName("Path") : nullptr;
    const zephTypes::DynString folders = path ? path->ToString() : zephTypes::DynString();
    DFileSearch search;
    bool found = search.Start(name.c_str(), folders.IsEmpty() ? "." : folders.c_str());
    while (found) {
        const std::string full = search.name.c_str();
        // Just the tail is compared, without regard to case, so a folder in front of the found
        // name does not matter.
        if (full.size() >= name.size() &&
            strcasecmp(full.c_str() + full.size() - name.size(), name.c_str()) == 0)
            break;
        found = search.Next();
    }
    search.Close();
    return found;
}

bool WaitingForLogOn()
{
    HxApplication* app = RunningApplication();
    const HxMultiUser* session = app ? app->GetMultiUser() : nullptr;
    return session && !session->IsLoggedOn() && session->IsConnected();
}

bool LoadPuppet(HxPuppet* avatar, const std::string& file)
{
    return avatar && avatar->LoadPuppet(file.c_str());
}

bool IsPuppetLoaded(HxPuppet* avatar)
{
    return avatar && avatar->IsLoaded();
}

ApplicationFrame::ApplicationFrame() { ++g_frames; }
ApplicationFrame::~ApplicationFrame() { --g_frames; }
bool InsideApplicationFrame() { return g_frames > 0; }

void RunApplicationFrame()
{
    if (InsideApplicationFrame())
        return;
    if (HxApplication* app = RunningApplication()) {
        // The guard is counted before DoFrame runs, so a call of this function from within that
        // frame returns at once.
        ApplicationFrame frame;
        app->DoFrame();
    }
}

bool AddSelectionScreens(HxUser* user, const char* modules)
{
    HxPuppet* avatar = user ? user->GetPuppet() : nullptr;
    if (!avatar)
        return false;
    std::string names = modules ? modules : "";
    std::transform(names.begin(), names.end(), names.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "HxPuppetSelection2" in the list keeps both screens out, since the search below finds the
    // shorter name inside it; "HxPuppetSelection" alone still lets the cloak room in.
    if (avatar->IsActive() && names.find("hxpuppetselection2") == std::string::npos)
        AddScreen(user, "HxPuppetSelection2");
    // The avatar is asked again, because the cloak room may have taken the view in the meantime.
    if (avatar->IsActive() && names.find("hxpuppetselection") == std::string::npos)
        AddScreen(user, "HxPuppetSelection");
    return avatar->IsActive();
}

} // namespace hxselection
