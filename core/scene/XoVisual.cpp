/*
 * Draws scene leaves, turns them toward the camera and tests them against picking rays. Process
 * first refreshes the world transform, then checks visibility, may swap in a billboard transform,
 * pushes render state, draws, and pops exactly what it pushed. XoDrawable runs through that path
 * with a shape to draw, while XoShapeDrawer has a shorter one without material or billboard. Both
 * keep their kind in step with having a shape through SetShape, and share the ray test and the
 * shape's file format.
 */
#include "core/scene/XoVisual.h"

#include "core/render/DRenderContext.h"
#include "core/render/XoMaterial.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoShape.h"
#include "core/scene/XoSphere.h"
#include "core/stream/XoStream.h"

using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Matrix33;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoVisual, XoEntity, "Abstract visual", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoDrawable, XoVisual, "3D World Drawable", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoShapeDrawer, XoEntity, "3D Shape Drawer", "zeph 3D")

namespace {

// The values a material marks as in use, as one material property pushed
// for the node; answers how many entries that added.
int32_t PushMaterial(XoRenderState* accumulator, XoMaterial* material)
{
    StrongPtr<XoMaterialProperty> property = new XoMaterialProperty;
    // Only the values in use are copied and flagged; the rest of the property stays as
    // constructed.
    if (material->UsesAlpha()) {
        property->alpha = material->GetAlpha();
        property->useAlpha = true;
    }
    if (material->UsesAmbient()) {
        property->ambient = material->GetAmbient();
        property->useAmbient = true;
    }
    if (material->UsesDiffuse()) {
        property->diffuse = material->GetDiffuse();
        property->useDiffuse = true;
    }
    if (material->UsesEmissive()) {
        property->emissive = material->GetEmissive();
        property->useEmissive = true;
    }
    if (material->UsesSpecular()) {
        property->specular = material->GetSpecular();
        // Power has no flag of its own and travels with the specular colour.
        property->power = material->GetPower();
        property->useSpecular = true;
    }
    return accumulator->Push(property.get());
}

// Pushes the node's own state; answers how many entries it added.
int32_t PushState(XoRenderState* accumulator, const XoRenderState* own)
{
    // Answering 0 here also covers a null accumulator, since PopState then returns before touching
    // it.
    if (!accumulator || !own || own->GetCount() == 0)
        return 0;
    const int32_t pushed = accumulator->Push(own);
    accumulator->Invalidate();
    return pushed;
}

void PopState(XoRenderState* accumulator, int32_t pushed)
{
    if (pushed <= 0)
        return;
    accumulator->Pop(pushed);
    accumulator->Invalidate();
}

// The ray test of the shape-drawing leaves: the entity gate, then the shape
// in world space; a hit is offered to the picker.
bool CheckShapeWithRay(XoEntity* node, XoShape* shape, DTreePicker& picker, const Line3& line)
{
    // The qualified call runs the base test alone. A virtual call would come back through the
    // leaf's override into this function without end.
    if (!node->XoEntity::CheckWithRay(picker, line) || !shape)
        return false;
    float t = 0.0f;
    if (shape->CheckWithRay(line, t, &node->GetWorldTransform()) == 1)
        return false;
    // True means the search may end here, not merely that the shape was hit: an accepted pick
    // still answers false when the picker wants further hits.
    return picker.SetPick(node, t) && picker.stopAtFirstHit;
}

// The shape of the shape-drawing leaves in a file: the object when `flags`
// has 4, the chunk that refers to it when it has 2.
bool WriteShape(XoStream* stream, uint32_t flags, XoShape* shape, uint32_t chunk_id)
{
    // The two bits are independent. With both set, the object precedes the chunk that refers to
    // it; with only 4, no chunk follows.
    if (flags & 4)
        stream->WriteObject(shape);
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(chunk_id, "Drawable Rendershape"))
        return false;
    stream->WriteReference(shape);
    stream->EndChunk();
    return true;
}

} // namespace

