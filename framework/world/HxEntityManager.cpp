/*
 * Turns path texts into entities and entities back into path texts. A search text is checked and
 * split at its backslashes, then PathSearch walks the trees depth first from the roots or from a
 * base entity, stopping at the first match or collecting them all. The way back climbs an entity's
 * parents and joins their names; pass-on entities are left out there and are not matched by name
 * in the search, so both directions agree on what a path contains. The manager's own state is the
 * list of roots: a group is subscribed to while it is listed, and an entity whose root is not
 * listed has no path.
 */
#include "framework/world/HxEntityManager.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/kernel/ZephFrontEnds.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoOnDemand.h"
#include "framework/world/WildcardMatch.h"
#include "support/Assert.h"

HXCORE_IMPLEMENT_CLASS_EX(HxEntityManager, XoEntityManager, "HX Entity Manager", "HxCore", true, world)

using zephTypes::DynString;

namespace {

// Pass-on entities: never part of a path, but their children are.
constexpr uint32_t kPassOn = 0x80;
// The part of an entity's name that a pattern is compared with.
constexpr size_t kNameCut = 255;

bool IsPassOn(const XoEntity* entity) { return (entity->GetHints() & kPassOn) != 0; }

// An entity without a name gives an empty view. The view borrows the entity's own storage, so it
// must not outlive the entity or a renaming.
std::string_view NameOf(const XoEntity* entity)
{
    const char* name = entity->GetOwnName();
    return name ? name : "";
}

// The nearest ancestor that is no pass-on entity: what ".." names.
XoGroup* PathParent(const XoEntity* entity)
{
    XoGroup* parent = entity->GetParent();
    while (parent && IsPassOn(parent))
        parent = parent->GetParent();
    return parent;
}

// The climb starts at the parent, so a group does not count as its own ancestor; pass-on groups on
// the way do count.
bool IsAncestor(const XoGroup* group, const XoEntity* entity)
{
    for (const XoGroup* p = entity->GetParent(); p; p = p->GetParent())
        if (p == group)
            return true;
    return false;
}

// Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty part. The
// result therefore has at least one element, which callers rely on when they take back(). The
// parts point into the caller's text.
std::vector<std::string_view> SplitAt(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t cut = text.find(separator);
        parts.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos)
            return parts;
        text.remove_prefix(cut + 1);
    }
}

// A search text taken apart: without its final "~" and a leading "\" (a
// path from the roots), split into its components.
struct SearchPath {
    // Owns the characters that `parts` points into. Copying or moving a parsed SearchPath would
    // leave the views on the old string, so it is filled in place through a reference.
    std::string text;
    std::vector<std::string_view> parts;
    bool tilde = false;
    bool fromRoots = false;
};

// False for a text that names no path; `caller` names the operation in the
// debug line (none for the manager's own lookups).
bool ParseSearchPath(const char* path, const char* caller, SearchPath& out)
{
    const size_t limit = static_cast<size_t>(HxEntityManager::kMaxPathLength);
    // Looks at no more than one character past the limit, enough to tell a text that just fits
    // from one that is too long. Null counts as empty and is refused further down.
    const size_t length = path ? strnlen(path, limit + 1) : 0;
    if (length > limit) {
        if (caller)
            zeph_Debug("HxEntityManager::%s: a path longer than %zu characters is refused", caller, limit);
        return false;
    }
    out.text.assign(path ? path : "", length);
    // The marks come off before the emptiness test, so "~", "\" and "\~" are refused like an empty
    // text, while "\a\b~" sets both flags and leaves "a\b".
    if (!out.text.empty() && out.text.back() == '~') {
        out.tilde = true;
        out.text.pop_back();
    }
    if (!out.text.empty() && out.text.front() == '\\') {
        out.fromRoots = true;
        out.text.erase(0, 1);
    }
    if (out.text.empty()) {
        if (caller)
            zeph_Debug("HxEntityManager::%s: no path given", caller);
        return false;
    }
    // Split last, since trimming the string afterwards would shift the characters under the views.
    out.parts = SplitAt(out.text, '\\');
    return true;
}

