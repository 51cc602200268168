/*
 * Keeps a lock-guarded list of shared render states that are looked up by name, and one default
 * state that lasts from start to stop. The list holds its states weakly while default_ holds a
 * reference, so the default survives a clearing of the list until DoStop lets it go. Methods call
 * each other with the lock held, which is why the mutex is recursive.
 */
#include "core/render/DefRenderStateManager.h"

#include <strings.h>

ZEPH_IMPLEMENT_CLASS(DefRenderStateManager, XoRenderStateManager, "RenderState manager", "zeph DefMgr")

namespace {
// Names compared without regard to case; a missing name counts as empty.
bool SameName(const char* a, const char* b) { return strcasecmp(a ? a : "", b ? b : "") == 0; }
} // namespace

DefRenderStateManager::~DefRenderStateManager() = default;

bool DefRenderStateManager::DoStart()
{
    default_ = new XoRenderState;
    default_->SetName("DefaultRenderState");
    RegisterRenderState(default_);
    return NoError();
}

bool DefRenderStateManager::DoStop(bool)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    RemoveRenderStates();
    // RemoveRenderStates puts the default state back, so the list is emptied once more before
    // default_ gives up its reference.
    states_.SetCount(0);
    default_ = nullptr;
    return NoError();
}

void DefRenderStateManager::RegisterRenderState(XoRenderState* state)
{
    if (!state)
        return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (states_.Find(state) < 0)
        states_.Add(state);
}

void DefRenderStateManager::UnregisterRenderState(XoRenderState* state)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    states_.Remove(state);
}

void DefRenderStateManager::RemoveRenderStates()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Taken out first so that the loop, which runs until the list is empty, does not unregister
    // the default state.
    UnregisterRenderState(default_);
    while (states_.Count() > 0) {
        // Held across its unregistration, which may call back here; a state
        // that nobody else holds goes with this reference.
        StrongPtr<XoRenderState> state = states_[0];
        if (state->IsRegistered())
            state->UnregisterWithService();
        // A state not registered with the service would otherwise stay at index 0 and keep the
        // loop from ending.
        UnregisterRenderState(state);
    }
    RegisterRenderState(default_);
}

XoRenderState* DefRenderStateManager::CreateRenderState(const char* name, bool* existed)
{
    // With "Glass" listed, a request for "GLASS" returns that state; a null or empty name returns
    // the first listed nameless one, if there is one.
    if (XoRenderState* found = FindRenderState(name)) {
        if (existed)
            *existed = true;
        return found;
    }
    auto* state = new XoRenderState;
    if (name && *name)
        state->SetName(name);
    if (!state->IsRegistered())
        state->RegisterWithService();
    if (existed)
        *existed = false;
    return state;
}

XoRenderState* DefRenderStateManager::FindRenderState(const char* name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (int32_t i = 0; i < states_.Count(); ++i)
        if (SameName(states_[i]->GetOwnName(), name))
            return states_[i];
    return nullptr;
}

int32_t DefRenderStateManager::GetRenderStateCount()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return states_.Count();
}

XoRenderState* DefRenderStateManager::GetRenderStateNo(int32_t index)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return states_.GetNo(index);
}
