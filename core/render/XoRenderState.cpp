/*
 * Keeps a stack of reference-counted render properties and works out from it the property that
 * takes effect for a class. Append, Pop and ReleaseAll account for one reference per entry, while
 * PushBorrowed and PopBorrowed move entries without counting them, so the two kinds of calls must
 * be nested in matching pairs. MakeRenderProperty and Collect walk from the bottom up and pass
 * over entries of lower priority than the last one taken. A registered state read from a stream
 * can give way to one of the same name that the service holds.
 */
#include "core/render/XoRenderState.h"

#include <string>
#include <strings.h>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "core/stream/StreamCounts.h"
#include "core/stream/XoStream.h"
#include "platform/DebugOutput.h"

ZEPH_IMPLEMENT_CLASS(XoRenderState, XoNamed, "Render State", "zeph")

constinit zephTypes::IDBroker XoRenderState::state_ids;

namespace {

ServicePtr<XoRenderStateManager> g_service{zeph::kCoreCache};

bool SameClass(const XoBasic* object, const ClassDesc* cd) { return object->GetCD()->GetID() == cd->GetID(); }

// Names compared without regard to case; a missing name counts as empty.
bool SameName(const char* a, const char* b) { return strcasecmp(a ? a : "", b ? b : "") == 0; }

// Match passes two properties of one exact class. Priority and combine are tested here because a
// class's _Compare need not look at them; that of XoShaderProperty does not.
bool EqualProperties(const XoRenderProperty* a, const XoRenderProperty* b)
{
    return a->priority == b->priority && a->combine == b->combine && a->_Compare(b);
}

// Frees a private copy that nobody took a reference on.
void Discard(XoRenderProperty* copy)
{
    // The copy has no reference yet, so the count goes from 0 to 1 and back to 0, which frees it.
    copy->AddRef();
    copy->RemoveRef();
}

} // namespace

XoRenderState::~XoRenderState()
{
    ReleaseAll();
    if (id_ >= 0)
        state_ids.ReleaseID(id_);
}

void XoRenderState::Append(XoRenderProperty* property)
{
    property->AddRef();
    stack_.Add(property);
    Invalidate();
}

void XoRenderState::ReleaseAll()
{
    while (!stack_.IsEmpty()) {
        const int32_t last = stack_.Count() - 1;
        XoRenderProperty* top = stack_[last];
        // The entry leaves the array before its reference goes: if that frees the property, the
        // stack no longer points to it.
        stack_.SetCount(last);
        top->RemoveRef();
    }
}

int32_t XoRenderState::Push(const XoRenderState* state)
{
    if (!state || state->IsEmpty())
        return 0;
    // Indexed reads: the state may be this one, whose array grows meanwhile.
    const int32_t n = state->stack_.Count();
    // n was read before the loop, so pushing a state onto itself ends: A, B becomes A, B, A, B.
    for (int32_t i = 0; i < n; ++i)
        Append(state->stack_[i]);
    Invalidate();
    return n;
}

int32_t XoRenderState::Push(XoRenderProperty* property)
{
    if (!property)
        return 0;
    Append(property);
    Invalidate();
    return 1;
}

void XoRenderState::Pop(int32_t n)
{
    if (n <= 0)
        return;
    if (n > stack_.Count())
        n = stack_.Count();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t last = stack_.Count() - 1;
        XoRenderProperty* top = stack_[last];
        stack_.SetCount(last);
        top->RemoveRef();
    }
    Invalidate();
}

// These entries carry no reference from this stack. They must leave through PopBorrowed, with the
// returned count, before Pop, Reset or the destructor reaches them, as those would release
// references that were not taken here.
int32_t XoRenderState::PushBorrowed(const XoRenderState* state)
{
    if (!state || state->IsEmpty() || state == this)
        return 0;
    const int32_t n = state->stack_.Count();
    for (int32_t i = 0; i < n; ++i)
        stack_.Add(state->stack_[i]);
    Invalidate();
    return n;
}

void XoRenderState::PopBorrowed(int32_t n)
{
    if (n <= 0)
        return;
    stack_.SetCount(n > stack_.Count() ? 0 : stack_.Count() - n);
    Invalidate();
}