// One search over the components of a path: a depth-first walk over
// (node, component, may the node itself match) steps in the order of the
// path rules, each step taken once, so that wildcards over deep trees cost
// no more than nodes times components.
class PathSearch {
public:
    // Keeps a reference to the components, so the vector must outlive the search.
    PathSearch(const std::vector<std::string_view>& parts, bool load, bool all)
        : parts_(parts), load_(load), all_(all)
    {
    }

    // May be called once per root: the steps taken and the entities found carry over from run to
    // run, so nothing is walked or reported twice. `self` tells whether the start entity may match
    // the component at `index` itself or only what lies below it.
    void Run(XoEntity* start, size_t index, bool self)
    {
        if (!start || index >= parts_.size())
            return;
        Push(start, index, self);
        while (!stack_.empty() && !Done()) {
            // Taken off the stack before it is expanded, because Expand pushes onto the same
            // vector and may reallocate it. The local step also holds the node while its content
            // is being loaded.
            Step step = std::move(stack_.back());
            stack_.pop_back();
            // ".." and "..." lead back up into groups already walked, so the same step can come up
            // again; the set drops it.
            if (seen_.insert(Key{step.node.get(), step.index, step.self}).second)
                Expand(step);
        }
        stack_.clear();
    }

    bool Done() const { return !all_ && !found_.empty(); }
    XoEntity* First() const { return found_.empty() ? nullptr : found_.front().get(); }
    const std::vector<StrongPtr<XoEntity>>& Found() const { return found_; }

private:
    struct Step {
        StrongPtr<XoEntity> node;
        size_t index;
        bool self;
    };
    struct Key {
        const XoEntity* node;
        size_t index;
        bool self;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            // Index and flag are packed into one number before the multiplication: component 3
            // gives 7 with `self` and 6 without, so the two steps differ.
            return std::hash<const void*>()(k.node) ^ ((k.index * 2 + (k.self ? 1 : 0)) * 0x9E3779B97F4A7C15ull);
        }
    };

    void Push(XoEntity* node, size_t index, bool self) { stack_.push_back(Step{StrongPtr<XoEntity>(node), index, self}); }

    // Keeps the order of first discovery, which decides what First() returns; an entity reached by
    // several ways is listed once.
    void Match(XoEntity* entity)
    {
        if (matched_.insert(entity).second)
            found_.emplace_back(entity);
    }

    // The children a component passes down to: a group's, with an on-demand
    // node's content loaded first when asked to.
    void PushChildren(XoEntity* node, size_t index)
    {
        // The on-demand kinds are tested before the plain group, as an on-demand group is a group
        // too and would otherwise be walked without loading. XoOnDemand keeps its content in a
        // separate scene, so an unloaded one has nothing to walk unless loading was asked for.
        XoGroup* group = nullptr;
        if (auto* od = zeph_cast<XoOnDemand>(node)) {
            if (load_ && !od->GetLoadedScene())
                od->Load();
            group = od->GetLoadedScene();
        } else if (auto* odg = zeph_cast<XoOnDemandGroup>(node)) {
            if (load_ && !odg->IsLoaded())
                odg->Load();
            group = odg;
        } else {
            group = zeph_cast<XoGroup>(node);
        }
        if (!group)
            return;
        // Pushed from the last child to the first, so that the stack hands them back in child
        // order.
        for (int32_t i = group->GetChildCount(); i-- > 0;)
            if (XoEntity* child = group->GetChildNo(i))
                Push(child, index, true);
    }

    void Expand(const Step& step)
    {
        XoEntity* node = step.node.get();
        const std::string_view part = parts_[step.index];
        const size_t next = step.index + 1;
        const bool last = next == parts_.size();

        if (part == ".") {
            if (last)
                Match(node);
            else
                Push(node, next, step.self);
            return;
        }
        if (part == "..") {
            // The step up is made with `self` false: what follows ".." is looked for below the
            // parent and does not match the parent itself. Above the topmost group the way simply
            // ends.
            if (XoGroup* parent = PathParent(node)) {
                if (last)
                    Match(parent);
                else
                    Push(parent, next, false);
            }
            return;
        }
        if (part.starts_with("...")) {
            std::vector<XoGroup*> ancestors;
            for (XoGroup* p = PathParent(node); p; p = PathParent(p))
                ancestors.push_back(p);
            if (last) {
                // Nearest ancestor first, so a single search yields the closest one.
                for (XoGroup* p : ancestors) {
                    Match(p);
                    if (Done())
                        break;
                }
            } else {
                // Pushed from the outermost inwards, so that the nearest ancestor is walked first.
                for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
                    Push(*it, next, false);
            }
            return;
        }

        // A component that does not fit here is still looked for further down, because the
        // children are pushed with the same index. "a\b" therefore finds a b at any depth below a,
        // not just a direct child.
        const bool fits = step.self && !IsPassOn(node) && WildcardMatch(NameOf(node), part);
        if (fits && last) {
            Match(node);
            // A single search ends here, before the children are touched, so no on-demand node
            // below the match gets loaded.
            if (Done())
                return;
        }
        // Pushed first, walked last: the node's own way down comes before
        // the component's matches deeper down.
        PushChildren(node, step.index);
        // `self` is false since one entity stands for one component: "a\a" needs an a below
        // another a.
        if (fits && !last)
            Push(node, next, false);
    }

    const std::vector<std::string_view>& parts_;
    const bool load_;
    const bool all_;
    std::vector<Step> stack_;
    std::unordered_set<Key, KeyHash> seen_;
    std::unordered_set<const XoEntity*> matched_;
    std::vector<StrongPtr<XoEntity>> found_;
};