// ---- XoVisual -------------------------------------------------------------------

XoVisual::XoVisual(const char* name, XoGroup* parent) : XoEntity(name, parent) { _SetKind(KB_VISUAL); }

XoVisual::XoVisual(const XoVisual& src) : XoEntity(src), material_(src.material_)
{
    // The billboard transform is held by a unique_ptr, so the copy allocates its own through the
    // setter and the two nodes can face different ways.
    SetBillBoardType(src.billboard_);
}

XoVisual::~XoVisual() = default;

void XoVisual::SetMaterial(XoMaterial* material) { material_ = material; }

void XoVisual::SetBillBoardType(billboard_t type)
{
    billboard_ = type;
    // The transform exists exactly while the type is not BILLBOARD_NONE. Switching between two
    // turning types keeps the existing one and its last orientation.
    if (type == BILLBOARD_NONE)
        billboard_transform_.reset();
    else if (!billboard_transform_)
        billboard_transform_ = std::make_unique<DTransform>();
}

void XoVisual::UpdateBillBoard(RenderInfo_t& ri)
{
    if (!billboard_transform_)
        return;
    DTransform& bb = *billboard_transform_;
    const Vector3 own = GetWorldTransform().GetPosition();
    // Placed first, so that looking at the camera starts from where the node
    // is in this frame.
    bb.SetPosition(own);
    const XoEntity* camera = ri.context ? ri.context->camera : nullptr;
    if (camera) {
        const DTransform& view = camera->GetWorldTransform();
        switch (billboard_) {
        case BILLBOARD_VERTICAL: {
            // Dropping the height keeps the node upright. For a node at the origin and a camera at
            // (3, 8, 4), the direction is (3, 0, 4).
            Vector3 d = view.GetPosition() - own;
            d.y = 0.0f;
            // Seen from straight above or below there is no horizontal
            // direction: the last one stays.
            if (!d.IsZero())
                bb.SetDirection(d);
            break;
        }
        case BILLBOARD_SCREEN:
            // Every node of this type faces against the view direction, wherever it stands on the
            // screen.
            bb._SetDirection(-view.GetDirection());
            break;
        case BILLBOARD_CAMERA:
        case BILLBOARD_CAMERA2: {
            const Matrix33& m = view.GetMatrix();
            // Copies the camera's orientation turned half way round its second axis. Negating two
            // rows instead of one keeps the handedness, so the image is not mirrored.
            bb.SetMatrix(Matrix33(-m.m[0], m.m[1], -m.m[2]));
            break;
        }
        case BILLBOARD_LOOK_AT:
            // A camera exactly at the node gives no direction to look in, so the previous
            // orientation stays.
            if (!(view.GetPosition() - own).IsZero())
                bb.LookAt(view.GetPosition());
            break;
        default:
            break;
        }
    }
    // Without a camera the node is still drawn through this transform, at its current position
    // with its last orientation. The pointer refers to a member, so the type must not be reset
    // while ri.world is in use.
    ri.world = &bb;
}

void XoVisual::Process(ProcessInfo_t& pi)
{
    // Runs before the visibility test so that even a hidden node has a current world transform.
    UpdateMyWorldSpace(pi.parentWorld);
    if (!CheckVisibility(pi.renderInfo))
        return;
    if (billboard_ != BILLBOARD_NONE)
        UpdateBillBoard(pi.renderInfo);
    XoRenderState* accumulator = pi.renderState;
    int32_t pushed = 0;
    // An own render state takes precedence over the material. Even an empty one suppresses it:
    // PushState then adds nothing and the material is not consulted.
    if (render_state_ || !material_) {
        pushed = PushState(accumulator, render_state_.get());
    } else if (accumulator) {
        pushed = PushMaterial(accumulator, material_.get());
        if (pushed > 0)
            accumulator->Invalidate();
    }
    Render(pi.renderInfo, nullptr);
    // The count must be the one from this pass; popping more would remove state pushed by others.
    PopState(accumulator, pushed);
}

