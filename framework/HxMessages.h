// The framework's message ids: input events and text commands travelling a
// user's input chain, and the notifications its front ends receive. Ids are
// 32-bit words passed as int32_t, as the object model's messages are.
//
// The data of an input event is the key or button code itself, carried in
// the pointer-sized data argument (HxEventData, HxEventCode); a text command
// carries a zero-terminated text that belongs to its sender.
#pragma once

#include <cstdint>

namespace hxmsg {
constexpr int32_t Id(uint32_t word) { return static_cast<int32_t>(word); }
} // namespace hxmsg

// Text command or reply (data: the text).
inline constexpr int32_t HXMSG_TEXT = hxmsg::Id(0xA48CAF57u);

// Input events (data: a button code 1 left, 2 right, 4 middle, or a Windows
// virtual-key code).
inline constexpr int32_t HXEV_BUTTONDOWN = hxmsg::Id(0xB4842480u);
inline constexpr int32_t HXEV_BUTTONUP = hxmsg::Id(0xB4842481u);
inline constexpr int32_t HXEV_DBLCLICK = hxmsg::Id(0xB4842483u);
inline constexpr int32_t HXEV_KEYUP = hxmsg::Id(0xB4842485u);
inline constexpr int32_t HXEV_KEYDOWN = hxmsg::Id(0xB4842486u);

// A key mapper's action (data: the action name).
inline constexpr int32_t HXMSG_MAPPEDKEY = hxmsg::Id(0x3019A85Fu);
// A context menu being filled (data: the menu record).
inline constexpr int32_t HXMSG_CONTEXTMENU = hxmsg::Id(0x3BD7B3B3u);

// Application and session notifications, each an event of HxFrontEnd.
inline constexpr int32_t HXMSG_APP_INITED = hxmsg::Id(0x63707DD7u);             // none
inline constexpr int32_t HXMSG_APP_QUIT = hxmsg::Id(0x2D72988Bu);               // exit code
inline constexpr int32_t HXMSG_USER_ADDED = hxmsg::Id(0xFE400001u);             // member name or null
inline constexpr int32_t HXMSG_USER_REMOVED = hxmsg::Id(0xFE400002u);           // member name or null
inline constexpr int32_t HXMSG_NEW_PUPPET = hxmsg::Id(0x7AAF7D10u);             // HxPuppet*
inline constexpr int32_t HXMSG_EXIT_PUPPET = hxmsg::Id(0x4C81E171u);            // HxPuppet*
inline constexpr int32_t HXMSG_LOGGED_ON = hxmsg::Id(0xEC5158ACu);              // none
inline constexpr int32_t HXMSG_LOGGING_OFF = hxmsg::Id(0x78377052u);            // none
inline constexpr int32_t HXMSG_USER_STARTED = hxmsg::Id(0x81E20C25u);           // HxUser*
inline constexpr int32_t HXMSG_USER_STOPS = hxmsg::Id(0x6AAD2CBAu);             // HxUser*
inline constexpr int32_t HXMSG_PUPPETNAME_CHANGED = hxmsg::Id(0xD6C6ADA7u);     // HxPuppet*
inline constexpr int32_t HXMSG_PUPPETLOCATION_CHANGED = hxmsg::Id(0xDF601E12u); // HxPuppet*
inline constexpr int32_t HXMSG_PRIVACY_CHANGED = hxmsg::Id(0xF1F85060u);        // HxPuppet*
inline constexpr int32_t HXMSG_APP_FAILED = hxmsg::Id(0x0243AA1Bu);             // bool* retry flag or null

// An input event's code as its data argument, and back.
inline const void* HxEventData(intptr_t code) { return reinterpret_cast<const void*>(code); }
inline intptr_t HxEventCode(const void* data) { return reinterpret_cast<intptr_t>(data); }
