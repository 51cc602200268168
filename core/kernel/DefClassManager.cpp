/*
 * Keeps the class descriptors that have been registered, finds them by id or name and creates
 * objects from them. The registry counts each descriptor handed in, while the class list and the
 * id map hold just the active one of each id; Activate and Deactivate change those two together
 * and then tell the subscribers. Name lookups run through FindNamed, which may load a plug-in and
 * so change the class list in mid-call, so an index taken before a lookup must not be used after
 * it.
 */
#include "core/kernel/DefClassManager.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/kernel/CoreClasses.h"
#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/Zeph.h"

ZEPH_IMPLEMENT_CLASS(DefClassManager, XoClassManager, "Class manager", "zeph DefMgr")

namespace {

// A class name as plug-in name, dot, class part. "Plugin.Class" names the
// plug-in that defines the class; ".Name" names plug-in and class alike; a
// name without a dot is a class part alone.
struct SplitName {
    std::string plugin;
    std::string cls;
    bool has_plugin = false;
};

// Cuts at the first dot only: "A.B" gives plug-in "A" and class "B", "A.B.C" gives "A" and "B.C",
// ".B" gives "B" for both, and "A." leaves the class part empty, which FindNamed takes as a
// request just to load the plug-in.
SplitName Split(const char* name)
{
    SplitName s;
    const char* dot = std::strchr(name, '.');
    if (!dot) {
        s.cls = name;
        return s;
    }
    s.has_plugin = true;
    s.cls = dot + 1;
    s.plugin = dot == name ? s.cls : std::string(name, dot);
    return s;
}

bool SameName(const ClassDesc* cd, const char* name)
{
    const char* own = cd->GetNameText();
    return std::strcmp(own ? own : "", name) == 0;
}

bool SameNameIC(const char* a, const char* b) { return strcasecmp(a ? a : "", b) == 0; }

} // namespace

DefClassManager::~DefClassManager() = default;

bool DefClassManager::DoStart()
{
    const zeph::CoreClassList list = zeph::GetCoreClasses();
    for (int32_t i = 0; i < list.count; ++i)
        RegisterClass(list.classes[i]);
    NoError();
    return true;
}

bool DefClassManager::DoStop(bool)
{
    id_map_.RemoveAll();
    classes_.RemoveAll();
    registry_.RemoveAll();
    return NoError();
}

// --- registration ---------------------------------------------------------

void DefClassManager::RegisterClass(ClassDesc* cd)
{
    // Walks from the class up through its bases. A base shared by two registered classes gets a
    // count of 2, so unregistering one of them leaves the base in place for the other.
    for (ClassDesc* c = cd; c; c = c->GetInheritedCD())
        RegisterOne(c);
}

void DefClassManager::UnregisterClass(ClassDesc* cd)
{
    for (ClassDesc* c = cd; c; c = c->GetInheritedCD())
        UnregisterOne(c);
}

void DefClassManager::Activate(ClassDesc* cd)
{
    classes_.Add(cd);
    id_map_.Insert(cd->GetID(), cd);
    // Sent last, so a subscriber that looks the class up from its handler already finds it.
    NotifySubscribers(kMsgClassRegistered, cd);
}

void DefClassManager::Deactivate(int32_t list_index)
{
    // Fetched before the removal, since afterwards the index may name another class or none.
    ClassDesc* cd = classes_[list_index];
    classes_.RemoveAt(list_index);
    // The map entry goes only if it still points at this descriptor; one that belongs to another
    // descriptor of the same id stays.
    if (id_map_.Find(cd->GetID()) == cd)
        id_map_.Remove(cd->GetID());
    NotifySubscribers(kMsgClassUnregistered, cd);
}

int32_t DefClassManager::FindActiveIndex(uint32_t class_id) const
{
    ClassDesc* active = id_map_.Find(class_id);
    return active ? classes_.Find(active) : -1;
}

