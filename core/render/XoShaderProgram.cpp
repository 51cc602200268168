/*
 * Holds a shader's script text, set directly or read whole from a file, and moves it to and from
 * object streams. Load fills text, type and file name together; a stream then carries either the
 * text itself or just the file name. In the second case reading the stream calls Load again, so
 * the file must be reachable at that time.
 */
#include "core/render/XoShaderProgram.h"

#include <strings.h>

#include <cstring>
#include <limits>
#include <vector>

#include "core/stream/DSmartFile.h"
#include "core/stream/XoStream.h"

ZEPH_IMPLEMENT_CLASS(XoShaderProgram, XoStreamed, "Shader script", "")

constinit zephTypes::IDBroker XoShaderProgram::shader_ids;

XoShaderProgram::~XoShaderProgram()
{
    if (id_ >= 0)
        shader_ids.ReleaseID(id_);
}

int32_t XoShaderProgram::RequestID()
{
    if (id_ < 0)
        id_ = shader_ids.RequestID();
    return id_;
}

uint32_t XoShaderProgram::GetSizeEstimate() const
{
    return static_cast<uint32_t>(sizeof(*this)) + static_cast<uint32_t>(text_.Length()) +
           static_cast<uint32_t>(file_.Length()) + 8u;
}

// Type and file name are not compared, so a loaded program can equal one set through SetData.
bool XoShaderProgram::_Compare(const XoShaderProgram* other) const
{
    if (!other)
        return false;
    return other == this || strcasecmp(text_.c_str(), other->text_.c_str()) == 0;
}

bool XoShaderProgram::SetData(const char* text, scripttype_t type)
{
    text_ = text && *text ? text : nullptr;
    type_ = type;
    Invalidate();
    return true;
}

bool XoShaderProgram::Load(const char* file_name)
{
    if (!file_name || !*file_name)
        return false;
    DSmartFile file;
    if (!file.Open(file_name, false))
        return false;
    const int64_t size = file.FileSize();
    if (size <= 0 || size >= std::numeric_limits<int32_t>::max())
        return false;
    // The extra zero byte ends the text as a C string. The size limit above leaves room for it and
    // lets the size fit Read's 32-bit count.
    std::vector<char> text(static_cast<size_t>(size) + 1, 0);
    if (file.Read(text.data(), static_cast<int32_t>(size)) != size)
        return false;
    text_ = text.data();
    Invalidate();
    type_ = SCRIPT_FROM_FILE;
    file_ = file_name;
    return true;
}

bool XoShaderProgram::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (flags & 0x10)
        RemoveRestorePoint();
    // The import chunk takes the place of the data chunk and is written even when flag 2 is not
    // set.
    if ((flags & 0x20) && !file_.IsEmpty()) {
        bool ok = stream->StartChunk(kImportChunk, "ShaderProgram Import");
        ok = stream->WriteString(file_.c_str()) && ok;
        return stream->EndChunk() && ok;
    }
    if (!(flags & 2))
        return true;
    bool ok = stream->StartChunk(kDataChunk, "ShaderProgram_v1");
    ok = stream->WriteInt(type_) && ok;
    ok = stream->WriteString(text_.c_str()) && ok;
    return stream->EndChunk() && ok;
}

bool XoShaderProgram::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    switch (chunk_id) {
    case kImportChunk: {
        const zephTypes::DynString name = stream->ReadString();
        // If the file cannot be loaded, the program keeps what it held; the chunk still counts as
        // handled.
        Load(name.get());
        return true;
    }
    case kDataChunk: {
        type_ = stream->ReadInt();
        const zephTypes::DynString text = stream->ReadString();
        text_ = text.get();
        Invalidate();
        return true;
    }
    default:
        return XoStreamed::ProcessChunk(stream, chunk_id);
    }
}
