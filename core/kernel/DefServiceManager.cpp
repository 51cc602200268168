#include "core/kernel/DefServiceManager.h"

#include <cstring>
#include <utility>

#include "core/kernel/XoClassManager.h"

ZEPH_IMPLEMENT_CLASS(DefServiceManager, XoServiceManager, "Service manager", "zeph DefMgr")

namespace {
// Bounds of the random stop phase.
constexpr int32_t kMaxPicks = 999;
constexpr int32_t kMaxPicksWithoutProgress = 10;
} // namespace

DefServiceManager::DefServiceManager() = default;

DefServiceManager::~DefServiceManager()
{
    // Normally empty: the stop procedure releases every entry.
    while (services_.Count() > 0) {
        XoManager* s = services_[services_.Count() - 1];
        services_.SetCount(services_.Count() - 1);
        if (s && s != this)
            s->RemoveRef();
    }
}

void DefServiceManager::DoAddProperties()
{
    XoServiceManager::DoAddProperties();
    AddPropertyReg("PreferredServices")->_Set(preferred_services_);
}

bool DefServiceManager::DoStart()
{
    stop_id_ = XoManager::_ID;
    stopping_ = false;
    Register(this);
    return true;
}

// --- the registry ---------------------------------------------------------

bool DefServiceManager::IsService(const ClassDesc* cd) const
{
    // The base of all services is no service interface itself: a service of
    // it could never be entered in the map, so each request would make
    // another.
    return cd && stop_id_ != 0 && cd->GetID() != stop_id_ && cd->IsKindOfID(stop_id_);
}

XoManager* DefServiceManager::Lookup(uint32_t class_id) const { return id_map_.Find(class_id); }

void DefServiceManager::EnterIds(XoManager* service)
{
    for (ClassDesc* cd = service->GetCD(); cd && cd->GetID() != stop_id_; cd = cd->GetInheritedCD())
        id_map_.Insert(cd->GetID(), service);
}

void DefServiceManager::RemoveIds(XoManager* service)
{
    for (ClassDesc* cd = service->GetCD(); cd && cd->GetID() != stop_id_; cd = cd->GetInheritedCD())
        if (id_map_.Find(cd->GetID()) == service)
            id_map_.Remove(cd->GetID());
}

void DefServiceManager::Register(XoManager* service)
{
    service->AddRef();
    services_.Add(service);
    EnterIds(service);
    const zephTypes::String desc = service->GetCD()->GetDesc();
    service->SetName(desc.IsEmpty() ? nullptr : desc.c_str());
    service->ReadProperties();
}

void DefServiceManager::Withdraw(XoManager* service)
{
    RemoveIds(service);
    const int32_t index = services_.Find(service);
    if (index < 0)
        return;
    services_.RemoveAt(index);
    // Not stopped first: when this was its last reference, its deletion
    // stops it with force.
    service->RemoveRef();
}

bool DefServiceManager::EnsureClassManager()
{
    if (class_manager_)
        return true;
    if (!class_manager_class_)
        return false;
    auto* manager = zeph_create<XoClassManager>(class_manager_class_);
    if (!manager)
        return false;
    class_manager_ = manager;
    Register(manager);
    return manager->Start();
}

// --- lookups --------------------------------------------------------------

XoManager* DefServiceManager::GetService(ClassDesc* cd)
{
    if (!cd)
        return nullptr;
    if (XoManager* service = Lookup(cd->GetID())) {
        if (!service->IsStarted())
            service->Start();
        return service;
    }
    return CreateService(cd);
}

XoManager* DefServiceManager::GetService(uint32_t class_id)
{
    if (XoManager* service = Lookup(class_id)) {
        if (!service->IsStarted())
            service->Start();
        return service;
    }
    if (!EnsureClassManager())
        return nullptr;
    ClassDesc* cd = class_manager_->FindClassDesc(class_id);
    return cd ? CreateService(cd) : nullptr;
}

XoManager* DefServiceManager::GetService(const char* class_name)
{
    if (!EnsureClassManager())
        return nullptr;
    ClassDesc* cd = class_manager_->FindClassDescByNameIC(class_name);
    return cd ? GetService(cd) : nullptr;
}

XoManager* DefServiceManager::FindService(uint32_t class_id)
{
    XoManager* service = Lookup(class_id);
    return service && service->IsStarted() ? service : nullptr;
}

XoManager* DefServiceManager::FindService(ClassDesc* cd) { return cd ? FindService(cd->GetID()) : nullptr; }

XoManager* DefServiceManager::FindService(const char* class_name)
{
    if (!EnsureClassManager())
        return nullptr;
    ClassDesc* cd = class_manager_->FindClassDescByNameIC(class_name);
    return cd ? FindService(cd) : nullptr;
}

int32_t DefServiceManager::GetServiceCount() { return services_.Count(); }

XoManager* DefServiceManager::GetServiceNo(int32_t index) { return services_.GetNo(index); }

