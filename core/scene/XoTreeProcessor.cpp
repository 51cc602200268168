/*
 * Keeps one processor attached to the root of a scene tree. Lookups climb from any entity to its
 * root and search that root's aggregators. SetTree drops the old link, resolves the new root,
 * evicts a processor already there and links itself last. A separate counter follows the
 * visibility checkers through construction and destruction.
 */
#include "core/scene/XoTreeProcessor.h"

#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoTreeProcessor, XoProcess, "3D World TreeProcessor", "zeph 3D")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoVisibilityChecker, XoExtraData, "3D World VisibilityChecker", "zeph 3D")

namespace {

int32_t g_live_checkers = 0;

} // namespace

XoVisibilityChecker::XoVisibilityChecker() { ++g_live_checkers; }

XoVisibilityChecker::~XoVisibilityChecker() { --g_live_checkers; }

int32_t XoVisibilityChecker::LiveCount() { return g_live_checkers; }

XoTreeProcessor* zeph_FindTreeProcessorOn(const XoAggregated* object)
{
    if (!object)
        return nullptr;
    return static_cast<XoTreeProcessor*>(object->FindAggregator(&XoTreeProcessor::_CD));
}

XoTreeProcessor* zeph_GetTreeProcessor(const XoEntity* entity)
{
    if (!entity)
        return nullptr;
    const XoAggregated* holder = entity->GetRoot();
    return zeph_FindTreeProcessorOn(holder ? holder : entity);
}

XoTreeProcessor::~XoTreeProcessor()
{
    if (XoEntity* tree = tree_.get())
        tree->RemoveAggregator(this);
}

void XoTreeProcessor::SetTree(XoEntity* entity)
{
    if (entity == tree_.get())
        return;
    if (XoEntity* old = tree_.get())
        BreakRef(old);
    XoEntity* tree = nullptr;
    // An entity without a root stands as its own root.
    if (entity)
        tree = entity->GetRoot() ? static_cast<XoEntity*>(entity->GetRoot()) : entity;
    tree_ = tree;
    if (!tree)
        return;
    // The earlier holder must leave before MakeRef, or lookups could still find it.
    if (XoTreeProcessor* other = zeph_FindTreeProcessorOn(tree); other && other != this)
        other->SetTree(nullptr);
    MakeRef(tree);
}