void DefClassManager::RegisterOne(ClassDesc* cd)
{
    // Identity is the descriptor's address, not its id: two descriptors with one id get a
    // registration each, with separate counts.
    for (Registration& r : registry_) {
        if (r.cd == cd) {
            ++r.count;
            return;
        }
    }
    // Recorded before the checks below, so a descriptor they turn away still has its count for
    // UnregisterOne and can take over once the active one leaves.
    registry_.Add(Registration{cd, 1});

    const int32_t index = FindActiveIndex(cd->GetID());
    if (index < 0) {
        Activate(cd);
        return;
    }
    ClassDesc* active = classes_[index];
    const char* name = cd->GetNameText() ? cd->GetNameText() : "";
    const char* active_name = active->GetNameText() ? active->GetNameText() : "";
    if (std::strcmp(name, active_name) != 0) {
        ErrorMsg((std::string("Differing classes with equal IDs: ") + name + " and " + active_name).c_str());
        return;
    }
    if (cd->GetBuild() < active->GetBuild()) {
        WarningMsg((std::string("Older build detected of ") + name).c_str(), 0);
        return;
    }
    // An equal build must also have an equal size to replace the active descriptor. With build 5
    // active, an arriving build 4 waits in the registry, a build 5 of another size is reported,
    // and a build 5 of the same size or a build 6 takes its place.
    if (cd->GetBuild() == active->GetBuild() && cd->GetSize() != active->GetSize()) {
        ErrorMsg((std::string("Incompatible version detected of ") + active_name).c_str());
        return;
    }
    if (cd->GetBuild() > active->GetBuild())
        InfoMsg((std::string("Newer build detected of ") + name).c_str(), 0);
    // Subscribers hear of a replacement as an unregistration followed by a registration; between
    // the two the id has no active class.
    Deactivate(index);
    Activate(cd);
}