void XoVisual::DoAddProperties()
{
    XoEntity::DoAddProperties();
    AddPropertyRO("Material", &XoVisual::_CD)->SetConst(&material_, PT_OBJECTREF, 0, nullptr, 0, 0);
}

bool XoVisual::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoEntity::WriteToStream(stream, flags);
    if (!(flags & 2))
        return true;
    // The material goes out before the chunk is opened, and the chunk holds only a reference to
    // it.
    stream->WriteObject(material_.get());
    if (!stream->StartChunk(kVisualDataChunk, "Visual Data"))
        return false;
    stream->WriteInt(billboard_);
    stream->WriteReference(material_.get());
    stream->EndChunk();
    return true;
}

bool XoVisual::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    switch (chunk_id) {
    case kVisualDataChunk:
        // Billboard type and material reference, four bytes each. A chunk too short for both is
        // reported as handled and leaves the node unchanged.
        if (!_ChunkHolds(stream, 8))
            return true;
        SetBillBoardType(static_cast<billboard_t>(stream->ReadInt()));
        material_ = zeph_cast<XoMaterial>(stream->ReadReference());
        return true;
    case kLegacyMaterialChunk:
        if (_ChunkHolds(stream, 4))
            material_ = zeph_cast<XoMaterial>(stream->ReadReference());
        return true;
    default:
        return XoEntity::ProcessChunk(stream, chunk_id);
    }
}

// ---- XoDrawable -----------------------------------------------------------------

XoDrawable::XoDrawable(const char* name, XoGroup* parent) : XoVisual(name, parent) { _SetKind(0); }

XoDrawable::XoDrawable(const XoDrawable& src) : XoVisual(src)
{
    // Starts as a node without a shape; SetShape then sets kind and hint from the shape, which
    // both drawables end up sharing.
    _SetKind(0);
    SetShape(src.shape_.get());
}

XoDrawable::~XoDrawable() = default;

XoEntity* XoDrawable::Copy() const { return new XoDrawable(*this); }

void XoDrawable::SetShape(XoShape* shape)
{
    // Change the shape through here rather than by assigning shape_: the node counts as a visual
    // only while it has one.
    shape_ = shape;
    if (shape) {
        hints_ |= HINT_BOUNDING_VOLUME;
        _SetKind(KB_VISUAL);
    } else {
        _SetKind(0);
    }
}

void XoDrawable::Render(RenderInfo_t& ri, XoMaterial*)
{
    if (shape_)
        shape_->Render(ri);
}

XoShape* XoDrawable::UpdateBoundingVolume(int32_t kind)
{
    if (kind != KIND_VISUAL)
        return GetBoundingVolume(kind);
    // Having no shape also drops the stored volume and clears the hint, so no earlier shape's
    // bounds remain.
    if (!shape_) {
        bounding_[KIND_VISUAL] = nullptr;
        hints_ &= ~HINT_BOUNDING_VOLUME;
        return nullptr;
    }
    // A turning billboard keeps to a volume that does not turn with it.
    bounding_[KIND_VISUAL] = billboard_ == BILLBOARD_NONE ? shape_->GetBoundingVolume()
                                                          : static_cast<XoShape*>(shape_->GetBoundingSphere());
    hints_ |= HINT_BOUNDING_VOLUME;
    return bounding_[KIND_VISUAL].get();
}

bool XoDrawable::CheckWithRay(DTreePicker& picker, const Line3& line)
{
    return CheckShapeWithRay(this, shape_.get(), picker, line);
}

void XoDrawable::DoAddProperties()
{
    XoVisual::DoAddProperties();
    AddPropertyRO("RenderShape", &XoDrawable::_CD)->SetConst(&shape_, PT_OBJECTREF, 0, nullptr, 0, 0);
}

