#include "core/stream/XoStream.h"

#include <cstring>
#include <memory>

namespace {

// Values are stored little-endian; this build runs on little-endian hosts,
// where the bytes of a value are its file bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stream byte order assumes a little-endian host");

template <class T>
T ReadValue(XoStream& s, T preset)
{
    T value = preset;
    s.ReadBlock(&value, sizeof value);
    return value;
}

} // namespace

zephTypes::DynString XoStream::ReadString()
{
    const int32_t length = ReadInt();
    if (length <= 0)
        return {};
    std::unique_ptr<char[]> text(new char[static_cast<size_t>(length) + 1]);
    const int32_t got = ReadBlock(text.get(), length);
    text[got > 0 ? got : 0] = 0;
    return zephTypes::DynString(text.get());
}

double XoStream::ReadDouble() { return ReadValue<double>(*this, 0.0); }
float XoStream::ReadFloat() { return ReadValue<float>(*this, 0.0f); }
int32_t XoStream::ReadInt() { return ReadValue<int32_t>(*this, 0); }

int32_t XoStream::ReadByte()
{
    unsigned char b = 0;
    return ReadBlock(&b, 1) == 1 ? b : -1;
}

bool XoStream::WriteString(const char* text)
{
    const int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    if (!WriteInt(length))
        return false;
    return length == 0 || WriteBlock(text, length);
}

bool XoStream::WriteDouble(const double& value) { return WriteBlock(&value, sizeof value); }
bool XoStream::WriteFloat(float value) { return WriteBlock(&value, sizeof value); }
bool XoStream::WriteInt(int32_t value) { return WriteBlock(&value, sizeof value); }
bool XoStream::WriteByte(char value) { return WriteBlock(&value, 1); }
bool XoStream::WriteComment(const char*) { return true; }
