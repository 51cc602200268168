// Front ends show the toolkit's messages to a person. They register with the
// front-end service, which hands every notification (sender, code, data) to
// all of them; XoFrontEnd maps the core's codes to its handlers, and
// XoConsoleFrontEnd prints the error log and progress to standard output.
#pragma once

#include <cstdint>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoClassManager.h"
#include "core/object/XoLogged.h"

class DProperty;
struct errorstruct_t;

// Notification codes of the core (the data goes to the handler as it is).
inline constexpr int32_t ZEPH_NOTIFY_COMMAND = static_cast<int32_t>(0xFE300000u);        // text
inline constexpr int32_t ZEPH_NOTIFY_INIT_PROGRESS = static_cast<int32_t>(0xFE300001u);  // title text
inline constexpr int32_t ZEPH_NOTIFY_SET_PROGRESS = static_cast<int32_t>(0xFE300002u);   // percent in the pointer
inline constexpr int32_t ZEPH_NOTIFY_END_PROGRESS = static_cast<int32_t>(0xFE300003u);   // none
inline constexpr int32_t ZEPH_NOTIFY_RESERVED = static_cast<int32_t>(0xFE300004u);       // ignored
inline constexpr int32_t ZEPH_NOTIFY_ADD_WATCH = static_cast<int32_t>(0xFE300005u);      // DProperty*
inline constexpr int32_t ZEPH_NOTIFY_REMOVE_WATCH = static_cast<int32_t>(0xFE300006u);   // DProperty*
inline constexpr int32_t ZEPH_NOTIFY_DEBUG_STRING = static_cast<int32_t>(0xFE300007u);   // text
inline constexpr int32_t ZEPH_NOTIFY_ERROR_MESSAGE = static_cast<int32_t>(0xFE310001u);  // errorstruct_t*
inline constexpr int32_t ZEPH_NOTIFY_FILE_OPEN = static_cast<int32_t>(0xFE310002u);      // file name

ZEPH_CLASS_DESC(XoFrontEnd)

class ZEPH_EXPORT XoFrontEnd : public XoLogged {
    ZEPH_DECLARE_CLASS(XoFrontEnd)

    XoFrontEnd() = default;

    // Maps the core's codes to the handlers below and ignores the rest.
    // Front ends of other modules handle their own codes first and pass
    // the others on to this one.
    virtual void OnNotify(XoBasic* sender, int32_t code, const void* data);

protected:
    virtual void Command(const char* text);
    virtual void ErrorManagerMessage(const errorstruct_t* record);
    virtual void FileManagerOpen(const char* file);
    virtual int32_t InitProgress(const char* title);
    virtual void SetProgress(int32_t percent);
    virtual void EndProgress(int32_t code);
    virtual void AddWatch(DProperty* property);
    virtual void RemoveWatch(DProperty* property);
    virtual void DebugString(const char* text);

    // Ends the application with the code (zeph_Quit).
    void QuitApp(int32_t code);

    bool DoRegisterWithService() override;
    bool DoUnregisterWithService() override;
};

ZEPH_CLASS_DESC(XoConsoleFrontEnd)

// Prints the error log, progress and debug lines to standard output. It
// registers itself on construction; the front-end service then owns it.
class ZEPH_EXPORT XoConsoleFrontEnd : public XoFrontEnd {
    ZEPH_DECLARE_CLASS(XoConsoleFrontEnd)

    XoConsoleFrontEnd();
    ~XoConsoleFrontEnd() override;

protected:
    void ErrorManagerMessage(const errorstruct_t* record) override;
    void SetProgress(int32_t percent) override;
    void DebugString(const char* text) override;

private:
    // Names the source class of records without a source object.
    ServicePtr<XoClassManager> class_manager_;
};