bool DefServiceManager::SetClassManagerClass(ClassDesc* cd)
{
    if (!cd || cd->IsAbstract() || !cd->IsKindOf(&XoClassManager::_CD))
        return false;
    class_manager_class_ = cd;
    return true;
}

// --- creation -------------------------------------------------------------

XoManager* DefServiceManager::CreateService(ClassDesc* cd)
{
    if (!IsService(cd))
        return nullptr;

    XoManager* service = zeph_create<XoManager>(cd);

    if (!service) {
        // An interface: choose among the registered implementations, the
        // preferred one first, else the most recently registered.
        if (!EnsureClassManager())
            return nullptr;
        if (class_manager_->GetCD()->IsKindOfID(cd->GetID()))
            return class_manager_;
        zephTypes::ArrayPtr<ClassDesc> candidates(16);
        for (int32_t i = class_manager_->GetClassDescCount(); i-- > 0;) {
            ClassDesc* c = class_manager_->GetClassDescNo(i);
            if (!c || c->IsAbstract() || !c->IsKindOfID(cd->GetID()))
                continue;
            candidates.Add(c);
            const char* name = c->GetNameText();
            if (name && *name && std::strstr(preferred_services_.c_str(), name))
                std::swap(candidates[0], candidates[candidates.Count() - 1]);
        }
        for (ClassDesc* c : candidates) {
            service = zeph_create<XoManager>(c);
            if (service)
                break;
        }
        if (!service)
            return nullptr;
    }

    // One service per interface: a running one of the same interface gives
    // way to the new one.
    ClassDesc* iface = service->GetCD();
    while (iface->GetInheritedCD() && iface->GetInheritedCD()->GetID() != stop_id_)
        iface = iface->GetInheritedCD();
    XoManager* old = Lookup(iface->GetID());
    // The service manager never withdraws itself: the reference it holds to
    // itself is released by its own stop.
    if (old && old != this)
        Withdraw(old);

    Register(service);
    service->Start();
    return service;
}

// --- stopping -------------------------------------------------------------

bool DefServiceManager::IsRunning(const XoManager* service) const
{
    return service && service != class_manager_.get() && service != this && service->IsStarted();
}

int32_t DefServiceManager::CountRunning() const
{
    int32_t n = 0;
    for (XoManager* s : services_)
        if (IsRunning(s))
            ++n;
    return n;
}

bool DefServiceManager::DoStop(bool)
{
    if (stopping_)
        return true;
    stopping_ = true;

    // Random phase: every service gets a chance to stop after the services
    // that rely on it have let go of it.
    int32_t picks = kMaxPicks;
    int32_t last_count = 0;
    int32_t no_progress = 0;
    for (;;) {
        const int32_t running = CountRunning();
        if (running == 0)
            break;
        if (running == last_count) {
            if (++no_progress >= kMaxPicksWithoutProgress)
                break;
        } else {
            no_progress = 0;
            last_count = running;
        }
        int32_t index;
        do
            index = static_cast<int32_t>(random_.Next() % static_cast<uint32_t>(services_.Count()));
        while (!IsRunning(services_[index]));
        XoManager* service = services_[index];
        if (service->Stop(false)) {
            // When the list held the last reference, the entry goes with it;
            // a service someone else still holds stays listed, stopped. (The
            // stop may have moved entries, so the place is looked up again.)
            const int32_t at = services_.Find(service);
            if (at >= 0 && service->GetRefCount() == 1) {
                RemoveIds(service);
                services_.RemoveAt(at);
                service->RemoveRef();
            }
        }
        if (--picks == 0)
            break;
    }

    if (last_count != 0) {
        // Let go of the stopped ones, then stop the refusing ones by force.
        for (int32_t i = 0; i < services_.Count(); ++i) {
            XoManager* s = services_[i];
            if (s && s != this && !s->IsStarted()) {
                RemoveIds(s);
                services_[i] = nullptr;
                s->RemoveRef();
            }
        }
        for (int32_t i = 0; i < services_.Count(); ++i)
            if (IsRunning(services_[i]))
                services_[i]->Stop(true);
    }

    if (class_manager_ && !class_manager_->Stop(false))
        class_manager_->Stop(true);

    // Empty the registry. Entries leave the list before they are released,
    // so code run by a deletion never meets a dead entry.
    bool self_listed = false;
    const int32_t self_index = services_.Find(this);
    if (self_index >= 0) {
        services_.RemoveAt(self_index);
        self_listed = true;
    }
    id_map_.RemoveAll();
    while (services_.Count() > 0) {
        XoManager* s = services_[services_.Count() - 1];
        services_.SetCount(services_.Count() - 1);
        if (s)
            s->RemoveRef();
    }
    class_manager_ = nullptr;

    stopping_ = false;
    // The reference taken when it registered itself; the core still holds
    // its own, so this does not delete it.
    if (self_listed)
        RemoveRef();
    return true;
}
