/*
 * Fills the one process-wide HostConfig from the XML file that lies beside the program and carries
 * its name. ReadHostConfig resets what an earlier read left, finds the active setting and hands
 * that setting's elements to the Read functions, which leave a field as it was when its attribute
 * is missing. Texts held by pointer belong to the process text owner and go back to it on the next
 * reset. Order matters, because ExpandConfigPath looks up folders in the same config while it is
 * being filled. A failure that stops the start is shown in a message box and returned as false.
 */
#include "host/config/HostConfig.h"

#include "host/config/HostPaths.h"
#include "host/menu/MenuBuilder.h"
#include "host/runtime/Text.h"
#include "host/runtime/XmlDocument.h"
#include "platform/MessageBox.h"
#include "platform/PathResolve.h"
#include "support/NetAddress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace waymark {
namespace {

// The copy belongs to the process text owner, so it must go back through Release or TextRelease
// and not through free.
char* Dup(const char* text)
{
    return TextDup(ProcessTextOwner(), text);
}

// Takes the field by reference and sets it to null, so a second call on the same field does
// nothing.
void Release(const char*& text)
{
    if (text)
        TextRelease(ProcessTextOwner(), const_cast<char*>(text));
    text = nullptr;
}

// Gives the texts of an earlier read back and restores the defaults.
void ResetConfig(HostConfig& config)
{
    // Each owned text field has to be in this list: the assignment at the end overwrites the
    // pointers, and a text left out would be lost without being released. A new pointer field in
    // HostConfig belongs here too.
    for (const char** text : {&config.appFolder, &config.appFolderSlash, &config.projectFolder,
                              &config.projectFolderSlash, &config.windowTitle, &config.uiFolder,
                              &config.guidelineFolder, &config.dbFile, &config.extendedLayoutFile,
                              &config.objectPropsMarker, &config.objectPropsFolder, &config.objectPropsFolderSlash,
                              &config.logon})
        Release(*text);
    // The count still tells how many entries are filled, so this loop has to run before the
    // assignment below resets it.
    for (int32_t i = 0; i < config.designLayoutFileCount; ++i)
        Release(config.designLayoutFiles[i]);
    MenuBuilderDestroy(config.editPopMenu);
    config = HostConfig{};
}

char* SlashForm(const char* text)
{
    // The result is a text of its own, which is why a folder and its slash form are released
    // separately.
    return TextReplaceAll(ProcessTextOwner(), text, "\\", "/", 1);
}

bool EqualsNoCase(const char* a, const char* b)
{
    // When both lengths agree, a match at position 0 must cover the whole text: "TRUE" equals
    // "true", while "trueish" already fails on its length.
    return std::strlen(a) == std::strlen(b) && TextFindNoCase(a, b) == 0;
}

// "1" or "true" sets the flag; anything else leaves it.
void ReadFlag(XmlDocument* doc, XmlNode element, const char* name, bool& flag)
{
    // Starts as an empty text and not as null, because strcmp and the comparison below read it
    // even when the attribute is missing.
    const char* value = "";
    XmlAttributeText(name, doc, element, &value, false);
    // The flag can only be raised here: "0" or "false" does not clear one that is already true. A
    // setting that is to be switched off needs its own test, as osk_lbtn_nav has in
    // ReadApplication.
    if (std::strcmp(value, "1") == 0 || EqualsNoCase(value, "true"))
        flag = true;
}

// The C library's decimal conversion: a text that is not a number reads as 0.
int32_t DecimalValue(const char* text)
{
    // strtol stops at the first byte that is no digit, so "12px" reads as 12. Where long has 64
    // bits, "3000000000" fits it and is cut to 2147483647 below instead of wrapping to a negative
    // number.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A number attribute; a missing or empty one changes nothing.
void ReadNumber(XmlDocument* doc, XmlNode element, const char* name, int32_t& number, int32_t minimum)
{
    const char* value = "";
    XmlAttributeText(name, doc, element, &value, false);
    // The minimum applies to what the file says, not to the default: with a minimum of 1, both "0"
    // and "abc" give 1.
    if (*value)
        number = std::max(DecimalValue(value), minimum);
}

// An attribute expanded as a path when it is not empty.
void ReadPath(XmlDocument* doc, XmlNode element, const char* name, const char*& path)
{
    const char* value = "";
    XmlAttributeText(name, doc, element, &value, false);
    if (*value) {
        // The old text can go before the expansion, since ExpandConfigPath does not read the
        // fields that are passed in here.
        Release(path);
        path = ExpandConfigPath(0, value);
    }
}

XmlNode SettingElement(XmlDocument* doc, const std::string& setting, const char* path)
{
    // For a setting named office and the path "/Recording" this asks for "//office/Recording"; an
    // empty path asks for the setting element itself.
    return XmlSelectNode(doc, ("//" + setting + path).c_str());
}

bool FolderExists(const char* folder)
{
    struct stat st;
    // Config paths are written with backslashes, so the folder is resolved to a file system path
    // first. stat follows links, so a link to a folder counts as one.
    return stat(zeph::platform::ResolvePath(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CopyText(char* out, size_t size, const char* text)
{
    // strncpy writes no end mark when the text fills the space, hence the line after it. With a
    // size of 4, "abcdef" becomes "abc"; the size must be at least 1.
    std::strncpy(out, text, size - 1);
    out[size - 1] = '\0';
}

// A start-up failure as a box (and on standard error): what went wrong,
// then the file and the setting it concerns.
void ConfigError(const std::string& text)
{
    zeph::platform::MessageBox("Error", text.c_str(), zeph::platform::kMbOk);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Why the file did not load: it cannot be read, or what the parser says.
std::string LoadFailure(const std::string& file)
{
    const std::string fsPath = zeph::platform::ResolvePath(file);
    FILE* in = std::fopen(fsPath.c_str(), "rb");
    if (!in)
        return "Cannot read the configuration file " + fsPath + ": " + std::strerror(errno);
    std::fclose(in);
    // Parses the file once more, because XmlLoadFile reports no more than success or failure; the
    // reason and the byte offset come from this second run.
    pugi::xml_document dom;
    const pugi::xml_parse_result result = dom.load_file(fsPath.c_str());
    std::string reason = result ? "no root element" : result.description();
    if (!result)
        reason += " at byte " + std::to_string(result.offset);
    return "The configuration file " + fsPath + " is not valid XML: " + reason;
}

bool ReadProject(HostConfig& config, XmlDocument* doc, XmlNode project, const std::string& where)
{
    const char* path = "";
    // A path that is there but empty is as invalid as one naming no folder;
    // only a missing path means "no project".
    if (XmlAttributeText("path", doc, project, &path, false)) {
        // Mode 2 ends the folder with a backslash. The project folder is not set yet, so @hx_path@
        // is not replaced in the project's own path, but @app_path@ is. An empty path comes back
        // as null.
        char* folder = ExpandConfigPath(2, path);
        if (!folder || !*folder || !FolderExists(folder)) {
            // The name for the message is taken before the text is released on the next line.
            const std::string named = folder && *folder ? zeph::platform::ResolvePath(folder) : std::string();
            TextRelease(ProcessTextOwner(), folder);
            ConfigError("Invalid ProjectDirectory setting! " +
                        (named.empty() ? std::string("The path is empty") : "No folder " + named) +
                        " (HxProject path " + Quoted(path) + " of " + where + ")");
            return false;
        }
        // The config takes the text over here, so it is not released in this function.
        config.projectFolder = folder;
        config.projectFolderSlash = SlashForm(folder);
    }
    if (config.projectFolder) {
        // The folder is cut out up to and including the last backslash: "x\img\osk_image.tga"
        // leaves "x\img\" in the field.
        const std::string found = FindFileInTree(config.projectFolder, "osk_image.tga");
        if (!found.empty())
            CopyText(config.oskImageFolder, sizeof config.oskImageFolder,
                     found.substr(0, found.rfind('\\') + 1).c_str());
    }
    ReadFlag(doc, project, "debug", config.debug);
    return true;
}

void ReadApplication(HostConfig& config, XmlDocument* doc, XmlNode app)
{
    const char* title = "";
    XmlAttributeText("title", doc, app, &title, false);
    if (*title)
        config.windowTitle = Dup(title);
    ReadPath(doc, app, "ui_folder", config.uiFolder);
    ReadPath(doc, app, "guideline_folder", config.guidelineFolder);
    ReadPath(doc, app, "db_file", config.dbFile);
    ReadFlag(doc, app, "wenzo_is_bbe", config.editMode);
    const char* navigation = "";
    XmlAttributeText("osk_lbtn_nav", doc, app, &navigation, false);
    // The reverse of ReadFlag: navigation is switched off by "0" or "false", and any other value
    // leaves it alone.
    if (std::strcmp(navigation, "0") == 0 || EqualsNoCase(navigation, "false"))
        config.leftButtonNavigation = false;
    ReadFlag(doc, app, "disabled_rbtn", config.rightButtonDisabled);
    ReadNumber(doc, app, "map_width", config.mapWidth, kMinMapSize);
    ReadNumber(doc, app, "map_height", config.mapHeight, kMinMapSize);
    // "Me" stands unless the attribute gives a name. A setting without an Application element
    // never gets here and keeps the default of HostConfig.
    CopyText(config.mapDisplayName, sizeof config.mapDisplayName, "Me");
    const char* name = "";
    XmlAttributeText("map_dis_name", doc, app, &name, false);
    if (*name)
        CopyText(config.mapDisplayName, sizeof config.mapDisplayName, name);
    ReadFlag(doc, app, "with_xml_layout", config.withXmlLayout);
}

void ReadDesignLayout(HostConfig& config, XmlDocument* doc, XmlNode layout)
{
    // INT32_MIN as the minimum means no lower limit, so negative types pass unchanged.
    ReadNumber(doc, layout, "ltype", config.designLayoutType, INT32_MIN);
    const char* folders = "";
    XmlAttributeText("texture_folder", doc, layout, &folders, false);
    if (config.designLayoutType != 1 || !*folders)
        return;
    TextPiece* pieces = nullptr;
    int32_t count = 0;
    if (!TextSplit(folders, &pieces, &count))
        return;
    TextOwner* owner = ProcessTextOwner();
    // The loop runs over all the pieces even when the list is full, because each piece has to be
    // released. Blank pieces take no place in the list, so the filled entries stay without gaps,
    // as ResetConfig expects.
    for (int32_t i = 0; i < count; ++i) {
        char* piece = TextTrim(owner, pieces[i].text);
        if (piece && *piece && config.designLayoutFileCount < kMaxDesignLayoutFiles)
            config.designLayoutFiles[config.designLayoutFileCount++] = ExpandConfigPath(0, piece);
        TextRelease(owner, piece);
        TextRelease(owner, pieces[i].text);
    }
    TextRelease(owner, pieces);
}

void ReadObjectProps(HostConfig& config, XmlDocument* doc, XmlNode element)
{
    const char* flag = "";
    XmlAttributeText("flag", doc, element, &flag, false);
    if (!*flag)
        return;
    config.objectPropsMarker = Dup(flag);
    const char* text = XmlNodeText(element, doc, true);
    if (*text) {
        // objectPropsFolder is still null during this call, so the marker is not replaced inside
        // the text that defines it.
        config.objectPropsFolder = ExpandConfigPath(0, text);
        config.objectPropsFolderSlash = SlashForm(config.objectPropsFolder);
    }
}

// A root item with the element's id and an empty text; each child with an
// id and a text follows the one before it.
void ReadEditPopMenu(HostConfig& config, XmlDocument* doc)
{
    XmlNode menu = XmlSelectNode(doc, "//EditPopMenu");
    const char* id = "";
    XmlAttributeText("id", doc, menu, &id, false);
    if (!*id)
        return;
    config.editPopMenu = MenuBuilderNew();
    MenuItem* root = MenuAddSubmenu(config.editPopMenu, nullptr, DecimalValue(id), "");
    MenuItem* previous = nullptr;
    for (XmlNode child = XmlFirstChild(menu, doc); child; child = XmlNextSibling(child, doc)) {
        const char* childId = "";
        const char* text = "";
        XmlAttributeText("id", doc, child, &childId, false);
        XmlAttributeText("text", doc, child, &text, false);
        // Skipping leaves previous alone, so the next item follows the last one that was added: of
        // the children 1, 2 without a text and 3, item 3 comes right after 1.
        if (!*childId || !*text)
            continue;
        MenuItem* item = previous ? MenuInsertItem(config.editPopMenu, previous, DecimalValue(childId), text)
                                  : MenuAddSubmenu(config.editPopMenu, root, DecimalValue(childId), text);
        if (item)
            previous = item;
    }
}

// The session log-on: checked here, so that a bad one stops the start
// instead of failing later where nobody looks.
bool ReadSession(HostConfig& config, XmlDocument* doc, XmlNode session, const std::string& where)
{
    const char* logon = "";
    // A missing or empty log-on is no error; the field then stays null.
    if (!XmlAttributeText("logon", doc, session, &logon, false) || !*logon)
        return true;
    std::string name, server, why;
    // The split serves as a check: name and server are dropped, and the whole text is stored.
    if (!zephTypes::SplitLogon(logon, name, server, why)) {
        ConfigError("Invalid Session logon setting: " + why + ", expected NAME@HOST[:PORT] (Session logon " +
                    Quoted(logon) + " of " + where + ")");
        return false;
    }
    config.logon = Dup(logon);
    return true;
}

} // namespace

// A null or empty text clears the log-on. Since ReadHostConfig resets the field, an override has
// to come after it, and the argument must not be the config's own text, which is released first.
void OverrideLogon(const char* logon)
{
    HostConfig& config = TheHostConfig();
    Release(config.logon);
    config.logon = logon && *logon ? Dup(logon) : nullptr;
}

HostConfig& TheHostConfig()
{
    // Created on the first call and never deleted, so references to it stay valid until the
    // process ends, even in destructors that run at exit.
    static auto* config = new HostConfig;
    return *config;
}

// Returns a new text that the caller owns and gives back to the process text owner, or null for a
// null or empty one.
char* ExpandConfigPath(int mode, const char* text)
{
    if (!text || !*text)
        return nullptr;
    const HostConfig& config = TheHostConfig();
    TextOwner* owner = ProcessTextOwner();
    char* result = TextDup(owner, text);
    auto replace = [&](const char* pattern, const char* replacement) {
        char* next = TextReplaceAll(owner, result, pattern, replacement, 1);
        TextRelease(owner, result);
        result = next;
    };
    // The three placeholders are replaced one after the other, so a later one is also found in
    // text that an earlier one put in.
    if (config.objectPropsFolder && config.objectPropsMarker && *config.objectPropsMarker)
        replace(config.objectPropsMarker, config.objectPropsFolder);
    if (config.projectFolder)
        replace("@hx_path@", config.projectFolder);
    // The program's folder stands in while appFolder is unset, as before the first ReadHostConfig.
    replace("@app_path@", config.appFolder ? config.appFolder : ProgramFolder());
    replace("/", "\\");
    // Added before the doubles are reduced, so a path that already ends in a backslash still ends
    // in just one.
    if (mode == 2) {
        char* next = TextConcat(owner, result, "\\");
        TextRelease(owner, result);
        result = next;
    }
    // A pass that turns each pair into one halves a run, so three passes bring 8 backslashes down
    // to 4, 2 and 1. A pair at the start of the path shrinks as well.
    for (int pass = 0; pass < 3; ++pass)
        replace("\\\\", "\\");
    return result;
}

bool ReadHostConfig()
{
    HostConfig& config = TheHostConfig();
    // Comes first because the reset and the copies below all work through this owner.
    ProcessTextOwnerCreate();
    ResetConfig(config);
    config.appFolder = Dup(ProgramFolder());
    config.appFolderSlash = SlashForm(config.appFolder);

    // The ending is added and not exchanged: a program path ending in host.exe gives host.exe.xml.
    const std::string file = std::string(ProgramPath()) + ".xml";
    const std::string shownFile = zeph::platform::ResolvePath(file);
    XmlDocument* doc = XmlNew();
    bool ok = XmlLoadFile(doc, file.c_str());
    if (!ok)
        ConfigError(LoadFailure(file));
    const std::string setting = ok ? XmlActiveSetting(doc) : "";
    if (ok && setting.empty()) {
        ConfigError("No ActiveSetting with a name in the configuration file " + shownFile);
        ok = false;
    }
    const std::string where = "setting " + Quoted(setting) + " in " + shownFile;
    // After an earlier failure the node stays empty and ok is already false, so the user sees one
    // message and not a second one that follows from the first.
    XmlNode project = ok ? SettingElement(doc, setting, "/HxProject") : XmlNode();
    if (ok && !project) {
        // Looks for the setting alone, to tell a wrong ActiveSetting name from a setting that
        // lacks its HxProject element.
        if (!SettingElement(doc, setting, ""))
            ConfigError("The ActiveSetting " + Quoted(setting) + " names no setting in " + shownFile);
        else
            ConfigError("No HxProject element in " + where);
        ok = false;
    }
    // Runs before the other elements because it sets the project folder that their paths may name
    // as @hx_path@.
    ok = ok && ReadProject(config, doc, project, where);
    if (ok) {
        if (XmlNode app = SettingElement(doc, setting, "/Application"))
            ReadApplication(config, doc, app);
        if (XmlNode recording = SettingElement(doc, setting, "/Recording"))
            ReadNumber(doc, recording, "interval", config.recordingInterval, 1);
        if (XmlNode playing = SettingElement(doc, setting, "/Playing")) {
            ReadNumber(doc, playing, "interval", config.playingInterval, 1);
            ReadFlag(doc, playing, "progress", config.playingProgress);
        }
        const char* layout = "";
        // A layout named here turns withXmlLayout on even when the Application element did not.
        if (XmlSelectText(doc, ("//" + setting + "/ExtendXmlLayout").c_str(), &layout) && *layout) {
            config.withXmlLayout = true;
            config.extendedLayoutFile = ExpandConfigPath(0, layout);
        }
        if (XmlNode design = SettingElement(doc, setting, "/DesignLayout"))
            ReadDesignLayout(config, doc, design);
        // Read after the Application, ExtendXmlLayout and DesignLayout paths, so the marker takes
        // no part in expanding those during this read.
        if (XmlNode props = SettingElement(doc, setting, "/ObjectPropsDataPath"))
            ReadObjectProps(config, doc, props);
        // editMode comes from the Application element, so this has to follow it. The menu is
        // looked up in the whole document and not under the active setting.
        if (config.editMode)
            ReadEditPopMenu(config, doc);
        if (XmlNode session = SettingElement(doc, setting, "/Session"))
            ok = ReadSession(config, doc, session, where);
    }
    // Failures clear ok instead of returning early, so the document is deleted on each path. After
    // false the config may be partly filled.
    XmlDelete(doc);
    return ok;
}

} // namespace waymark