void DefClassManager::UnregisterOne(ClassDesc* cd)
{
    int32_t at = -1;
    for (int32_t i = 0; i < registry_.Count(); ++i) {
        if (registry_[i].cd == cd) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return;
    // Only the last unregistration goes on; a descriptor registered three times survives the first
    // two calls.
    if (--registry_[at].count > 0)
        return;
    registry_.RemoveAt(at);

    // A descriptor that was waiting behind the active one is not in the class list, so dropping
    // its registration was all there was to do.
    const int32_t index = classes_.Find(cd);
    if (index < 0)
        return;
    Deactivate(index);

    // The best remaining descriptor of the id takes over: the highest build,
    // the first in registry order among equals.
    ClassDesc* best = nullptr;
    for (const Registration& r : registry_)
        if (r.cd->GetID() == cd->GetID() && (!best || r.cd->GetBuild() > best->GetBuild()))
            best = r.cd;
    if (best)
        Activate(best);
}

// --- lookups --------------------------------------------------------------

ClassDesc* DefClassManager::FindClassDesc(uint32_t class_id)
{
    ClassDesc* cd = id_map_.Find(class_id);
    if (!cd) {
        char text[64];
        std::snprintf(text, sizeof text, "Not a registered class ID: 0x%08X", class_id);
        InfoMsg(text, 2);
    }
    return cd;
}

void DefClassManager::ReportUnknownName(const char* class_part)
{
    InfoMsg((std::string("Not a registered class: \"") + class_part + "\"").c_str(), 2);
}

bool DefClassManager::LoadPlugIn(const char* plugin_name)
{
    // The name comes from data: the plug-in manager refuses unsafe names and
    // loads only from its plug-in folder.
    if (!plugin_name || !*plugin_name)
        return false;
    auto* plugins = zeph_cast<XoPlugInManager>(zeph_GetService(&XoPlugInManager::_CD));
    return plugins && plugins->LoadPlugInFromData(plugin_name) != nullptr;
}

// Searches what is registered first and loads the plug-in only when that fails, so a qualified
// name costs no load once its class is known. The search runs at most twice, and a miss is
// reported once, under the class part.
ClassDesc* DefClassManager::FindNamed(const char* name, const NameSearch& search)
{
    if (!name)
        return nullptr;
    const SplitName s = Split(name);
    if (s.cls.empty()) {
        LoadPlugIn(s.plugin.c_str());
        return nullptr;
    }
    if (ClassDesc* cd = search(s.cls))
        return cd;
    // Searched whole again: activating the plug-in's classes may have moved
    // entries (a replaced class leaves its place to the last one). The class
    // part is never taken for a further plug-in name.
    if (s.has_plugin && LoadPlugIn(s.plugin.c_str()))
        if (ClassDesc* cd = search(s.cls))
            return cd;
    ReportUnknownName(s.cls.c_str());
    return nullptr;
}

ClassDesc* DefClassManager::FindClassDescByName(const char* name)
{
    return FindNamed(name, [this](const std::string& cls) -> ClassDesc* {
        for (ClassDesc* cd : classes_)
            if (SameName(cd, cls.c_str()))
                return cd;
        return nullptr;
    });
}

ClassDesc* DefClassManager::FindClassDescByNameIC(const char* name)
{
    return FindNamed(name, [this](const std::string& cls) -> ClassDesc* {
        // Three full passes, so an exact name anywhere in the list beats a prefixed one, and both
        // beat a match on the description. "timer" finds a class named "Timer" first, then
        // "XoTimer", then one described as "Timer".
        const std::string prefixed = "Xo" + cls;
        for (ClassDesc* cd : classes_)
            if (SameNameIC(cd->GetNameText(), cls.c_str()))
                return cd;
        for (ClassDesc* cd : classes_)
            if (SameNameIC(cd->GetNameText(), prefixed.c_str()))
                return cd;
        for (ClassDesc* cd : classes_)
            if (SameNameIC(cd->GetDesc().c_str(), cls.c_str()))
                return cd;
        return nullptr;
    });
}

// Appends to the caller's array without clearing it, and returns only the number added by this
// call. The class itself is left out; an unknown id adds nothing and returns 0.
int32_t DefClassManager::GetDerivedClasses(uint32_t class_id, zephTypes::ArrayPtr<ClassDesc>& out)
{
    ClassDesc* base = FindClassDesc(class_id);
    if (!base)
        return 0;
    int32_t added = 0;
    for (ClassDesc* cd : classes_) {
        if (cd->GetID() != class_id && cd->IsKindOf(base)) {
            out.Add(cd);
            ++added;
        }
    }
    return added;
}

// --- creation -------------------------------------------------------------

namespace {
XoBasic* CreateFrom(ClassDesc* cd)
{
    // A failed lookup and an abstract class both end in null here, so the three create methods
    // need no checks of their own.
    if (!cd || cd->IsAbstract())
        return nullptr;
    return static_cast<XoBasic*>(cd->Create());
}
} // namespace

XoBasic* DefClassManager::CreateClass(uint32_t class_id) { return CreateFrom(FindClassDesc(class_id)); }
XoBasic* DefClassManager::CreateClassByName(const char* name) { return CreateFrom(FindClassDescByName(name)); }
XoBasic* DefClassManager::CreateClassByNameIC(const char* name) { return CreateFrom(FindClassDescByNameIC(name)); }

// --- the class list -------------------------------------------------------

int32_t DefClassManager::GetClassDescCount() { return classes_.Count(); }

ClassDesc* DefClassManager::GetClassDescNo(int32_t index) { return classes_.GetNo(index); }

// An unknown id still gives a printable name: 42 becomes "0x0000002A". FindClassDesc also reports
// the miss.
zephTypes::String DefClassManager::GetClassName(uint32_t class_id)
{
    if (ClassDesc* cd = FindClassDesc(class_id))
        return cd->GetName();
    return zephTypes::String::Format("0x%08X", class_id);
}

// Returns 0 for a name that is not found. The lookup is the full one by name, so asking for an id
// can load a plug-in.
uint32_t DefClassManager::GetClassID(const char* name)
{
    ClassDesc* cd = FindClassDescByName(name);
    return cd ? cd->GetID() : 0;
}
