// Records of the editable render mesh. Faces (DFace) reach their corners'
// positions, normals and colours through the corner record.
#pragma once

#include <cstdint>

// One corner of a mesh: a position (vector) paired with a normal, two mapping
// floats, an alpha and a colour. Stored in the mesh's vertex array.
struct DVertex {
    uint16_t vectorNo = 0;
    uint16_t normalNo = 0;
    float u = 0.0f;
    float v = 0.0f;
    float alpha = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};
static_assert(sizeof(DVertex) == 28, "DVertex is a 28-byte record");
