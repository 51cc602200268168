// XoRenderState: a named, ordered stack of render properties (index 0 is the
// bottom). Scene nodes own one each; while the engine walks the scene, one
// working state accumulates the states of the nodes on the way down, and the
// render target asks it for the effective property of each class it draws
// with (MakeRenderProperty). Every change of the stack moves the change
// stamp (LastChange), so that a reader can tell an unchanged stack by it.
#pragma once

#include <cstdint>

#include "core/object/XoNamed.h"
#include "core/render/XoRenderProperty.h"
#include "core/types/Array.h"
#include "core/types/IDBroker.h"

ZEPH_CLASS_DESC(XoRenderState)

class ZEPH_EXPORT XoRenderState : public XoNamed {
    ZEPH_DECLARE_CLASS(XoRenderState)

    XoRenderState() = default;
    XoRenderState(const XoRenderState&) = delete;
    XoRenderState& operator=(const XoRenderState&) = delete;
    ~XoRenderState() override;

    // Appends all properties of the other state, bottom first; returns how
    // many. Nothing for a null or empty state.
    int32_t Push(const XoRenderState* state);
    // Appends one property; 0 and nothing for null, else 1.
    int32_t Push(XoRenderProperty* property);
    // Removes the n topmost entries (at most all of them); nothing for n <= 0.
    void Pop(int32_t n);
    // Push and Pop without references, for a caller that pops what it
    // pushed before the other state or its properties can change (a leaf
    // drawn from the frame pipeline's records). Saves touching every
    // property's count on each draw.
    int32_t PushBorrowed(const XoRenderState* state);
    void PopBorrowed(int32_t n);
    void Reset();
    bool IsEmpty() const { return stack_.IsEmpty(); }
    int32_t GetCount() const { return stack_.Count(); }
    XoRenderProperty* GetPropertyNo(int32_t index) const { return stack_.GetNo(index); }

    // Replaces the bottom-most entry of the property's exact class in place,
    // else appends it. Nothing for null.
    void SetRenderProperty(XoRenderProperty* property);
    // Removes the bottom-most entry of the class or a derived one; the
    // topmost entry takes its place.
    bool RemoveRenderProperty(ClassDesc* cd);
    // The topmost entry of the exact class, or null. No reference added.
    XoRenderProperty* FindRenderProperty(ClassDesc* cd) const;
    // The bottom-most entry of the exact class, else a new one appended;
    // null for a class that is no render property.
    XoRenderProperty* CreateRenderProperty(ClassDesc* cd);
    // The effective property of the class: a stack entry, a private copy
    // holding the combined value, or null. No reference is added: callers
    // take one while they use it and release it, which frees a copy.
    XoRenderProperty* MakeRenderProperty(ClassDesc* cd) const;
    // Appends (without references) the entries of the exact class whose
    // priority is at least that of the last one appended; returns how many.
    int32_t Collect(ClassDesc* cd, zephTypes::ArrayPtr<XoRenderProperty>& out) const;

    // Same name and property objects, id -1, unregistered; no reference.
    XoRenderState* Clone() const;
    bool Compare(const XoRenderState* other) const;
    // Compare, and in passing shares the other state's equal properties.
    bool CompareAndMerge(const XoRenderState* other);

    int32_t RequestID();
    int32_t GetID() const { return id_; }

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
    bool DoRegisterWithService() override;
    bool DoUnregisterWithService() override;

    static constinit zephTypes::IDBroker state_ids;

private:
    // Compare with or without sharing equal properties.
    bool Match(const XoRenderState* other, bool merge);
    // Takes a reference on the property and appends it.
    void Append(XoRenderProperty* property);
    // Releases every entry, top first.
    void ReleaseAll();

    zephTypes::ArrayPtr<XoRenderProperty> stack_{16};
    int32_t id_ = -1;
};
