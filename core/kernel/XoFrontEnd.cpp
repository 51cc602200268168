/*
 * Turns the codes broadcast by the front-end service into calls of virtual handlers. The base
 * handlers do nothing, so a subclass overrides just those it has a use for, as the console version
 * does to print. An object joins the service's list through DoRegisterWithService; from then on
 * the service's Notify reaches its OnNotify, until DoUnregisterWithService or the stop of the
 * service takes it off the list.
 */
#include "core/kernel/XoFrontEnd.h"

#include <cstdio>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephApplication.h"
#include "core/kernel/ZephErrors.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoFrontEnd, XoLogged, "Abstract front-end", "zeph")
ZEPH_IMPLEMENT_CLASS(XoConsoleFrontEnd, XoFrontEnd, "Basic Console-Frontend", "zeph")

void XoFrontEnd::OnNotify(XoBasic*, int32_t code, const void* data)
{
    // Only a cast, nothing is read here, so it does no harm for codes whose data is not text.
    const char* text = static_cast<const char*>(data);
    switch (code) {
    case ZEPH_NOTIFY_COMMAND:
        Command(text);
        break;
    case ZEPH_NOTIFY_INIT_PROGRESS:
        InitProgress(text);
        break;
    case ZEPH_NOTIFY_SET_PROGRESS:
        // The number is the pointer's own value, not something it points to: 42 percent arrives as
        // address 42 and must never be dereferenced.
        SetProgress(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
        break;
    case ZEPH_NOTIFY_END_PROGRESS:
        EndProgress(0);
        break;
    case ZEPH_NOTIFY_ADD_WATCH:
        AddWatch(static_cast<DProperty*>(const_cast<void*>(data)));
        break;
    case ZEPH_NOTIFY_REMOVE_WATCH:
        RemoveWatch(static_cast<DProperty*>(const_cast<void*>(data)));
        break;
    case ZEPH_NOTIFY_DEBUG_STRING:
        DebugString(text);
        break;
    case ZEPH_NOTIFY_ERROR_MESSAGE:
        ErrorManagerMessage(static_cast<const errorstruct_t*>(data));
        break;
    case ZEPH_NOTIFY_FILE_OPEN:
        FileManagerOpen(text);
        break;
    default:
        break;
    }
}

void XoFrontEnd::Command(const char*) {}
void XoFrontEnd::ErrorManagerMessage(const errorstruct_t*) {}
void XoFrontEnd::FileManagerOpen(const char*) {}
// OnNotify drops this result, so a sender of the notification never sees it.
int32_t XoFrontEnd::InitProgress(const char*) { return 0; }
void XoFrontEnd::SetProgress(int32_t) {}
void XoFrontEnd::EndProgress(int32_t) {}
void XoFrontEnd::AddWatch(DProperty*) {}
void XoFrontEnd::RemoveWatch(DProperty*) {}
void XoFrontEnd::DebugString(const char*) {}

void XoFrontEnd::QuitApp(int32_t code) { zeph_Quit(code); }

bool XoFrontEnd::DoRegisterWithService()
{
    // Held for this call only: the service keeps the front end, not the
    // other way round.
    StrongPtr<XoFrontEndManager> service = zeph_cast<XoFrontEndManager>(zeph_GetService(&XoFrontEndManager::_CD));
    if (!service)
        return false;
    // The service takes its own reference and ignores a front end it already lists.
    service->AddFrontEnd(this);
    return true;
}

bool XoFrontEnd::DoUnregisterWithService()
{
    // Only a running service can list this front end; finding it (rather
    // than getting it) keeps a front end that outlives the core's stop from
    // starting every service again on its way out.
    StrongPtr<XoFrontEndManager> service = zeph_cast<XoFrontEndManager>(zeph_FindService(&XoFrontEndManager::_CD));
    if (service)
        service->RemoveFrontEnd(this);
    // Without a running service there is no list to leave, so that counts as success too.
    return true;
}

XoConsoleFrontEnd::XoConsoleFrontEnd()
{
    if (!IsRegistered())
        RegisterWithService();
}

XoConsoleFrontEnd::~XoConsoleFrontEnd() = default;

void XoConsoleFrontEnd::ErrorManagerMessage(const errorstruct_t* record)
{
    if (!record)
        return;
    const char* kind = zeph::zeph_ErrorKindWord(record->code);
    // A code without a kind word gets "Message". The line stays open here, and each branch below
    // ends it with the source, if known, and a newline.
    std::printf("%s: %s", kind ? kind : "Message", record->text);
    if (XoAggregated* source = record->source) {
        if (XoNamed* named = zeph_cast<XoNamed>(source)) {
            std::printf(" (%s)\n", named->GetName());
        } else {
            // String keeps at most 255 characters.
            zephTypes::String desc = source->GetCD() ? source->GetCD()->GetDesc() : zephTypes::String();
            std::printf(" [%s]\n", desc.c_str());
        }
    } else if (record->source_id != 0) {
        // Stays empty when no class manager is available, which prints " []".
        zephTypes::String name;
        if (XoClassManager* classes = class_manager_.get())
            name = classes->GetClassName(record->source_id);
        std::printf(" [%s]\n", name.c_str());
    } else {
        std::printf("\n");
    }
}

// The carriage return lets the next value overwrite this one: 7 prints as "   7%", 100 as " 100%",
// both equally wide.
void XoConsoleFrontEnd::SetProgress(int32_t percent) { std::printf("%4d%%\r", static_cast<int>(percent)); }

// puts adds the newline and must not get null, so null prints an empty line.
void XoConsoleFrontEnd::DebugString(const char* text) { std::puts(text ? text : ""); }
