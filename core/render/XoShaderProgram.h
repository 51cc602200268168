// XoShaderProgram: the source text of a shader program and the kind of
// script it is. Shader properties refer to one; the render device compiles
// the text once per program id. A program read from a file keeps the file's
// name, and object files then store only that name.
#pragma once

#include <cstdint>

#include "core/object/XoStreamed.h"
#include "core/types/IDBroker.h"
#include "core/types/String.h"

// What kind of script the text is; only 3 (read from a file) is given by
// this class, callers of SetData choose the others.
using scripttype_t = int32_t;
inline constexpr scripttype_t SCRIPT_FROM_FILE = 3;

ZEPH_CLASS_DESC(XoShaderProgram)

class ZEPH_EXPORT XoShaderProgram : public XoStreamed {
    // An older fixed id, not the name's CRC.
    ZEPH_DECLARE_CLASS_ID(XoShaderProgram, 0x78B46DC1u)

    static constexpr uint32_t kDataChunk = 0x3E13B3A4;
    static constexpr uint32_t kImportChunk = _ID + 1;

    XoShaderProgram() = default;
    XoShaderProgram(const XoShaderProgram&) = delete;
    XoShaderProgram& operator=(const XoShaderProgram&) = delete;
    ~XoShaderProgram() override;

    uint32_t GetSizeEstimate() const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // Equal script texts, ignoring case (a missing text counts as empty).
    virtual bool _Compare(const XoShaderProgram* other) const;

    // An empty or null text clears it. Always true.
    bool SetData(const char* text, scripttype_t type);
    // The whole file (through the file service) becomes the text, type 3,
    // and its name is kept; false, and nothing changes, for a file that
    // cannot be opened, is empty or reads short.
    bool Load(const char* file_name);
    const char* GetData() const { return text_.get(); }
    scripttype_t GetType() const { return type_; }
    const char* GetFileName() const { return file_.get(); }

    int32_t RequestID();
    int32_t GetID() const { return id_; }

    static constinit zephTypes::IDBroker shader_ids;

private:
    scripttype_t type_ = 0;
    zephTypes::DynString text_;
    zephTypes::DynString file_;
    int32_t id_ = -1;
};
