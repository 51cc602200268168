/*
 * Builds the toolkit's scene tree from a loaded benchmark file and moves a camera around it.
 * Positions, normals, the light and the orbit all pass through Mirror, so they stay consistent in
 * the toolkit's left-handed space; mirroring only some of them would change the picture. Fit must
 * run before Place, which reads the centre and distance that Fit stores. The orbit, light
 * direction and clipping distances repeat the numbers of the plain GLX program, so a change here
 * needs the same change there.
 */
#include "bench/GLScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/render/XoGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoTexture.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"

using zephTypes::Vector3;

namespace zeph_bench {
namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

StrongPtr<XoGroup> BuildScene(const SceneFile& file, const std::string& texture_file, bool device_defaults)
{
    StrongPtr<XoGroup> root = new XoGroup("scene");
    for (const SceneObject& object : file.objects) {
        // Vertices are kept relative to the mirrored centre: for a box from 2 to 6 in z the centre
        // is -4, and a vertex at 6 becomes -6 + 4 = -2.
        const Vector3 centre = Mirror((object.min + object.max) * 0.5f);
        const auto n = static_cast<int32_t>(object.positions.size());
        StrongPtr<XoVertexData> data = new XoVertexData;
        data->SetVertexCount(n);
        Vector3* positions = data->GetVectors();
        Vector3* normals = data->CreateNormals();
        for (int32_t v = 0; v < n; ++v) {
            positions[v] = Mirror(object.positions[static_cast<size_t>(v)]) - centre;
            normals[v] = Mirror(object.normals[static_cast<size_t>(v)]);
        }
        // The toolkit's v runs down the image, the file's up it.
        float* uvs = data->CreateTextureSet(0, 2);
        for (int32_t v = 0; v < n; ++v) {
            uvs[2 * v] = object.uvs[static_cast<size_t>(2 * v)];
            // For example, 0.25 becomes 0.75.
            uvs[2 * v + 1] = 1.0f - object.uvs[static_cast<size_t>(2 * v + 1)];
        }
        uint16_t* indices = data->CreateIndices(static_cast<int32_t>(object.indices.size()));
        // Copied in the file's order: the mirrored z reverses the triangles' winding, and the
        // device's own mirror turns it back.
        std::copy(object.indices.begin(), object.indices.end(), indices);
        data->SetGeomType(VD_GEOM_TRIANGLES);
        auto* geometry = new XoGeometry(nullptr, root);
        geometry->Add(data);
        geometry->MoveTo(centre);
    }
    StrongPtr<XoMaterialProperty> material = new XoMaterialProperty;
    // These diffuse and ambient values equal OpenGL's default material, which the GLX program
    // leaves in place.
    material->SetDiffuse(zephTypes::DColor(0.8f, 0.8f, 0.8f));
    material->SetAmbient(zephTypes::DColor(0.2f, 0.2f, 0.2f));
    root->CreateRenderState()->Push(material.get());
    if (!texture_file.empty()) {
        StrongPtr<XoTexture> texture = new XoTexture;
        if (!device_defaults) {
            // Settings a texture brings along are the limits of its import:
            // full colour and no mip-maps.
            texture->SetACG(0, 8, false);
            texture->SetMipMaps(1);
        }
        texture->Load(texture_file.c_str());
        StrongPtr<XoTextureProperty> textures = new XoTextureProperty;
        textures->SetMap(0, texture.get());
        root->CreateRenderState()->Push(textures.get());
    }
    // Lit from where other viewers light the scene.
    auto* sun = new XoLight("sun", root);
    sun->SetType(LIGHT_DIRECTIONAL);
    // The direction in which the light travels, hence the negative of the GLX program's vector
    // (0.3, 1.0, 0.5), which points towards the light.
    sun->SetDirection(Mirror(Vector3(-0.3f, -1.0f, -0.5f)));
    sun->IncludeObject(root);
    // Runs last, once every geometry has been moved to its centre.
    root->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    root->UpdateTreeWorldSpace();
    return root;
}

void Orbit::Fit(const SceneFile& file, XoCamera* camera)
{
    const Vector3 half = (file.max - file.min) * 0.5f;
    const float r = half.Length();
    centre = Mirror((file.min + file.max) * 0.5f);
    distance = static_cast<float>(r / std::sin(22.5 * kPi / 180.0) * 1.05);
    // The field of view spans the width: 45 degrees high at 4:3.
    const double vertical = 45.0 * kPi / 180.0;
    // Widening goes through the tangent, as angles do not scale with the aspect ratio: 45 degrees
    // high gives about 57.8 degrees across, not 60.
    camera->SetFOV(static_cast<float>(2.0 * std::atan(std::tan(vertical / 2.0) * 4.0 / 3.0) * 180.0 / kPi));
    camera->SetFarDist((distance + r) * 1.02f);
    camera->SetNearDist(std::max(distance - 1.02f * r, 0.01f * distance));
}

void Orbit::Place(XoCamera* camera, int frame) const
{
    const double a = 2.0 * kPi * (frame % 300) / 300.0;
    const double up = 30.0 * kPi / 180.0;
    const Vector3 offset(static_cast<float>(std::cos(up) * std::sin(a)), static_cast<float>(std::sin(up)),
                         static_cast<float>(std::cos(up) * std::cos(a)));
    // The centre is already mirrored, so only the offset is mirrored here. In frame 0 the offset
    // (0, 0.5, 0.87) becomes (0, 0.5, -0.87).
    const Vector3 eye = centre + Mirror(offset) * distance;
    camera->MoveTo(eye);
    // Points from the eye at the centre; the vector has the orbit's distance as its length, not 1.
    camera->SetDirection(centre - eye);
}

} // namespace zeph_bench
