/*
 * Hands over the collected event lines, and turns puppets and error-manager records into the text
 * those lines carry.
 */
#include "framework/testing/RecordingFrontEnd.h"

#include <utility>

#include "core/kernel/XoErrorManager.h"
#include "framework/avatar/HxPuppet.h"

ZEPH_IMPLEMENT_CLASS(RecordingFrontEnd, HxFrontEnd, "Recording front end", "HxCore Test")

std::vector<std::string> RecordingFrontEnd::TakeLines() { return std::exchange(lines_, {}); }

std::string RecordingFrontEnd::Name(HxPuppet* puppet)
{
    if (!puppet)
        return "null";
    return *puppet->GetName() ? puppet->GetName() : "(unnamed)";
}

void RecordingFrontEnd::ErrorManagerMessage(const errorstruct_t* record)
{
    if (!record)
        return;
    const char* kind = nullptr;
    // The top four bits of the code choose the prefix: 0xA0000001 shifts down to 0xA, an ERROR.
    // The cast makes the shift unsigned, so codes with the high bit set still match; other kinds
    // leave no line.
    switch (static_cast<uint32_t>(record->code) >> 28) {
    case 0x2:
        kind = "Warning: ";
        break;
    case 0x9:
        kind = "WARNING: ";
        break;
    case 0xA:
        kind = "ERROR: ";
        break;
    case 0xB:
        kind = "FATAL: ";
        break;
    case 0xC:
        kind = "INTERNAL: ";
        break;
    default:
        return;
    }
    Write(std::string(kind) + record->text);
}