bool XoDrawable::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoVisual::WriteToStream(stream, flags);
    return WriteShape(stream, flags, shape_.get(), kRenderShapeChunk);
}

bool XoDrawable::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    switch (chunk_id) {
    case kRenderShapeChunk:
        if (_ChunkHolds(stream, 4))
            SetShape(zeph_cast<XoShape>(stream->ReadReference()));
        return true;
    case kLegacyShapeChunk:
        // The older layout carries two references, shape first and then material, and the reads
        // must keep that order.
        if (!_ChunkHolds(stream, 8))
            return true;
        SetShape(zeph_cast<XoShape>(stream->ReadReference()));
        material_ = zeph_cast<XoMaterial>(stream->ReadReference());
        return true;
    default:
        // Passing the rest on lets the parent restore the billboard type and material.
        return XoVisual::ProcessChunk(stream, chunk_id);
    }
}

// ---- XoShapeDrawer ----------------------------------------------------------------

XoShapeDrawer::XoShapeDrawer(const char* name, XoGroup* parent) : XoEntity(name, parent) {}

XoShapeDrawer::XoShapeDrawer(const XoShapeDrawer& src) : XoEntity(src)
{
    _SetKind(0);
    SetShape(src.shape_.get());
}

XoShapeDrawer::~XoShapeDrawer() = default;

XoEntity* XoShapeDrawer::Copy() const { return new XoShapeDrawer(*this); }

void XoShapeDrawer::SetShape(XoShape* shape)
{
    shape_ = shape;
    if (shape) {
        hints_ |= HINT_BOUNDING_VOLUME;
        _SetKind(KB_VISUAL);
    } else {
        _SetKind(0);
    }
}

void XoShapeDrawer::Process(ProcessInfo_t& pi)
{
    UpdateMyWorldSpace(pi.parentWorld);
    // A node without a shape still gets its world transform, but pushes no state.
    if (!CheckVisibility(pi.renderInfo) || !shape_)
        return;
    const int32_t pushed = PushState(pi.renderState, render_state_.get());
    shape_->Render(pi.renderInfo);
    PopState(pi.renderState, pushed);
}

XoShape* XoShapeDrawer::UpdateBoundingVolume(int32_t kind)
{
    if (kind != KIND_VISUAL)
        return GetBoundingVolume(kind);
    if (!shape_) {
        bounding_[KIND_VISUAL] = nullptr;
        hints_ &= ~HINT_BOUNDING_VOLUME;
        return nullptr;
    }
    // This class never turns toward the camera, so the shape's own volume serves without the
    // sphere a billboard needs.
    bounding_[KIND_VISUAL] = shape_->GetBoundingVolume();
    hints_ |= HINT_BOUNDING_VOLUME;
    return bounding_[KIND_VISUAL].get();
}

bool XoShapeDrawer::CheckWithRay(DTreePicker& picker, const Line3& line)
{
    return CheckShapeWithRay(this, shape_.get(), picker, line);
}

void XoShapeDrawer::DoAddProperties()
{
    XoEntity::DoAddProperties();
    AddPropertyRO("RenderShape", &XoShapeDrawer::_CD)->SetConst(&shape_, PT_OBJECTREF, 0, nullptr, 0, 0);
}

bool XoShapeDrawer::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoEntity::WriteToStream(stream, flags);
    // Uses the same helper and chunk layout as XoDrawable: one reference to the shape.
    return WriteShape(stream, flags, shape_.get(), kRenderShapeChunk);
}

bool XoShapeDrawer::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kRenderShapeChunk)
        return XoEntity::ProcessChunk(stream, chunk_id);
    // Goes through SetShape so that a loaded node gets its kind and bounding hint along with the
    // shape.
    if (_ChunkHolds(stream, 4))
        SetShape(zeph_cast<XoShape>(stream->ReadReference()));
    return true;
}