// Hint 0x10000 follows whether the path ended in "~".
void MarkFound(XoEntity* entity, bool tilde)
{
    if (tilde)
        entity->SetHint(XoEntityManager::HINT_TILDE_PATH);
    else
        entity->ClearHint(XoEntityManager::HINT_TILDE_PATH);
}

// The pattern's components from the end: the last against the last name,
// each earlier one against the first earlier name that fits it.
template <class Names>
bool FitsFromEnd(const std::vector<std::string_view>& pattern, Names&& nextName)
{
    // Starts at the last component but one, as the caller has already compared the last; a
    // one-part pattern fits at once. Names that do not fit are skipped, so "a\c" fits a\b\c.
    // Taking the nearest fitting name loses nothing, as it leaves the most names for the earlier
    // components.
    for (size_t k = pattern.size() - 1; k-- > 0;) {
        for (;;) {
            const std::string_view* name = nextName();
            if (!name)
                return false;
            if (WildcardMatch(*name, pattern[k]))
                break;
        }
    }
    return true;
}

} // namespace

HxEntityManager::~HxEntityManager()
{
    for (XoGroup* root : roots_)
        root->RemoveSubscriber(this);
}

void HxEntityManager::OnDelete(XoAggregated* object)
{
    // AddRoot lists a group once, so the first hit is the only one. A root that leaves this way is
    // not announced with MSG_ROOT_REMOVED.
    for (int32_t i = 0; i < roots_.Count(); ++i) {
        if (static_cast<XoAggregated*>(roots_[i]) == object) {
            roots_.RemoveAt(i);
            break;
        }
    }
    XoEntityManager::OnDelete(object);
}

void HxEntityManager::OnMessage(int32_t msg, void* data)
{
    // Passed on when the data is the address of a listed root; any other message goes to the base
    // class.
    if (msg == MSG_ROOT_CONTENT_CHANGED && data) {
        for (XoGroup* root : roots_) {
            if (static_cast<void*>(root) == data) {
                NotifySubscribers(MSG_ROOT_CONTENT_CHANGED, data);
                return;
            }
        }
    }
    XoEntityManager::OnMessage(msg, data);
}

void HxEntityManager::AddRoot(XoGroup* group)
{
    if (!group || IsRoot(group))
        return;
    // Listed and subscribed before the notice goes out, so that a subscriber asking IsRoot already
    // gets true. RemoveRoot likewise finishes its changes before it notifies.
    roots_.Add(group);
    group->AddSubscriber(this);
    NotifySubscribers(MSG_ROOT_ADDED, group);
}

