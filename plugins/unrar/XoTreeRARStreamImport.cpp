/*
 * Reads a scene tree from an archive entry through an UnrarStream into the root group, then walks
 * the objects the stream holds. Each is recorded as imported, and entities without a parent are
 * hung under the root. Scaling touches the entities directly under the root; deeper ones keep
 * their own transforms. Read damage is checked last, so objects read before it stay although the
 * import answers false.
 */
#include "plugins/unrar/XoTreeRARStreamImport.h"

#include <cmath>

#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "plugins/unrar/UnrarStream.h"
#include "plugins/unrar/ZephUnrar.h"

ZEPHUNRAR_IMPLEMENT_CLASS(XoTreeRARStreamImport, Xo3DImport, "Tree rar-stream loader")

XoTreeRARStreamImport::XoTreeRARStreamImport()
{
    AddExtension("zeph.rar");
    AddExtension("tre.rar");
    AddExtension("rar");
    AddExtension("hxgeom");
}

void XoTreeRARStreamImport::DoAddProperties()
{
    Xo3DImport::DoAddProperties();
    AddProperty("Archive")->_Set(archive_);
}

bool XoTreeRARStreamImport::DoImport(const char* url)
{
    UnrarStream stream;
    // Data chunks without an object of their own fill the root group.
    if (!stream.ReadSendDataTo(url, GetRoot())) {
        stream.CloseFile();
        return false;
    }
    XoGroup* root = GetRoot();
    const double scaling = GetScaling();
    // A scaling less than 1/65536 (about 0.0000153) away from 1 counts as none: 1.00001 leaves the
    // tree untouched, 1.0001 is applied.
    const bool scaled = std::fabs(scaling - 1.0) >= 1.0 / 65536.0;
    const auto s = static_cast<float>(scaling);
    for (int32_t i = 0; i < stream.GetObjectCount(); ++i) {
        XoStreamed* object = stream.GetObjectNo(i);
        if (!object)
            continue;
        AddImportedObject(object);
        auto* entity = zeph_cast<XoEntity>(object);
        if (!entity || entity == root)
            continue;
        if (entity->GetParent() != root) {
            // Entities the file puts under others stay where they are.
            if (entity->GetParent())
                continue;
            entity->SetParent(root);
        }
        if (!scaled)
            continue;
        const zephTypes::DTransform& t = entity->GetTransform();
        entity->MoveTo((t.HasPosition() ? t.GetPosition() : zephTypes::Vector3(0, 0, 0)) * s);
        entity->ScaleBy(s);
        if (XoGroup* parent = entity->GetParent())
            parent->UpdateBoundingVolume(entity, 0.0f);
    }
    if (stream.HasReadError()) {
        // The stream has reported the damage with the entry's name.
        SetLastError(ZEPH_ERROR_WORD, "Damaged archive entry");
        return false;
    }
    return NoError();
}
