// The front-end service: the list of registered front ends and the
// broadcast of notifications to them, in registration order.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/kernel/XoManager.h"
#include "core/types/Array.h"

class XoFrontEnd;

ZEPH_CLASS_DESC(XoFrontEndManager)

class ZEPH_EXPORT XoFrontEndManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoFrontEndManager)

    // Every registered front end's OnNotify with the same three values.
    virtual void Notify(XoBasic* sender, int32_t code, const void* data) = 0;
    // Registers a front end once, taking a reference.
    virtual void AddFrontEnd(XoFrontEnd* front_end) = 0;
    // Unregisters it and drops the reference (which may delete it).
    virtual void RemoveFrontEnd(XoFrontEnd* front_end) = 0;
    // The registered front ends, in registration order (a front end that
    // silences another, as the framework's console does the core's, finds
    // it here). None by default.
    virtual int32_t GetFrontEndCount() { return 0; }
    virtual XoFrontEnd* GetFrontEndNo(int32_t /*index*/) { return nullptr; }
};

ZEPH_CLASS_DESC(DefFrontEndManager)

class ZEPH_EXPORT DefFrontEndManager : public XoFrontEndManager {
    ZEPH_DECLARE_CLASS(DefFrontEndManager)

    DefFrontEndManager();
    ~DefFrontEndManager() override;

    void Notify(XoBasic* sender, int32_t code, const void* data) override;
    void AddFrontEnd(XoFrontEnd* front_end) override;
    void RemoveFrontEnd(XoFrontEnd* front_end) override;
    int32_t GetFrontEndCount() override;
    XoFrontEnd* GetFrontEndNo(int32_t index) override;

protected:
    // Releases every front end.
    bool DoStop(bool force) override;

private:
    // One reference per front end.
    zephTypes::ArrayPtr<XoFrontEnd> front_ends_{16};
    std::recursive_mutex lock_;
};