void XoRenderState::Reset()
{
    ReleaseAll();
    Invalidate();
}

void XoRenderState::SetRenderProperty(XoRenderProperty* property)
{
    if (!property)
        return;
    for (int32_t i = 0; i < stack_.Count(); ++i) {
        if (!SameClass(stack_[i], property->GetCD()))
            continue;
        XoRenderProperty* old = stack_[i];
        // The new reference is taken before the old one is dropped: both may be the same object,
        // and this slot may hold its last reference.
        property->AddRef();
        stack_[i] = property;
        old->RemoveRef();
        Invalidate();
        return;
    }
    Append(property);
}

bool XoRenderState::RemoveRenderProperty(ClassDesc* cd)
{
    if (!cd)
        return false;
    for (int32_t i = 0; i < stack_.Count(); ++i) {
        XoRenderProperty* p = stack_[i];
        if (!p->GetCD()->IsKindOf(cd))
            continue;
        // Removing B from A, B, C, D leaves A, D, C, so the order in which MakeRenderProperty
        // folds can change.
        stack_.RemoveAt(i); // the topmost entry moves into its place
        p->RemoveRef();
        Invalidate();
        return true;
    }
    return false;
}

XoRenderProperty* XoRenderState::FindRenderProperty(ClassDesc* cd) const
{
    if (!cd)
        return nullptr;
    for (int32_t i = stack_.Count(); i-- > 0;)
        if (SameClass(stack_[i], cd))
            return stack_[i];
    return nullptr;
}

XoRenderProperty* XoRenderState::CreateRenderProperty(ClassDesc* cd)
{
    if (!cd)
        return nullptr;
    // Searches from the bottom, FindRenderProperty from the top: with two entries of the class
    // they return different ones.
    for (int32_t i = 0; i < stack_.Count(); ++i)
        if (SameClass(stack_[i], cd))
            return stack_[i];
    if (!cd->IsKindOf(&XoRenderProperty::_CD)) {
        const std::string text = std::string("Not a render property class: ") + cd->GetNameText() + "\n";
        zeph::platform::DebugOutput(text.c_str());
        return nullptr;
    }
    // Null for an abstract class.
    XoRenderProperty* created = zeph_create<XoRenderProperty>(cd);
    if (!created)
        return nullptr;
    Append(created);
    Invalidate();
    return created;
}

// Example with priorities 0, 5, 3, the last two with combine set: the first becomes the result,
// the second is combined into a clone of it, and the third is passed over because 3 is below the
// threshold of 5. A further entry of priority 5 without combine would replace the result and
// discard the clone.
XoRenderProperty* XoRenderState::MakeRenderProperty(ClassDesc* cd) const
{
    if (!cd)
        return nullptr;
    XoRenderProperty* result = nullptr;
    bool copy = false; // whether the result is a private copy
    // Low enough to let negative priorities in, unlike the 0 that Collect starts from.
    int32_t threshold = -2147483647;
    for (XoRenderProperty* entry : stack_) {
        if (!SameClass(entry, cd) || entry->priority < threshold)
            continue;
        threshold = entry->priority;
        if (!result || !entry->combine) {
            if (copy)
                Discard(result);
            result = entry;
            copy = false;
            continue;
        }
        // Stack entries are never changed: combine into a private copy.
        if (!copy) {
            result = result->Clone();
            copy = true;
        }
        // When the class reports that it could not combine the two, the upper entry wins outright.
        if (!result->_Combine(entry)) {
            Discard(result);
            result = entry;
            copy = false;
        }
    }
    return result;
}

int32_t XoRenderState::Collect(ClassDesc* cd, zephTypes::ArrayPtr<XoRenderProperty>& out) const
{
    if (!cd)
        return 0;
    // Entries of negative priority are left out. Priorities 0, 2, 1, 2 add the first, second and
    // fourth entry and return 3.
    int32_t threshold = 0;
    int32_t n = 0;
    for (XoRenderProperty* entry : stack_) {
        if (!SameClass(entry, cd) || entry->priority < threshold)
            continue;
        threshold = entry->priority;
        out.Add(entry);
        ++n;
    }
    return n;
}

