// Objects that can fail: they keep their last error word and message and
// report errors, warnings and messages to the error log.
//
// Error word: bits 31-28 the kind (1 message, 2 warning, 9 WARNING, 0xA
// ERROR, 0xB FATAL, 0xC INTERNAL; negative words are errors), bits 27-24 the
// verbose level needed to show it, bits 23-0 the message number.
#pragma once

#include <cstdint>

#include "core/object/XoNamed.h"

inline constexpr int32_t ZEPH_INFO_WORD = 0x10000001;
inline constexpr int32_t ZEPH_OBJECT_WARNING_WORD = 0x20000001;
inline constexpr int32_t ZEPH_WARNING_WORD = static_cast<int32_t>(0x90000001u);
inline constexpr int32_t ZEPH_ERROR_WORD = static_cast<int32_t>(0xA0000001u);

ZEPH_CLASS_DESC(XoLogged)

class ZEPH_EXPORT XoLogged : public XoNamed {
    ZEPH_DECLARE_CLASS(XoLogged)

    XoLogged() = default;
    explicit XoLogged(const char* name) : XoNamed(name) {}
    XoLogged(const XoLogged& other) : XoNamed(other) {}
    XoLogged& operator=(const XoLogged& other)
    {
        XoNamed::operator=(other);
        return *this;
    }

    virtual zephTypes::String TranslateErrorCode(int32_t code) const;

    bool HasError() const { return last_code_ < 0; }
    int32_t LastErrorCode() const { return last_code_; }
    const char* LastErrorMsg() const { return last_msg_.get(); }
    int32_t GetVerboseLevel() const { return verbose_; }
    void SetVerboseLevel(int32_t level) { verbose_ = level; }
    int32_t ChangeVerbose(int32_t delta) { return verbose_ += delta; }

protected:
    void DoAddProperties() override;

    bool ErrorCode(int32_t code, const char* message = nullptr);
    bool ErrorMsg(const char* message);
    bool WarningMsg(const char* message, int32_t level = 0);
    bool InfoMsg(const char* message, int32_t level = 0);
    bool NoError()
    {
        last_code_ = 0;
        return true;
    }
    // Records a word and message without logging them.
    void SetLastError(int32_t code, const char* message)
    {
        last_code_ = code;
        last_msg_ = message;
    }

private:
    zephTypes::DynString last_msg_;
    int32_t last_code_ = 0;
    int32_t verbose_ = 0;
};
