// XMLStream: a write-only object stream that renders what a chunked stream
// would write as indented XML text (one element per typed value and per
// chunk, Base64 for raw blocks), to inspect what objects write. Nothing
// reads these files back.
#pragma once

#include <cstdint>

#include "core/stream/DSmartFile.h"
#include "core/stream/ZEPH_Stream.h"

ZEPH_CLASS_DESC(XMLStream)

class ZEPH_EXPORT XMLStream : public ZEPH_Stream {
    ZEPH_DECLARE_CLASS(XMLStream)

    XMLStream() = default;
    ~XMLStream() override;

    bool CreateStream(const char* url);
    bool CloseStream();
    // Reading is not supported.
    bool Read(const char*) { return false; }
    bool ReadSendDataTo(const char*, XoStreamed*) { return false; }

    bool OpenURL(const char*) override { return false; }
    const char* GetCurrentURL() const override { return url_.c_str(); }
    int64_t GetCurrentPosition() const override { return file_.FilePos(); }
    bool SeekBy(int64_t) override { return true; }
    bool ReadChunk(XoStreamed*) override { return IsReading(); }

    int32_t ReadBlock(void*, int32_t) override { return 0; }
    int32_t ReadByte() override { return -1; }
    int32_t ReadInt() override { return 0; }
    float ReadFloat() override { return 0.0f; }
    double ReadDouble() override { return 0.0; }
    zephTypes::DynString ReadString() override { return {}; }
    zephTypes::Vector3 ReadVector() override { return zephTypes::Vector3(0.0f, 0.0f, 0.0f); }
    zephTypes::Matrix33 ReadMatrix() override { return zephTypes::Matrix33::I; }
    uint32_t ReadTransform(zephTypes::DTransform&) override { return 0; }

    bool WriteBlock(const void* buffer, int32_t count) override;
    bool WriteReference(XoStreamed* object) override;
    bool WriteString(const char* text) override;
    bool WriteDouble(const double& value) override;
    bool WriteFloat(float value) override;
    bool WriteInt(int32_t value) override;
    bool WriteByte(char value) override;
    bool WriteVector(const zephTypes::Vector3& v) override;
    bool WriteQuat(const zephTypes::Quaternion& q) override;
    bool WriteMatrix(const zephTypes::Matrix33& m) override;
    bool WriteTransform(const zephTypes::DTransform& transform, uint32_t mask) override;
    bool StartChunk(uint32_t id, const char* description) override;
    bool EndChunk() override;
    bool WriteComment(const char* text) override;

private:
    // One formatted line at the current indent (cut to 16384 bytes).
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Put(const char* text, size_t length);

    zephTypes::String url_;
    DSmartFile file_;
    int32_t indent_ = 0;
};
