// HxKeyMapper: turns raw input events into named actions. A mapping binds
// an input event and a key or button code to an action name and a target
// class; when the event arrives, the action goes as HXMSG_MAPPEDKEY to the
// user's handler of that class (or to the user itself when the target is
// HxUser). Every user gets one from HxUser::Generate with the user's own
// defaults; other handlers add theirs, and scripts or the console change
// mappings with "KEYMAPPER " commands:
//   KEYMAPPER RESET                               every mapping back to its default
//   KEYMAPPER LIST                                "KEYMAPPER MAP <class> <action> <event> <key>"
//                                                 to the front ends, one per mapping
//   KEYMAPPER DEFAULT <class> <action> <event> <key>
//   KEYMAPPER SET <class> <action> <event> <key>
//
// A mapping's action runs with the origin of the commands that made and
// changed it (the least trusted of them); mappings made by program code
// outside any command are local.
//
// The key mapper sits on the path of every input event: it walks its
// mappings without allocating.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/types/String.h"
#include "framework/HxExport.h"
#include "framework/user/HxOrigin.h"
#include "framework/user/HxUserInput.h"
#include "framework/user/HxUserInputHandler.h"

ZEPH_CLASS_DESC(HxKeyMapper)

class HXCORE_EXPORT HxKeyMapper : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxKeyMapper)

    struct KeyMapping_t {
        // Class of the handler that receives the action (or HxUser).
        ClassDesc* target = nullptr;
        // Empty for none.
        zephTypes::DynString action;
        int32_t event = 0;
        hxkey_t key = 0;
        // Restored by Reset.
        int32_t default_event = 0;
        hxkey_t default_key = 0;
        // The least trusted origin of the commands that made or changed it.
        HxOrigin origin = HxOrigin::Local;
    };

    HxKeyMapper() = default;
    ~HxKeyMapper() override;

    // An existing mapping (same target class, action without regard to
    // case) gets the pair as its current one; otherwise a new mapping has
    // it as current and default pair.
    void SetMapping(ClassDesc* target, const char* action, int32_t event, hxkey_t key);
    // An existing mapping gets the pair as its default (the current pair
    // stays); otherwise a new mapping has it as both.
    void SetDefaultMapping(ClassDesc* target, const char* action, int32_t event, hxkey_t key);
    // Every mapping's current pair becomes its default pair.
    void Reset();

    // Texts go to the "KEYMAPPER " commands (true for every such text); any
    // other event fires the mappings on it and goes on along the chain
    // (false).
    bool OnInput(int32_t id, const void* data) override;

    int32_t GetMappingCount() const { return static_cast<int32_t>(mappings_.size()); }
    const KeyMapping_t* GetMappingNo(int32_t index) const;

    // The words of the commands. A key word: "0" alone is the key 0 (48),
    // "0x" and hex digits a hexadecimal code, "0" and decimal digits a
    // decimal code, one character its code, a longer word beginning with
    // L, R or M the left (1), right (2) or middle (4) button. An event word:
    // a non-zero number (decimal, "0x" hexadecimal, or octal after a "0")
    // is the event id; otherwise MOUSEDOWN, MOUSEUP, MOUSEDBLCLICK or
    // DBLCLICK, KEYDOWN, KEYUP, each also with "ON" before it, without
    // regard to case. False for any other word.
    static bool ParseKey(const char* word, hxkey_t& key);
    static bool ParseEvent(const char* word, int32_t& event);
    // The words LIST writes: "Left", "Right", "Middle" for 1, 2 and 4, the
    // character for the codes 33 to 126 other than the lower-case letters
    // (as virtual keys those are the number pad and function keys: F11,
    // 122, is "0122"), otherwise "0" and the decimal code; the event's name
    // for the five input events, otherwise its id in decimal.
    static std::string KeyWord(hxkey_t key);
    static std::string EventWord(int32_t event);

protected:
    KeyMapping_t* FindMapping(ClassDesc* target, const char* action);
    // Every mapping on (event, key), in order, sends its action; several may
    // fire for one event.
    void HandleMappings(int32_t event, hxkey_t key);
    // True for every text that begins with "KEYMAPPER ".
    bool HandleKeyMapperMessage(zephTypes::String text);

private:
    KeyMapping_t* Make(ClassDesc* target, const char* action, int32_t event, hxkey_t key);
    // The origin of the command being dispatched (local without a user).
    HxOrigin CurrentOrigin() const;
    // DEFAULT and SET.
    void Assign(const std::vector<std::string>& words, bool as_default);

    // Owned; a mapping never moves while the list grows.
    std::vector<std::unique_ptr<KeyMapping_t>> mappings_;
};
