// The default render-state service: the named render states that scene nodes
// share, and the "DefaultRenderState" whose properties start every render.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/kernel/XoRenderServices.h"
#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoRenderState.h"

ZEPH_CLASS_DESC(DefRenderStateManager)

class ZEPH_EXPORT DefRenderStateManager : public XoRenderStateManager {
    ZEPH_DECLARE_CLASS(DefRenderStateManager)

    DefRenderStateManager() = default;
    ~DefRenderStateManager() override;

    void RegisterRenderState(XoRenderState* state) override;
    void UnregisterRenderState(XoRenderState* state) override;
    void RemoveRenderStates() override;
    // No reference is taken for the caller.
    XoRenderState* CreateRenderState(const char* name, bool* existed) override;
    XoRenderState* FindRenderState(const char* name) override;
    XoRenderState* GetDefaultRenderState() override { return default_; }
    int32_t GetRenderStateCount() override;
    XoRenderState* GetRenderStateNo(int32_t index) override;

protected:
    bool DoStart() override;
    bool DoStop(bool force) override;

private:
    StrongPtr<XoRenderState> default_;
    std::recursive_mutex lock_;
    // Weak: a state leaves the list by itself when it is deleted.
    SafeArray<XoRenderState> states_;
};