void HxEntityManager::RemoveRoot(XoGroup* group)
{
    if (!group || !roots_.Remove(group))
        return;
    group->RemoveSubscriber(this);
    NotifySubscribers(MSG_ROOT_REMOVED, group);
}

XoEntity* HxEntityManager::FindEntity(const char* path, bool load)
{
    SearchPath sp;
    if (!ParseSearchPath(path, "FindEntity", sp))
        return nullptr;
    // The roots as they are now: loading on demand may add more.
    std::vector<StrongPtr<XoGroup>> roots(roots_.begin(), roots_.end());
    PathSearch search(sp.parts, load, false);
    for (const StrongPtr<XoGroup>& root : roots) {
        // A root may itself match the first component, as GetPath begins with the root's name.
        // Roots are tried in list order and the first with a match wins.
        search.Run(root.get(), 0, true);
        if (search.Done())
            break;
    }
    XoEntity* found = search.First();
    if (found)
        MarkFound(found, sp.tilde);
    return found;
}

XoEntity* HxEntityManager::FindRelativeEntity(XoEntity* base, const char* path, bool load)
{
    if (!base)
        return FindEntity(path, load);
    SearchPath sp;
    if (!ParseSearchPath(path, "FindRelativeEntity", sp))
        return nullptr;
    PathSearch search(sp.parts, load, false);
    if (sp.fromRoots) {
        // What GetRelativePath gives for an entity of another tree.
        std::vector<StrongPtr<XoGroup>> roots(roots_.begin(), roots_.end());
        for (const StrongPtr<XoGroup>& root : roots) {
            search.Run(root.get(), 0, true);
            if (search.Done())
                break;
        }
    } else {
        // The base does not match the first component itself; the search begins with its children,
        // or climbs from it on "..". Unlike FindEntity, this lookup leaves the tilde hint of the
        // result alone.
        search.Run(base, 0, false);
    }
    return search.First();
}

DynString HxEntityManager::GetPath(XoEntity* entity)
{
    if (!entity || IsPassOn(entity) || NameOf(entity).empty())
        return {};
    XoGroup* root = entity->GetRoot();
    if (!root || !IsRoot(root))
        return {};
    std::vector<std::string_view> names;
    size_t length = 0;
    // Pass-on and unnamed groups contribute nothing: World, an unnamed group, Car and Wheel give
    // "World\Car\Wheel". The names are gathered from the inside out and joined in reverse.
    for (XoGroup* g = entity->GetParent(); g; g = g->GetParent()) {
        const std::string_view name = NameOf(g);
        if (IsPassOn(g) || name.empty())
            continue;
        names.push_back(name);
        length += name.size() + 1;
        if (length >= static_cast<size_t>(kMaxPathLength))
            return {};
    }
    std::string text;
    text.reserve(length + NameOf(entity).size());
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        text += *it;
        text += '\\';
    }
    text += NameOf(entity);
    return DynString(text.c_str());
}

DynString HxEntityManager::GetRelativePath(XoEntity* entity, XoEntity* base)
{
    DynString path = GetPath(entity);
    if (path.IsEmpty())
        return {};
    int32_t levels = 0;
    XoGroup* g = nullptr;
    if (base) {
        // Paths are counted from a group. For any other base the count starts at its parent, which
        // already costs one "..".
        if (auto* group = zeph_cast<XoGroup>(base)) {
            g = group;
        } else {
            g = base->GetParent();
            levels = 1;
        }
    }
    while (g && IsPassOn(g))
        g = g->GetParent();
    // Climbs to the nearest group that holds the entity, one ".." per step. From World\A\B to
    // World\C\D the climb passes A and stops at World, two levels, which gives "..\..\C\D".
    while (g && !IsAncestor(g, entity)) {
        g = PathParent(g);
        if (g)
            ++levels;
    }
    // No common group, or no base: the leading backslash makes FindRelativeEntity start from the
    // roots.
    if (!g)
        return DynString::Join("\\", path.c_str());

    const DynString common = GetPath(g);
    const std::string_view full = path.c_str();
    const std::string_view head = common.c_str();
    // The common path must end exactly at a separator, so "World" is not taken for the beginning
    // of "Worldly\x". An unnamed common group has no path, and the result is empty.
    if (common.IsEmpty() || full.size() <= head.size() || !full.starts_with(head) || full[head.size()] != '\\')
        return {};
    std::string text;
    for (int32_t i = 0; i < levels; ++i)
        text += "..\\";
    text += full.substr(head.size() + 1);
    return DynString(text.c_str());
}

