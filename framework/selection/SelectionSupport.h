// What the two avatar selection screens share: the candidate models of the
// project's "PuppetModels", the hand-over of the chosen body to the avatar,
// the application's frames they run, and the screens a project adds before
// it loads its main model.
//
// The screens are built into the plug-in that offers them (the project
// plug-in; the features plug-in carries its own copy of the cloak room):
// that plug-in defines their class descriptors with
// HXSELECTION_IMPLEMENT_CLASSES and lists them.
#pragma once

#include <string>
#include <vector>

class HxPuppet;
class HxUser;

namespace hxselection {

// The model files of a "PuppetModels" text: entries separated by ";" or
// ",", blanks trimmed, each cut to 255 characters, empty ones skipped.
std::vector<std::string> SplitModels(const char* text);

// The application variable's text; empty when unset or without an
// application.
std::string Variable(const char* name);

// Whether the image file is along the texture service's path (under this
// very name): the texture service hands out its default texture for a file
// it cannot read.
bool TextureFileFound(const std::string& name);

// The session is connected but not yet logged on: the server's script,
// which may set what a body needs, has still to come.
bool WaitingForLogOn();

// The avatar takes the body; false without an avatar.
bool LoadPuppet(HxPuppet* avatar, const std::string& file);
// Whether the avatar has a body.
bool IsPuppetLoaded(HxPuppet* avatar);

// While one lives, the application is inside a frame: code that would run
// frames of its own does not. The screens hold one in their frame and
// input steps; an application holds one for each of its frames.
class ApplicationFrame {
public:
    ApplicationFrame();
    ~ApplicationFrame();
    ApplicationFrame(const ApplicationFrame&) = delete;
    ApplicationFrame& operator=(const ApplicationFrame&) = delete;
};
bool InsideApplicationFrame();
// One frame of the running application, unless inside one already.
void RunApplicationFrame();

// The screens a project adds before it loads its main model: while the
// avatar is on top of the user's output stack, the cloak room unless
// `modules` names "HxPuppetSelection2", then the first-generation screen
// unless it names "HxPuppetSelection" (names without regard to case; the
// first name is part of the second). True when the avatar is still on top,
// so that the main model is loaded now; false when a screen took the view.
bool AddSelectionScreens(HxUser* user, const char* modules);

} // namespace hxselection
