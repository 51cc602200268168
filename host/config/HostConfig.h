// HostConfig: the host's configuration, read once at start-up from the XML
// file beside the program (the program's path followed by ".xml"). Texts
// live in the process-wide TextOwner; a text that is not configured is null.
#pragma once

#include <cstdint>

namespace waymark {

struct MenuBuilder;

inline constexpr int32_t kMaxDesignLayoutFiles = 32;
inline constexpr int32_t kMinMapSize = 160;

struct HostConfig {
    const char* appFolder = nullptr;      // the program's folder, trailing backslash
    const char* appFolderSlash = nullptr; // the same with "/"
    const char* projectFolder = nullptr;  // HxProject path, trailing backslash
    const char* projectFolderSlash = nullptr;
    char oskImageFolder[2048] = {}; // folder of the first "osk_image.tga" in the project
    bool debug = false;
    const char* windowTitle = nullptr;
    const char* uiFolder = nullptr;
    const char* guidelineFolder = nullptr;
    const char* dbFile = nullptr;
    bool editMode = false; // wenzo_is_bbe
    bool leftButtonNavigation = true;
    bool rightButtonDisabled = false;
    int32_t mapWidth = 200;
    int32_t mapHeight = 200;
    char mapDisplayName[128] = "Me";
    bool withXmlLayout = false;
    int32_t recordingInterval = 1;
    int32_t playingInterval = 1;
    bool playingProgress = false;
    const char* extendedLayoutFile = nullptr;
    int32_t designLayoutType = 0;
    const char* designLayoutFiles[kMaxDesignLayoutFiles] = {};
    int32_t designLayoutFileCount = 0;
    const char* objectPropsMarker = nullptr;
    const char* objectPropsFolder = nullptr;
    const char* objectPropsFolderSlash = nullptr;
    MenuBuilder* editPopMenu = nullptr; // edit mode only
    // The session to log on to once the user has started, "name@host[:port]"
    // (Session logon, or the command line's --logon); null for none.
    const char* logon = nullptr;
};

// The process's configuration.
HostConfig& TheHostConfig();

// Reads the configuration file into TheHostConfig(), starting from the
// defaults. False when the file cannot be loaded, has no active setting or
// no HxProject element in it, or has a project path that is empty or names
// no folder; each after a message box ("Error") naming the file and the
// setting.
bool ReadHostConfig();

// Replaces the configured log-on by the command line's (already checked).
void OverrideLogon(const char* logon);

// Expands the path macros of a configured path into a new text of the
// process-wide TextOwner: mode 0, or 2 to end the result with a backslash.
// Null for an empty or missing text.
char* ExpandConfigPath(int mode, const char* text);

} // namespace waymark