bool HxEntityManager::HasUniquePath(XoEntity* entity)
{
    const DynString path = GetPath(entity);
    SearchPath sp;
    if (path.IsEmpty() || !ParseSearchPath(path.get(), nullptr, sp))
        return false;
    // The lookup FindEntity makes, without touching the found entity's hint.
    PathSearch search(sp.parts, false, false);
    for (XoGroup* root : roots_) {
        search.Run(root, 0, true);
        if (search.Done())
            break;
    }
    // True when a lookup of the path leads back to this entity. Others may share the path, as long
    // as they are found later.
    return search.First() == entity;
}

bool HxEntityManager::IsPathLike(XoEntity* entity, const char* pattern)
{
    if (!entity || IsPassOn(entity))
        return false;
    if (!pattern || !*pattern) {
        zeph_Debug("HxEntityManager::IsPathLike: no pattern given");
        return false;
    }
    const std::vector<std::string_view> parts = SplitAt(pattern, '\\');
    if (!WildcardMatch(NameOf(entity).substr(0, kNameCut), parts.back()))
        return false;
    // Kept outside the lambda because FitsFromEnd reads the name through the returned pointer
    // after the call.
    std::string_view name;
    const XoEntity* at = entity;
    return FitsFromEnd(parts, [&]() -> const std::string_view* {
        at = PathParent(at);
        if (!at)
            return nullptr;
        name = NameOf(at);
        return &name;
    });
}

bool HxEntityManager::IsPathLike(const char* path, const char* patterns)
{
    zephTypes::DAssert("ERRONEOUS FUNCTION ISPATHLIKE USED");
    if (!path || !patterns || !*patterns) {
        zeph_Debug("HxEntityManager::IsPathLike: no path or no patterns given");
        return false;
    }
    const std::vector<std::string_view> names = SplitAt(path, '\\');
    for (std::string_view pattern : SplitAt(patterns, ';')) {
        // Strips characters 1 to 32, that is control characters and blanks, from both ends, so "a;
        // b" holds the patterns "a" and "b". Empty ones, as after a final semicolon, are skipped.
        while (!pattern.empty() && pattern.front() >= 1 && pattern.front() <= 32)
            pattern.remove_prefix(1);
        while (!pattern.empty() && pattern.back() >= 1 && pattern.back() <= 32)
            pattern.remove_suffix(1);
        if (pattern.empty())
            continue;
        const std::vector<std::string_view> parts = SplitAt(pattern, '\\');
        if (!WildcardMatch(names.back(), parts.back()))
            continue;
        // Set anew for each pattern: the last name is already compared, and the lambda steps back
        // from there until index 0 has been handed out.
        size_t at = names.size() - 1;
        if (FitsFromEnd(parts, [&]() -> const std::string_view* { return at > 0 ? &names[--at] : nullptr; }))
            return true;
    }
    return false;
}

int32_t HxEntityManager::FindEntities_SLOW(const char* pattern, zephTypes::ArrayPtr<XoEntity>& found, bool load)
{
    SearchPath sp;
    if (!ParseSearchPath(pattern, "FindEntities_SLOW", sp))
        return 0;
    std::vector<StrongPtr<XoGroup>> roots(roots_.begin(), roots_.end());
    PathSearch search(sp.parts, load, true);
    for (const StrongPtr<XoGroup>& root : roots)
        search.Run(root.get(), 0, true);
    // Entities the caller's array already holds are not appended again and not counted, though
    // their tilde hint is still updated.
    std::unordered_set<const XoEntity*> listed(found.begin(), found.end());
    int32_t appended = 0;
    for (const StrongPtr<XoEntity>& entity : search.Found()) {
        MarkFound(entity.get(), sp.tilde);
        if (listed.insert(entity.get()).second) {
            found.Add(entity.get());
            ++appended;
        }
    }
    return appended;
}
