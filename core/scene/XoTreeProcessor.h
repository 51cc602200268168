// Hooks on a whole scene tree. XoTreeProcessor attaches to a root group (the
// two are linked both ways in their aggregator lists); it hears of every
// process point of the tree and of every entity that enters it, and it is
// itself processable, so a render context can process the processor instead
// of the root and the processor can walk its process points its own way.
// XoVisibilityChecker is extra data by which an application vetoes the
// drawing of one entity in its visibility test.
#pragma once

#include "core/object/SafePtr.h"
#include "core/object/XoExtraData.h"
#include "core/scene/XoProcess.h"

class XoEntity;

ZEPH_CLASS_DESC(XoTreeProcessor)

class ZEPH_EXPORT XoTreeProcessor : public XoProcess {
    ZEPH_DECLARE_CLASS(XoTreeProcessor)

    XoTreeProcessor() = default;
    XoTreeProcessor(const XoTreeProcessor&) = delete;
    ~XoTreeProcessor() override;

    // An entity of the tree became a process point, or one moved in.
    virtual void AddProcessPoint(XoEntity* entity) = 0;
    // A process point stopped being one, or left the tree.
    virtual void RemoveProcessPoint(XoEntity* entity) = 0;
    // SetParent moved the entity (with its subtree) into the tree.
    virtual void OnEnterTree(XoEntity* entity) = 0;

    XoEntity* GetTree() const { return tree_.get(); }
    // Attaches to the root of the entity's tree (null detaches), taking the
    // place of a processor attached there before.
    void SetTree(XoEntity* entity);

private:
    SafePtr<XoEntity> tree_;
};

// The first tree processor among the aggregators of the object, or null.
ZEPH_EXPORT XoTreeProcessor* zeph_FindTreeProcessorOn(const XoAggregated* object);
// The processor of the entity's tree: found on its root, or on the entity
// itself when it has no root. Null for null.
ZEPH_EXPORT XoTreeProcessor* zeph_GetTreeProcessor(const XoEntity* entity);

ZEPH_CLASS_DESC(XoVisibilityChecker)

class ZEPH_EXPORT XoVisibilityChecker : public XoExtraData {
    ZEPH_DECLARE_CLASS(XoVisibilityChecker)

    XoVisibilityChecker();
    ~XoVisibilityChecker() override;

    // False hides the entity for this pass.
    virtual bool IsVisible(XoEntity* entity, RenderInfo_t& ri) = 0;

    // How many checkers exist: while any does, groups draw no leaf from
    // what they kept of it (a checker is asked at every step).
    static int32_t LiveCount();
};
