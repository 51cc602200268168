// The default service manager. The core creates it directly (never through
// the class manager) on the first service request; it registers itself and
// creates the class manager at the first lookup that needs a descriptor.
#pragma once

#include <cstdint>

#include "core/kernel/XoServiceManager.h"
#include "core/object/StrongPtr.h"
#include "core/types/HashMap.h"
#include "core/types/Random.h"
#include "core/types/String.h"

class XoClassManager;

ZEPH_CLASS_DESC(DefServiceManager)

class ZEPH_EXPORT DefServiceManager : public XoServiceManager {
    ZEPH_DECLARE_CLASS(DefServiceManager)

    DefServiceManager();
    ~DefServiceManager() override;

    XoManager* GetService(uint32_t class_id) override;
    XoManager* GetService(ClassDesc* cd) override;
    XoManager* GetService(const char* class_name) override;
    XoManager* FindService(uint32_t class_id) override;
    XoManager* FindService(ClassDesc* cd) override;
    XoManager* FindService(const char* class_name) override;
    int32_t GetServiceCount() override;
    XoManager* GetServiceNo(int32_t index) override;
    bool SetClassManagerClass(ClassDesc* cd) override;

protected:
    void DoAddProperties() override;
    bool DoStart() override;
    bool DoStop(bool force) override;

private:
    bool IsService(const ClassDesc* cd) const;
    XoManager* Lookup(uint32_t class_id) const;
    bool EnsureClassManager();
    void Register(XoManager* service);
    void EnterIds(XoManager* service);
    void RemoveIds(XoManager* service);
    void Withdraw(XoManager* service);
    XoManager* CreateService(ClassDesc* cd);
    bool IsRunning(const XoManager* service) const;
    int32_t CountRunning() const;

    ClassDesc* class_manager_class_ = nullptr;
    uint32_t stop_id_ = 0;
    zephTypes::String preferred_services_;
    bool stopping_ = false;
    StrongPtr<XoClassManager> class_manager_;
    zephTypes::HashMap<XoManager*> id_map_;
    // Each entry holds one reference; managed by hand because the stop
    // procedure takes entries out before it releases them.
    zephTypes::ArrayPtr<XoManager> services_{16};
    zephTypes::DRandom random_;
};
