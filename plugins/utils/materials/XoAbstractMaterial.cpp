/*
 * Swaps an entity between two render states kept in one piece of extra data. CreateFor captures
 * the current state, builds a single-material state beside it and attaches both to the entity;
 * later switches only pass one of the two to SetRenderState. Constructor and destructor maintain a
 * static list that the calls for all instances walk, and a static flag keeps their last choice for
 * Default.
 */
#include "plugins/utils/materials/XoAbstractMaterial.h"

#include <algorithm>

#include "core/render/XoMaterialProperty.h"
#include "core/scene/XoEntity.h"

ZEPHUTILS_IMPLEMENT_CLASS(XoAbstractMaterial, XoExtraData, "Abstract Material", "zephUtils")

using zephTypes::DColor;

std::vector<XoAbstractMaterial*> XoAbstractMaterial::all_;
bool XoAbstractMaterial::default_is_abstract_ = false;

XoAbstractMaterial::XoAbstractMaterial()
{
    // Room for twice as many as there are, and never less than 1024, so a
    // scene's worth of marks rarely moves the list.
    if (all_.size() == all_.capacity())
        all_.reserve(std::max<size_t>(2 * all_.size(), 1024));
    all_.push_back(this);
}

XoAbstractMaterial::~XoAbstractMaterial()
{
    // The last entry fills the gap, so nothing is shifted but the order changes: {a, b, c} without
    // a becomes {c, b}.
    const auto it = std::find(all_.begin(), all_.end(), this);
    if (it != all_.end()) {
        *it = all_.back();
        all_.pop_back();
    }
    abstract_ = nullptr;
    own_ = nullptr;
}

XoAbstractMaterial* XoAbstractMaterial::Of(XoEntity* entity)
{
    return entity ? static_cast<XoAbstractMaterial*>(entity->FindExtraData(_ID)) : nullptr;
}

XoAbstractMaterial* XoAbstractMaterial::CreateFor(XoEntity* entity, const DColor& colour)
{
    if (!entity)
        return nullptr;
    if (XoAbstractMaterial* had = Of(entity))
        return had;
    StrongPtr<XoAbstractMaterial> made = new XoAbstractMaterial;
    // May be null; Orig then hands that null back to the entity.
    made->own_ = entity->GetRenderState();
    StrongPtr<XoMaterialProperty> flat = new XoMaterialProperty;
    flat->SetColor(colour);
    flat->SetSpecular(DColor(1.0f, 1.0f, 1.0f));
    made->abstract_ = new XoRenderState;
    made->abstract_->Push(flat.get());
    made->entity_ = entity;
    // The entity's reference keeps the object alive once the local pointer is gone. The look stays
    // as it was, even after AbstractAll, until a switch is called.
    entity->AddExtraData(made.get());
    return made.get();
}

void XoAbstractMaterial::Abstract()
{
    if (entity_)
        entity_->SetRenderState(abstract_.get());
}

void XoAbstractMaterial::Orig()
{
    if (entity_)
        entity_->SetRenderState(own_.get());
}

void XoAbstractMaterial::Default()
{
    if (default_is_abstract_)
        Abstract();
    else
        Orig();
}

void XoAbstractMaterial::Abstract(XoEntity* entity)
{
    if (XoAbstractMaterial* material = Of(entity))
        material->Abstract();
}

void XoAbstractMaterial::Orig(XoEntity* entity)
{
    if (XoAbstractMaterial* material = Of(entity))
        material->Orig();
}

void XoAbstractMaterial::AbstractAll()
{
    default_is_abstract_ = true;
    for (size_t i = 0; i < all_.size(); ++i)
        all_[i]->Abstract();
}

void XoAbstractMaterial::OrigAll()
{
    default_is_abstract_ = false;
    for (size_t i = 0; i < all_.size(); ++i)
        all_[i]->Orig();
}

void XoAbstractMaterial::DefaultAll()
{
    // Reads the flag without changing it, so entities switched singly rejoin the common look.
    for (size_t i = 0; i < all_.size(); ++i)
        all_[i]->Default();
}
