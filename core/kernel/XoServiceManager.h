// The service manager: the one registry of running services. It finds the
// running instance of a service interface, or creates, registers and starts
// one (preferring the implementations named in "PreferredServices"), and
// stops every service when the core stops, the class manager last.
#pragma once

#include <cstdint>

#include "core/kernel/XoManager.h"

ZEPH_CLASS_DESC(XoServiceManager)

class ZEPH_EXPORT XoServiceManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoServiceManager)

    // Get or create, and start (the service is returned even when its
    // start failed).
    virtual XoManager* GetService(uint32_t class_id) = 0;
    virtual XoManager* GetService(ClassDesc* cd) = 0;
    virtual XoManager* GetService(const char* class_name) = 0;
    // Only an existing, started service; never creates one.
    virtual XoManager* FindService(uint32_t class_id) = 0;
    virtual XoManager* FindService(ClassDesc* cd) = 0;
    virtual XoManager* FindService(const char* class_name) = 0;
    virtual int32_t GetServiceCount() = 0;
    // Null for an index outside the list.
    virtual XoManager* GetServiceNo(int32_t index) = 0;
    // Chooses the class of the class manager: a concrete class derived from
    // XoClassManager, else false and nothing changes.
    virtual bool SetClassManagerClass(ClassDesc* cd) = 0;
};
