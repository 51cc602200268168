// HxAbstractMaterials: gives the objects a model marks a flat colour of
// their own (the abstract look) that text commands switch on and off. The
// mark is the entity property "HxAbstractColor" with up to three numbers,
// red, green and blue (0..255); the handler turns each mark into the
// entity's abstract material (zephUtils' XoAbstractMaterial) once, as soon
// as the entity is in the world, and removes the mark. It listens to the
// world group, so entities attached later get theirs too.
// Text commands, each consumed whatever follows "ABSTRACTMATERIALS ":
//   "ABSTRACTALL"  "ORIGALL"           every material's abstract / own look
//   "ABSTRACT " name  "ORIG " name     the entity found by that name
#pragma once

#include <cstdint>

#include "core/types/Color.h"
#include "framework/HxExport.h"
#include "framework/user/HxUserInputHandler.h"

class XoEntity;

ZEPH_CLASS_DESC(HxAbstractMaterials)

class HXCORE_EXPORT HxAbstractMaterials : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxAbstractMaterials)

    HxAbstractMaterials() = default;

    // Links the handler with the world group of its scene and processes the
    // world. Linked once: a second call only processes again.
    void Generate() override;
    // An entity that entered the world is processed.
    void OnMessage(int32_t msg, void* data) override;
    bool OnInput(int32_t id, const void* data) override;

    // The colour of a mark: each number in C notation, cut to its low byte;
    // a component missing or not readable is 255, and reading stops at the
    // first that is not a number.
    static zephTypes::DColor ReadColour(const char* mark);
    // Turns the entity's mark, and those of its subtree, into abstract
    // materials.
    static void Process(XoEntity* entity);
};