XoRenderState* XoRenderState::Clone() const
{
    auto* clone = new XoRenderState;
    clone->SetName(GetOwnName());
    // Append takes a reference for the clone, so either state can drop a shared property without
    // the other losing it.
    for (XoRenderProperty* p : stack_)
        clone->Append(p);
    return clone;
}

// Own properties are looked up in the other state by class, so the order on the stack does not
// matter. Without merge the loop stops at the first difference; with merge it goes on sharing the
// remaining equal properties, although the result is already false.
bool XoRenderState::Match(const XoRenderState* other, bool merge)
{
    if (!other)
        return false;
    bool same = stack_.Count() == other->stack_.Count();
    for (int32_t i = 0; i < stack_.Count() && (same || merge); ++i) {
        XoRenderProperty* mine = stack_[i];
        XoRenderProperty* theirs = other->FindRenderProperty(mine->GetCD());
        if (!theirs) {
            same = false;
            continue;
        }
        if (theirs == mine)
            continue;
        if (!EqualProperties(mine, theirs)) {
            same = false;
            continue;
        }
        if (merge) {
            theirs->AddRef();
            stack_[i] = theirs;
            mine->RemoveRef();
            Invalidate();
        }
    }
    // Equal counts do not prove equal classes: A, A against A, B can pass the first loop, and
    // fails here because B is not found.
    for (int32_t i = 0; i < other->stack_.Count() && same; ++i)
        same = FindRenderProperty(other->stack_[i]->GetCD()) != nullptr;
    return same;
}

bool XoRenderState::Compare(const XoRenderState* other) const
{
    // Match changes the stack only when merge is true, so casting const away alters nothing here.
    return const_cast<XoRenderState*>(this)->Match(other, false);
}

bool XoRenderState::CompareAndMerge(const XoRenderState* other) { return Match(other, true); }

int32_t XoRenderState::RequestID()
{
    if (id_ < 0)
        id_ = state_ids.RequestID();
    return id_;
}

bool XoRenderState::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoNamed::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    for (XoRenderProperty* p : stack_)
        stream->WriteObject(p);
    if (!stream->StartChunk(_ID, "RenderState"))
        return false;
    bool ok = stream->WriteInt(stack_.Count());
    // The write stands before ok so that it still runs after a failure; likewise EndChunk below
    // closes the chunk in either case.
    for (XoRenderProperty* p : stack_)
        ok = stream->WriteReference(p) && ok;
    return stream->EndChunk() && ok;
}

bool XoRenderState::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoNamed::ProcessChunk(stream, chunk_id);
    // A second read replaces the entries instead of adding to them. A count that does not fit
    // leaves the state empty.
    ReleaseAll();
    Invalidate();
    const int32_t count = stream->ReadInt();
    // Every entry is a 4-byte reference.
    if (!zeph::CountFits(stream, count, 4, "render state", this))
        return true;
    // References that resolve to nothing, or to no property, are skipped.
    zeph::ReadReferences(stream, count, [this](XoStreamed* ref) {
        if (auto* p = zeph_cast<XoRenderProperty>(ref))
            Append(p);
    });

    // A registered state whose name the service already holds: the stream
    // hands out the held one instead, and this one leaves the service.
    if (!IsRegistered())
        return true;
    XoRenderStateManager* service = g_service;
    if (!service)
        return true;
    XoRenderState* held = nullptr;
    for (int32_t i = 0, n = service->GetRenderStateCount(); i < n && !held; ++i) {
        XoRenderState* s = service->GetRenderStateNo(i);
        // SameName treats null as empty, so two unnamed states count as having the same name.
        if (s && s != this && SameName(s->GetOwnName(), GetOwnName()))
            held = s;
    }
    if (held) {
        stream->ReplaceReferences(this, held);
        SetName(nullptr);
        UnregisterWithService();
    }
    return true;
}

bool XoRenderState::DoRegisterWithService()
{
    if (XoRenderStateManager* service = g_service)
        service->RegisterRenderState(this);
    return true;
}

bool XoRenderState::DoUnregisterWithService()
{
    // Only a running service has a list to leave: a state released after
    // the service stopped does not start it again.
    if (auto* service = zeph_cast<XoRenderStateManager>(zeph_FindService(&XoRenderStateManager::_CD)))
        service->UnregisterRenderState(this);
    return true;
}
