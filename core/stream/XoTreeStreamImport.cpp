/*
 * Reads an object file into a local stream, then walks the stream's id table, listing each object
 * found and hanging parentless entities under the root group, scaled by the import factor. Without
 * a root, objects are only listed.
 */
#include "core/stream/XoTreeStreamImport.h"

#include <cmath>

#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/stream/FileStream.h"

ZEPH_IMPLEMENT_CLASS(XoTreeStreamImport, Xo3DImport, "Tree-stream loader", "zeph IO")

XoTreeStreamImport::XoTreeStreamImport()
{
    AddExtension("zeph");
    AddExtension("tre");
}

bool XoTreeStreamImport::DoImport(const char* url)
{
    FileStream stream;
    if (!stream.OpenFile(url)) {
        const zephTypes::DynString text = zephTypes::DynString::Join("File not found: ", url);
        return ErrorMsg(text.c_str());
    }
    // Data chunks without an object of their own fill the root group.
    const bool object_file = stream.Process(GetRoot());
    stream.CloseFile();
    if (!object_file) {
        const zephTypes::DynString text = zephTypes::DynString::Join("Not an object file: ", url);
        return ErrorMsg(text.c_str());
    }

    const double scaling = GetScaling();
    // A factor of 1.00001 counts as unscaled, 1.0001 does not.
    const bool scaled = std::fabs(scaling - 1.0) >= 1.0 / 65536.0;
    for (int32_t i = 0; i < stream.GetObjectCount(); ++i) {
        XoStreamed* object = stream.GetObjectNo(i);
        // Ids may have gaps: ids 1 and 3 leave slot 2 empty, so index 1 gives null.
        if (!object)
            continue;
        AddImportedObject(object);
        // The root can be in the table too, because a data chunk with an unknown id registers its
        // target there; it must not become its own parent.
        auto* entity = zeph_cast<XoEntity>(object);
        // Entities with a parent in the file stay where they are.
        if (!entity || entity->GetParent() || !GetRoot() || entity == GetRoot())
            continue;
        entity->SetParent(GetRoot());
        if (!scaled || entity->GetParent() != GetRoot())
            continue;
        const auto s = static_cast<float>(scaling);
        const zephTypes::DTransform& t = entity->GetTransform();
        // With s = 0.5, position (4, 0, 2) becomes (2, 0, 1).
        entity->MoveTo((t.HasPosition() ? t.GetPosition() : zephTypes::Vector3(0, 0, 0)) * s);
        entity->ScaleBy(s);
        GetRoot()->UpdateBoundingVolume(entity, 0.0f);
    }
    return NoError();
}
