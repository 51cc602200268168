#include "core/stream/XoTreeStreamImport.h"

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
    // Every object the file held is listed. Putting the top-level entities
    // under the root group (and scaling them), and sending data chunks
    // without an object there, belong to the scene graph's groups.
    const bool object_file = stream.Process(nullptr);
    stream.CloseFile();
    if (!object_file) {
        const zephTypes::DynString text = zephTypes::DynString::Join("Not an object file: ", url);
        return ErrorMsg(text.c_str());
    }

    for (int32_t i = 0; i < stream.GetObjectCount(); ++i)
        AddImportedObject(stream.GetObjectNo(i));
    return NoError();
}
