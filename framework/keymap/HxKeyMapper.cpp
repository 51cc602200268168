/*
 * Keeps a list of mappings from input events to named actions, fires them as events arrive and
 * lets text commands edit them. OnInput is the entry: text goes to HandleKeyMapperMessage, which
 * cuts it into words and lists, resets or passes them to Assign, while any other event goes to
 * HandleMappings, which walks the list and calls the targets. Both paths share mappings_, where
 * SetMapping and SetDefaultMapping keep one entry per target class and action. Entries are changed
 * or added here but not removed, and each carries the origin under which its action later runs.
 */
#include "framework/keymap/HxKeyMapper.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/kernel/ZephFrontEnds.h"
#include "core/object/StrongPtr.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/user/HxCommandRules.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(HxKeyMapper, HxUserInputHandler, "Skylume KeyMapper", "HxCore", true, framework)

namespace {

const char kPrefix[] = "KEYMAPPER ";
// sizeof counts the closing zero, so this is 10: nine letters and the space. The space is part of
// the match, so a bare "KEYMAPPER" is not taken as a command.
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

struct EventName {
    const char* name;
    int32_t event;
};
// The names SET and DEFAULT read, each also with "ON" before it; the first
// of each event is the one LIST writes.
const EventName kEventNames[] = {
    {"MOUSEDOWN", HXEV_BUTTONDOWN}, {"MOUSEUP", HXEV_BUTTONUP}, {"MOUSEDBLCLICK", HXEV_DBLCLICK},
    {"DBLCLICK", HXEV_DBLCLICK},    {"KEYDOWN", HXEV_KEYDOWN},  {"KEYUP", HXEV_KEYUP},
};

// An empty text fails, which is what makes "0x" without digits no key. The cast matters because
// the is... functions are undefined for negative values other than EOF.
bool AllOf(const char* text, int (*test)(int))
{
    if (!*text)
        return false;
    for (; *text; ++text)
        if (!test(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

// The whole word as an unsigned number in the base given (0: the C rules);
// false for anything left over or a value past 32 bits.
bool WholeNumber(const char* text, int base, uint32_t& value)
{
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge value instead
    // of failing, so these are refused first.
    if (!*text || *text == '-' || *text == '+' || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for this one.
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, base);
    if (errno || *end || end == text || n > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(n);
    return true;
}

void Debug(const std::string& line) { zeph_Debug(zephTypes::String(line.c_str())); }

// A reference for the time of a call, on objects that are counted at all
// (one that lives on no count is left alone).
class Hold {
public:
    explicit Hold(XoReferenced* object) : object_(object && object->GetRefCount() > 0 ? object : nullptr)
    {
        if (object_)
            object_->AddRef();
    }
    ~Hold()
    {
        if (object_)
            object_->RemoveRef();
    }
    // A copy would release a reference it had never taken.
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    XoReferenced* object_;
};

} // namespace

HxKeyMapper::~HxKeyMapper() = default;

const HxKeyMapper::KeyMapping_t* HxKeyMapper::GetMappingNo(int32_t index) const
{
    return index >= 0 && index < GetMappingCount() ? mappings_[static_cast<size_t>(index)].get() : nullptr;
}

HxOrigin HxKeyMapper::CurrentOrigin() const { return GetUser() ? GetUser()->GetOrigin() : HxOrigin::Local; }

// A null action is looked up as the empty one, the same way Make stores it. The pointer returned
// stays good while mappings are added, since the list holds pointers to separately allocated
// entries.
HxKeyMapper::KeyMapping_t* HxKeyMapper::FindMapping(ClassDesc* target, const char* action)
{
    if (!target)
        return nullptr;
    const char* wanted = action ? action : "";
    for (const auto& mapping : mappings_)
        if (mapping->target->GetID() == target->GetID() && strcasecmp(mapping->action.c_str(), wanted) == 0)
            return mapping.get();
    return nullptr;
}

HxKeyMapper::KeyMapping_t* HxKeyMapper::Make(ClassDesc* target, const char* action, int32_t event, hxkey_t key)
{
    // Room is added 16 entries at a time. Growth moves only the owning pointers, not the mappings
    // themselves.
    if (mappings_.size() == mappings_.capacity())
        mappings_.reserve(mappings_.size() + 16);
    auto mapping = std::make_unique<KeyMapping_t>();
    mapping->target = target;
    mapping->action = action && *action ? action : nullptr;
    mapping->event = mapping->default_event = event;
    mapping->key = mapping->default_key = key;
    mapping->origin = CurrentOrigin();
    mappings_.push_back(std::move(mapping));
    return mappings_.back().get();
}

void HxKeyMapper::SetMapping(ClassDesc* target, const char* action, int32_t event, hxkey_t key)
{
    if (!target)
        return;
    if (KeyMapping_t* mapping = FindMapping(target, action)) {
        mapping->event = event;
        mapping->key = key;
        // The origin can only stay or become less trusted, so a trusted command that rebinds an
        // entry does not lend its own trust to an action somebody else set up.
        mapping->origin = HxLessTrusted(mapping->origin, CurrentOrigin());
        return;
    }
    Make(target, action, event, key);
}

void HxKeyMapper::SetDefaultMapping(ClassDesc* target, const char* action, int32_t event, hxkey_t key)
{
    if (!target)
        return;
    if (KeyMapping_t* mapping = FindMapping(target, action)) {
        // Only a later Reset brings this into effect: a mapping on key 65 given the default 66
        // goes on firing on 65 until then.
        mapping->default_event = event;
        mapping->default_key = key;
        mapping->origin = HxLessTrusted(mapping->origin, CurrentOrigin());
        return;
    }
    Make(target, action, event, key);
}

void HxKeyMapper::Reset()
{
    // The origin is left as it is, so returning to the defaults does not restore trust either.
    for (const auto& mapping : mappings_) {
        mapping->event = mapping->default_event;
        mapping->key = mapping->default_key;
    }
}

bool HxKeyMapper::OnInput(int32_t id, const void* data)
{
    if (id == HXMSG_TEXT)
        return data && HandleKeyMapperMessage(zephTypes::String(static_cast<const char*>(data)));
    const intptr_t code = HxEventCode(data);
    // The event's value is pointer-sized. One that does not survive narrowing is no key code, and
    // cut short it could match by chance: 0x100000041 in 32 bits is 0x41, the key "A".
    if (code == static_cast<hxkey_t>(code))
        HandleMappings(id, static_cast<hxkey_t>(code));
    return false;
}

void HxKeyMapper::HandleMappings(int32_t event, hxkey_t key)
{
    HxUser* user = GetUser();
    if (!user)
        return;
    // A fired action may remove this key mapper, stop the user or add
    // mappings: both stay alive, and the list is read afresh each step.
    const Hold self(this);
    const Hold holder(user);
    // An index is used because an action may add mappings and so reallocate the list, which would
    // break an iterator. The reference to the entry survives that. A mapping added on the same
    // event and key during the walk is reached, and fires, in this same walk.
    for (size_t i = 0; i < mappings_.size(); ++i) {
        const KeyMapping_t& mapping = *mappings_[i];
        if (mapping.event != event || mapping.key != key)
            continue;
        // Lives for one pass of the loop, so each action runs under its own mapping's origin and
        // not that of the one before.
        HxUser::OriginScope scope(*user, mapping.origin);
        if (mapping.target->GetID() == HxUser::_CD.GetID()) {
            user->OnInput(HXMSG_MAPPEDKEY, mapping.action.c_str());
        } else if (HxUserInputHandler* handler = user->FindHandler(mapping.target)) {
            // The action may make the handler remove itself while its OnInput is still running. A
            // target class for which the user has no handler is passed over.
            const Hold held(handler);
            handler->OnInput(HXMSG_MAPPEDKEY, mapping.action.c_str());
        }
    }
}

// The leading zero is decided first, then the length. So "0" gives 48, "065" and "0x41" both give
// 65, "A" gives 65, and "65" is refused, being a longer word that begins with neither a zero nor a
// button letter.
bool HxKeyMapper::ParseKey(const char* word, hxkey_t& key)
{
    if (!word || !*word)
        return false;
    if (word[0] == '0') {
        uint32_t value = 0;
        bool read = false;
        if (word[1] == 0) {
            value = '0';
            read = true;
        } else if (word[1] == 'x' || word[1] == 'X') {
            read = AllOf(word + 2, std::isxdigit) && WholeNumber(word + 2, 16, value);
        } else {
            // Base 10 despite the leading zero: "010" is key 10 here, while ParseEvent reads the
            // same word as octal 8.
            read = AllOf(word + 1, std::isdigit) && WholeNumber(word, 10, value);
        }
        if (!read || value > 0x7FFFFFFFu)
            return false;
        key = static_cast<hxkey_t>(value);
        return true;
    }
    if (word[1] == 0) {
        // Through signed char, bytes above 127 are negative on every platform, whatever the sign
        // of plain char, and are refused.
        const int code = static_cast<signed char>(word[0]);
        if (code < 0)
            return false;
        key = code;
        return true;
    }
    // Only the first letter is looked at. Single letters were taken above, so "L" is key 76 and
    // "Left" is button 1.
    switch (word[0]) {
    case 'l':
    case 'L':
        key = 1;
        return true;
    case 'r':
    case 'R':
        key = 2;
        return true;
    case 'm':
    case 'M':
        key = 4;
        return true;
    default:
        return false;
    }
}

bool HxKeyMapper::ParseEvent(const char* word, int32_t& event)
{
    if (!word || !*word)
        return false;
    uint32_t value = 0;
    // Zero falls through to the names, matches none and is refused. Ids above 0x7FFFFFFF become
    // negative here, and EventWord casts back to unsigned so that they are written as they were
    // read.
    if (WholeNumber(word, 0, value) && value != 0) {
        event = static_cast<int32_t>(value);
        return true;
    }
    const char* name = strncasecmp(word, "ON", 2) == 0 ? word + 2 : word;
    for (const EventName& known : kEventNames) {
        if (strcasecmp(name, known.name) == 0) {
            event = known.event;
            return true;
        }
    }
    return false;
}

std::string HxKeyMapper::KeyWord(hxkey_t key)
{
    switch (key) {
    case 1:
        return "Left";
    case 2:
        return "Right";
    case 4:
        return "Middle";
    default:
        break;
    }
    // What is written reads back through ParseKey: 48 becomes "0", 97 becomes "097". The space,
    // 32, has to be a number, "032", because commands are split at spaces.
    if (key >= 33 && key <= 126 && !(key >= 'a' && key <= 'z'))
        return std::string(1, static_cast<char>(key));
    return "0" + std::to_string(key);
}

std::string HxKeyMapper::EventWord(int32_t event)
{
    for (const EventName& known : kEventNames)
        if (known.event == event && std::strcmp(known.name, "DBLCLICK") != 0)
            return known.name;
    return std::to_string(static_cast<uint32_t>(event));
}

bool HxKeyMapper::HandleKeyMapperMessage(zephTypes::String text)
{
    // The prefix must match in case, unlike the command word after it. Text that fails here is
    // left for the rest of the chain.
    if (std::strncmp(text.c_str(), kPrefix, kPrefixLength) != 0)
        return false;
    std::vector<std::string> words;
    // Only spaces separate words, and runs of them count as one, so no word is ever empty. The
    // length test drops the empty piece after trailing spaces.
    for (const char* p = text.c_str() + kPrefixLength; *p;) {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p && *p != ' ')
            ++p;
        if (p > start)
            words.emplace_back(start, p);
    }
    if (words.empty()) {
        Debug("KEYMAPPER: no command given (RESET, LIST, DEFAULT or SET)");
        return true;
    }
    const std::string& command = words[0];
    const HxOrigin origin = CurrentOrigin();
    if (strcasecmp(command.c_str(), "LIST") == 0) {
        for (size_t i = 0; i < mappings_.size(); ++i) {
            const KeyMapping_t& mapping = *mappings_[i];
            const std::string line = "KEYMAPPER MAP " + std::string(mapping.target->GetNameText()) + " " +
                                     mapping.action.c_str() + " " + EventWord(mapping.event) + " " +
                                     KeyWord(mapping.key);
            NotifyFrontEnd(line.c_str());
        }
    } else if (strcasecmp(command.c_str(), "RESET") == 0) {
        // A refused command still counts as handled. LIST changes nothing and asks for no
        // permission.
        if (hxcommands::Permits(origin, "KEYMAPPER RESET", HxOrigin::Page))
            Reset();
    } else if (strcasecmp(command.c_str(), "DEFAULT") == 0) {
        if (hxcommands::Permits(origin, "KEYMAPPER DEFAULT", HxOrigin::Page))
            Assign(words, true);
    } else if (strcasecmp(command.c_str(), "SET") == 0) {
        if (hxcommands::Permits(origin, "KEYMAPPER SET", HxOrigin::Page))
            Assign(words, false);
    } else {
        Debug("KEYMAPPER: unknown command " + command + " (RESET, LIST, DEFAULT or SET)");
    }
    return true;
}

void HxKeyMapper::Assign(const std::vector<std::string>& words, bool as_default)
{
    // The caller has made sure there is at least the command word. The rest are class, action,
    // event and key, and words after the fifth are ignored. All are checked before anything is
    // changed, so a bad line leaves the mappings as they were.
    const std::string& command = words[0];
    if (words.size() < 5) {
        Debug("KEYMAPPER " + command + ": needs a class, an action, an event and a key");
        return;
    }
    hxkey_t key = 0;
    if (!ParseKey(words[4].c_str(), key)) {
        Debug("KEYMAPPER " + command + ": not a key: " + words[4]);
        return;
    }
    int32_t event = 0;
    if (!ParseEvent(words[3].c_str(), event)) {
        Debug("KEYMAPPER " + command + ": not an event: " + words[3]);
        return;
    }
    ClassDesc* target = hxcommands::FindClass(words[1].c_str(), CurrentOrigin());
    if (!target) {
        Debug("KEYMAPPER " + command + ": no class " + words[1]);
        return;
    }
    if (as_default)
        SetDefaultMapping(target, words[2].c_str(), event, key);
    else
        SetMapping(target, words[2].c_str(), event, key);
}
