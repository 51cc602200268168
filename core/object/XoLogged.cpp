/*
 * Keeps an object's last error word and text and passes reports on to the kernel's error log.
 * Errors and warnings are stored first and then logged; plain messages are logged without touching
 * the stored state. The verbose level holds back warnings and messages, but not errors.
 */
#include "core/object/XoLogged.h"

#include "core/kernel/ZephErrors.h"

ZEPH_IMPLEMENT_CLASS(XoLogged, XoNamed, "Logging of error-messages", "")

namespace {

int32_t WithLevel(int32_t word, int32_t level)
{
    // The level has four bits. Unclamped, level 16 would turn 0x20000001 into 0x30000001, another
    // kind of word.
    if (level < 0)
        level = 0;
    if (level > 15)
        level = 15;
    return static_cast<int32_t>(static_cast<uint32_t>(word) | (static_cast<uint32_t>(level) << 24));
}

} // namespace

void XoLogged::DoAddProperties()
{
    XoNamed::DoAddProperties();
    AddPropertyRO("LastErrorMsg")->_Set(static_cast<const zephTypes::DynString&>(last_msg_));
    AddPropertyRO("LastErrorCode")->_SetDWord(static_cast<const int32_t&>(last_code_));
    AddPropertyReg("VerboseLevel")->_Set(verbose_);
}

zephTypes::String XoLogged::TranslateErrorCode(int32_t) const { return {}; }

bool XoLogged::ErrorCode(int32_t code, const char* message)
{
    last_code_ = code;
    zephTypes::String text = TranslateErrorCode(code);
    last_msg_ = text.c_str();
    zeph::zeph_ErrorCode(code, this, message);
    return code >= 0;
}

bool XoLogged::ErrorMsg(const char* message)
{
    last_code_ = ZEPH_ERROR_WORD;
    last_msg_ = message;
    zeph::zeph_ErrorCode(ZEPH_ERROR_WORD, this, message);
    return false;
}

bool XoLogged::WarningMsg(const char* message, int32_t level)
{
    const int32_t word = WithLevel(ZEPH_OBJECT_WARNING_WORD, level);
    last_code_ = word;
    last_msg_ = message;
    // Only the log entry depends on the level: with verbose_ at 0, a level 2 warning is still
    // stored, as 0x22000001.
    if (level <= verbose_)
        zeph::zeph_ErrorCode(word, this, message);
    return true;
}

bool XoLogged::InfoMsg(const char* message, int32_t level)
{
    if (level <= verbose_)
        zeph::zeph_ErrorCode(WithLevel(ZEPH_INFO_WORD, level), this, message);
    return true;
}
