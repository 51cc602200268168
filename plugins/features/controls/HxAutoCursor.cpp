/*
 * Each frame this turns what the user's mouse has picked into a hand or default cursor message for
 * the front ends. OnFrame asks HasSelectTrigger about the picked entity, which walks up the
 * parents and reads their custom properties through TriggerText; a PICKZONE property counts on the
 * picked entity alone. hand_ holds the last state sent, so a message goes out only when the answer
 * flips.
 */
#include "plugins/features/controls/HxAutoCursor.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "core/object/DProperty.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxTriggers.h"

HXFEATURES_IMPLEMENT_CLASS(HxAutoCursor, HxUserInputHandler, "Skylume Auto Cursor", "HxFeatures", CR_Kest)

namespace {

constexpr std::string_view kTriggerWord = "HxTrigger";

// The trigger text of a custom property "HxTrigger<digit>=text" (the value)
// or "HxTrigger text" (the rest of the name), without leading blanks and
// control characters; false for other properties.
bool TriggerText(const DProperty* property, std::string_view& text)
{
    const char* raw = property ? property->_Name() : nullptr;
    if (!raw || property->GetType() != PT_CUSTOM || strncmp(raw, kTriggerWord.data(), kTriggerWord.size()) != 0)
        return false;
    // A numbered property such as "HxTrigger1= select" yields "select" from behind the equals
    // sign; the unnumbered form ends in front of it. The name is read up to 1024 characters, a
    // numbered value up to 255.
    text = std::string_view(raw, strnlen(raw, 1024));
    const size_t equals = text.find('=');
    if (isdigit(static_cast<unsigned char>(raw[kTriggerWord.size()])))
        text = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1).substr(0, 255);
    else
        text = text.substr(kTriggerWord.size(), equals == std::string_view::npos ? std::string_view::npos
                                                                                : equals - kTriggerWord.size());
    while (!text.empty() && text.front() >= 1 && text.front() <= 32)
        text.remove_prefix(1);
    return true;
}

} // namespace

bool HxAutoCursor::HasSelectTrigger(XoEntity* entity)
{
    for (XoEntity* e = entity; e; e = e->GetParent()) {
        for (int32_t i = 0; i < e->GetPropertyCount(); ++i) {
            std::string_view text;
            if (TriggerText(e->GetPropertyNo(i), text) && text.substr(0, 6) == "select")
                return true;
        }
        // Without this hint the entity keeps its events, so a trigger further up would not react
        // and must not count.
        if (!(e->GetHints() & HxTriggers::HINT_PASS_ON))
            return false;
    }
    return false;
}

void HxAutoCursor::OnFrame(float)
{
    HxUser* user = GetUser();
    if (!user)
        return;
    XoEntity* picked = user->GetPick();
    const bool hand = picked && (HasSelectTrigger(picked) || picked->GetPropertyByName("PICKZONE"));
    if (hand == hand_)
        return;
    hand_ = hand;
    NotifyFrontEnd(hand ? "CURSOR HAND" : "CURSOR DEFAULT");
}
