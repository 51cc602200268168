// The abstract typed stream through which every streamable object writes and
// reads itself. Typed values are raw little-endian bytes passed through
// ReadBlock/WriteBlock; the chunked implementation and the byte sinks derive
// from it.
#pragma once

#include <cstdint>

#include "core/object/XoBasic.h"
#include "core/types/String.h"

class XoStreamed;

class ZEPH_EXPORT XoStream : public XoBasic {
public:
    virtual bool OpenURL(const char* url) = 0;
    virtual const char* GetCurrentURL() const = 0;
    virtual uint32_t GetLevelOfDetail() const = 0;
    virtual int64_t GetCurrentPosition() const = 0;
    // Returns the number of bytes read.
    virtual int32_t ReadBlock(void* buffer, int32_t count) = 0;
    virtual XoStreamed* ReadReference() = 0;
    virtual zephTypes::DynString ReadString();
    virtual double ReadDouble();
    virtual float ReadFloat();
    virtual int32_t ReadInt();
    // 0-255, or -1 when no byte was read.
    virtual int32_t ReadByte();
    virtual bool Skip(int64_t count) = 0;

    virtual bool WriteBlock(const void* buffer, int32_t count) = 0;
    virtual bool WriteReference(XoStreamed* object) = 0;
    virtual bool WriteString(const char* text);
    virtual bool WriteDouble(const double& value);
    virtual bool WriteFloat(float value);
    virtual bool WriteInt(int32_t value);
    virtual bool WriteByte(char value);

    virtual bool StartChunk(uint32_t id, const char* description) = 0;
    virtual bool EndChunk() = 0;
    virtual bool WriteComment(const char* text);
    virtual bool WriteObject(XoStreamed* object) = 0;
    virtual bool WriteObjectData(XoStreamed* object) = 0;
    virtual bool WriteObjectChunk(XoStreamed* object, uint32_t chunk_id) = 0;
    virtual void ReplaceReferences(XoStreamed* before, XoStreamed* now) = 0;
};
