#include "core/kernel/XoFrontEndManager.h"

#include "core/kernel/XoFrontEnd.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoFrontEndManager, XoManager, "Frontend manager", "zeph Managers")
ZEPH_IMPLEMENT_CLASS(DefFrontEndManager, XoFrontEndManager, "Frontend manager", "")

DefFrontEndManager::DefFrontEndManager() = default;

DefFrontEndManager::~DefFrontEndManager()
{
    // Normally emptied by the stop; a manager deleted without one still
    // releases what it holds.
    while (front_ends_.Count() > 0) {
        XoFrontEnd* last = front_ends_[front_ends_.Count() - 1];
        front_ends_.RemoveAt(front_ends_.Count() - 1);
        last->RemoveRef();
    }
}

void DefFrontEndManager::Notify(XoBasic* sender, int32_t code, const void* data)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // By index and re-checked each time: a handler may add or remove front
    // ends (itself included) on this thread. The reference taken around the
    // call keeps a front end that removes itself alive until it returns.
    for (int32_t i = 0; i < front_ends_.Count(); ++i) {
        XoFrontEnd* front_end = front_ends_[i];
        front_end->AddRef();
        front_end->OnNotify(sender, code, data);
        front_end->RemoveRef();
    }
}

void DefFrontEndManager::AddFrontEnd(XoFrontEnd* front_end)
{
    if (!front_end)
        return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (front_ends_.Find(front_end) >= 0)
        return;
    front_ends_.Add(front_end);
    front_end->AddRef();
}

void DefFrontEndManager::RemoveFrontEnd(XoFrontEnd* front_end)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int32_t i = front_ends_.Find(front_end);
    if (i < 0)
        return;
    front_ends_.RemoveAt(i);
    front_end->RemoveRef();
}

int32_t DefFrontEndManager::GetFrontEndCount()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return front_ends_.Count();
}

XoFrontEnd* DefFrontEndManager::GetFrontEndNo(int32_t index)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return index >= 0 && index < front_ends_.Count() ? front_ends_[index] : nullptr;
}

bool DefFrontEndManager::DoStop(bool)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    while (front_ends_.Count() > 0)
        RemoveFrontEnd(front_ends_[0]);
    return NoError();
}
