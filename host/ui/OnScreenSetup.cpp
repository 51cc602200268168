/*
 * Sends the on-screen control set-up to the 3D side as a run of text commands, in a fixed order,
 * through SendViewCommand. SetUpOnScreen takes the image folder and switches from the host
 * configuration, has ReadOskSettings turn the attributes of an XML element into integers, and
 * joins those into one command. It asks for the render window's id on the way, so that window has
 * to exist before the call. The closing NotifyView text tells the 3D side that the set-up has been
 * handed over.
 */
#include "host/ui/OnScreenSetup.h"

#include "host/config/HostConfig.h"
#include "host/db/ProjectDb.h"
#include "host/runtime/XmlDocument.h"
#include "host/ui/MainWindow.h"

#include <cinttypes>
#include <cstdlib>
#include <string>

namespace waymark {

bool ReadOskSettings(const char* path, int32_t values[kOskValueCount])
{
    static const char* const kNames[kOskValueCount] = {
        "radius01",      "radius02",      "radius03",     "range_up_s",     "range_up_e",
        "range_down_s",  "range_down_e",  "range_left_s", "range_left_e",   "range_right_s",
        "range_right_e", "range_lookup_s", "range_lookup_e", "range_lookdown_s", "range_lookdown_e"};
    // Zeroed before the file is opened: SetUpOnScreen ignores the result and sends every value,
    // even after a failed load.
    for (int32_t i = 0; i < kOskValueCount; ++i)
        values[i] = 0;
    XmlDocument* doc = XmlNew();
    bool ok = XmlLoadFile(doc, path);
    XmlNode setting = ok ? XmlSelectNode(doc, "//Setting") : XmlNode();
    ok = ok && setting;
    for (int32_t i = 0; ok && i < kOskValueCount; ++i) {
        const char* text = "";
        if (!XmlAttributeText(kNames[i], doc, setting, &text, false))
            break;
        // Reads leading decimal digits only: "12px" gives 12, and text without a number gives 0.
        values[i] = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    }
    XmlDelete(doc);
    return ok;
}

void SetUpOnScreen()
{
    const HostConfig& config = TheHostConfig();
    if (!config.oskImageFolder[0])
        return;
    SendViewCommand("OSK_IMG_FOLDER", config.oskImageFolder);
    int32_t values[kOskValueCount];
    // The folder and the file name are joined as they stand, so the configured folder must end
    // with a separator: "osk/" gives "osk/osk_image.xml".
    ReadOskSettings((std::string(config.oskImageFolder) + "osk_image.xml").c_str(), values);
    // The ball reads the render window's geometry and posts its key presses
    // into that window's queue.
    SendViewCommand("OSBALL_WINDOW", std::to_string(RenderWindow()).c_str());
    SendViewCommand(config.leftButtonNavigation ? "OSBALL_LBTNNAV_TRUE" : "OSBALL_LBTNNAV_FALSE", nullptr);
    std::string props;
    // The space goes before every value but the first: 10, 20, 30 become "10 20 30".
    for (int32_t i = 0; i < kOskValueCount; ++i)
        props += (i ? " " : "") + std::to_string(values[i]);
    SendViewCommand("SET_OSK_PROPS", props.c_str());
    static const char* const kMapButton[] = {
        "SET_EXT_BTN_FLAG 0 OSK_SHOWHIDE_MAP",  "SET_EXT_BTN_IMG 0 1 osk_show_map.tga",
        "SET_EXT_BTN_IMG 0 2 osk_hide_map.tga", "SET_EXT_BTN_CMD 0 1 SHOW 2D MAP",
        "SET_EXT_BTN_CMD 0 2 HIDE 2D MAP",      "SET_EXT_BTN_STATUS 0 1"};
    for (const char* command : kMapButton)
        SendViewCommand(command, nullptr);
    if (config.playingProgress && HasActiveGuideline(&TheProjectDb())) {
        static const char* const kGuidelineButton[] = {
            "SET_EXT_BTN_FLAG 1 OSK_SHOWHIDE_GLINE",  "SET_EXT_BTN_IMG 1 1 osk_show_gline.tga",
            "SET_EXT_BTN_IMG 1 2 osk_hide_gline.tga", "SET_EXT_BTN_CMD 1 1 SHOW GUIDELINE PANEL",
            "SET_EXT_BTN_CMD 1 2 HIDE GUIDELINE PANEL", "SET_EXT_BTN_STATUS 1 1"};
        for (const char* command : kGuidelineButton)
            SendViewCommand(command, nullptr);
    }
    SendViewCommand("MAP ACTIVE 0", nullptr);
    SendViewCommand("SET PUPPET DISPLAY NAME", config.mapDisplayName);
    NotifyView("OSKPROPSLOADED..");
}

} // namespace waymark
