// The abstract typed stream through which every streamable object writes and
// reads itself. Typed values are raw little-endian bytes passed through
// ReadBlock/WriteBlock; the chunked implementation and the byte sinks derive
// from it.
#pragma once

#include <cstdint>

#include "core/object/XoBasic.h"
#include "core/types/DTransform.h"
#include "core/types/Matrix33.h"
#include "core/types/Quaternion.h"
#include "core/types/String.h"
#include "core/types/Vector3.h"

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
    // As ReadReference; `written` receives what the writer stored: 0 for a
    // null reference, anything else for an object (resolved or not), so that
    // a reader can keep in step with what followed the reference.
    virtual XoStreamed* ReadReferenceWithID(int32_t& written);
    virtual zephTypes::DynString ReadString();
    virtual double ReadDouble();
    virtual float ReadFloat();
    virtual int32_t ReadInt();
    // 0-255, or -1 when no byte was read.
    virtual int32_t ReadByte();
    // Components the data does not supply keep the all-ones bit pattern (NaN).
    virtual zephTypes::Vector3 ReadVector();
    virtual zephTypes::Quaternion ReadQuat();
    virtual zephTypes::Matrix33 ReadMatrix();
    // Reads a transform record and applies it; returns its part mask.
    virtual uint32_t ReadTransform(zephTypes::DTransform& transform);
    virtual bool Skip(int64_t count) = 0;
    // Bytes left in the sized chunk being read, or -1 when the stream cannot
    // tell. Readers check counts and sizes from the data against it before
    // they allocate.
    virtual int64_t GetChunkBytesLeft() const { return -1; }

    virtual bool WriteBlock(const void* buffer, int32_t count) = 0;
    virtual bool WriteReference(XoStreamed* object) = 0;
    virtual bool WriteString(const char* text);
    virtual bool WriteDouble(const double& value);
    virtual bool WriteFloat(float value);
    virtual bool WriteInt(int32_t value);
    virtual bool WriteByte(char value);
    virtual bool WriteVector(const zephTypes::Vector3& v);
    virtual bool WriteQuat(const zephTypes::Quaternion& q);
    virtual bool WriteMatrix(const zephTypes::Matrix33& m);
    // Writes the parts of the transform that `mask` selects (all four when
    // its high nibble is 0).
    virtual bool WriteTransform(const zephTypes::DTransform& transform, uint32_t mask);

    virtual bool StartChunk(uint32_t id, const char* description) = 0;
    virtual bool EndChunk() = 0;
    virtual bool WriteComment(const char* text);
    virtual bool WriteObject(XoStreamed* object) = 0;
    virtual bool WriteObjectData(XoStreamed* object) = 0;
    virtual bool WriteObjectChunk(XoStreamed* object, uint32_t chunk_id) = 0;
    virtual void ReplaceReferences(XoStreamed* before, XoStreamed* now) = 0;
};

// Part-mask bits of a transform record: the low nibble says which parts the
// transform has, the high nibble which parts the record speaks for.
inline constexpr uint32_t ZEPH_TRANSFORM_POSITION = 0x01;
inline constexpr uint32_t ZEPH_TRANSFORM_ROTATION = 0x02;
inline constexpr uint32_t ZEPH_TRANSFORM_DEFORMATION = 0x04;
inline constexpr uint32_t ZEPH_TRANSFORM_MATRIX = 0x08;
inline constexpr uint32_t ZEPH_TRANSFORM_SELECT_ALL = 0xF0;
