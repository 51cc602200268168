/*
 * Turns typed values into raw bytes and back on top of ReadBlock and WriteBlock, which do the
 * actual transfer. Strings carry a length word and transforms a mask word; other values have no
 * tag or size, so a reader must ask for the same types in the same order as they were written.
 * Read methods fall back to presets when data is missing, while write methods report failure
 * through their result.
 */
#include "core/stream/XoStream.h"

#include <cstring>
#include <string>

using zephTypes::DTransform;
using zephTypes::Matrix33;
using zephTypes::Quaternion;
using zephTypes::Vector3;

namespace {

// Values are stored little-endian; this build runs on little-endian hosts,
// where the bytes of a value are its file bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stream byte order assumes a little-endian host");

template <class T>
T ReadValue(XoStream& s, T preset)
{
    // The bytes that ReadBlock does not fill keep the preset, which is how ReadInt yields 0 at the
    // end of the data.
    T value = preset;
    s.ReadBlock(&value, sizeof value);
    return value;
}

// Vectors, quaternions and matrices are runs of floats, packed field by
// field into one block so that each value is one ReadBlock/WriteBlock.
// Floats the data does not supply keep the all-ones bit pattern (NaN).
template <int N>
void ReadFloats(XoStream& s, float* out[N])
{
    unsigned char bytes[4 * N];
    std::memset(bytes, 0xFF, sizeof bytes);
    s.ReadBlock(bytes, sizeof bytes);
    // Copying through the pointers fixes the order in the file and does not require the fields to
    // lie next to each other in memory.
    for (int i = 0; i < N; ++i)
        std::memcpy(out[i], bytes + 4 * i, 4);
}

template <int N>
bool WriteFloats(XoStream& s, const float* const in[N])
{
    unsigned char bytes[4 * N];
    for (int i = 0; i < N; ++i)
        std::memcpy(bytes + 4 * i, in[i], 4);
    return s.WriteBlock(bytes, sizeof bytes);
}

// A string is read in pieces of this size, so that a damaged length costs
// no more memory than the bytes the stream really holds.
constexpr int32_t kStringPiece = 4096;

} // namespace

zephTypes::DynString XoStream::ReadString()
{
    int32_t length = ReadInt();
    // Covers an empty string, a negative length and a length that could not be read.
    if (length <= 0)
        return {};
    std::string text;
    char piece[kStringPiece];
    while (length > 0) {
        // A length of 5000 is read as 4096 and then 904 bytes.
        const int32_t want = length < kStringPiece ? length : kStringPiece;
        const int32_t got = ReadBlock(piece, want);
        if (got <= 0)
            break;
        text.append(piece, static_cast<size_t>(got));
        length -= got;
        // A short piece means that the data has run out; the text read so far is still returned.
        if (got < want)
            break;
    }
    return zephTypes::DynString(text.c_str());
}

double XoStream::ReadDouble() { return ReadValue<double>(*this, 0.0); }
float XoStream::ReadFloat() { return ReadValue<float>(*this, 0.0f); }
int32_t XoStream::ReadInt() { return ReadValue<int32_t>(*this, 0); }

int32_t XoStream::ReadByte()
{
    // Being unsigned, a stored 0xFF returns 255 and stays distinct from the -1 that reports a
    // failed read.
    unsigned char b = 0;
    return ReadBlock(&b, 1) == 1 ? b : -1;
}

Vector3 XoStream::ReadVector()
{
    Vector3 v;
    float* f[3] = {&v.x, &v.y, &v.z};
    ReadFloats<3>(*this, f);
    return v;
}

Quaternion XoStream::ReadQuat()
{
    Quaternion q;
    float* f[4] = {&q.x, &q.y, &q.z, &q.w};
    ReadFloats<4>(*this, f);
    return q;
}

XoStreamed* XoStream::ReadReferenceWithID(int32_t& written)
{
    XoStreamed* object = ReadReference();
    // The flag only mirrors the result: 1 for an object, 0 for null.
    written = object ? 1 : 0;
    return object;
}

Matrix33 XoStream::ReadMatrix()
{
    Matrix33 m;
    float* f[9];
    // The order x, y, z for each of the three vectors, 36 bytes in all, must match WriteMatrix.
    for (int r = 0; r < 3; ++r) {
        f[3 * r] = &m.m[r].x;
        f[3 * r + 1] = &m.m[r].y;
        f[3 * r + 2] = &m.m[r].z;
    }
    ReadFloats<9>(*this, f);
    return m;
}

uint32_t XoStream::ReadTransform(DTransform& t)
{
    // Bits 0x10 to 0x80 select a part, and the matching ZEPH_TRANSFORM flag says that its values
    // follow. A selected part without values is reset, while an unselected one keeps what the
    // transform already had. The parts are read in the order in which WriteTransform writes them.
    const uint32_t mask = static_cast<uint32_t>(ReadInt());
    if (mask & 0x10) {
        if (mask & ZEPH_TRANSFORM_POSITION)
            t.MoveTo(ReadVector());
        else
            t.ResetPosition();
    }
    if (mask & 0x20) {
        if (mask & ZEPH_TRANSFORM_ROTATION)
            t.SetQuat(ReadQuat());
        else
            t.ResetRotation();
    }
    if (mask & 0x40) {
        if (mask & ZEPH_TRANSFORM_DEFORMATION)
            t.SetDeformationMatrix(ReadMatrix());
        else
            t.ResetDeformation();
    }
    if (mask & 0x80) {
        if (mask & ZEPH_TRANSFORM_MATRIX) {
            t.SetMatrix(ReadMatrix());
            // Only the total matrix was stored in this case, so the rotation has to be worked out
            // from it.
            t.CalcRotationMatrix();
        } else if (!(mask & (ZEPH_TRANSFORM_ROTATION | ZEPH_TRANSFORM_DEFORMATION))) {
            // Reset only if neither rotation nor deformation is flagged; otherwise the total
            // belongs to those parts and is left alone.
            t.ResetMatrix();
        }
    }
    return mask;
}

bool XoStream::WriteString(const char* text)
{
    // The length counts bytes without the closing zero: "abc" takes 4 + 3 bytes. Null is written
    // like empty text, as a single zero word.
    const int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    if (!WriteInt(length))
        return false;
    return length == 0 || WriteBlock(text, length);
}

bool XoStream::WriteDouble(const double& value) { return WriteBlock(&value, sizeof value); }
bool XoStream::WriteFloat(float value) { return WriteBlock(&value, sizeof value); }
bool XoStream::WriteInt(int32_t value) { return WriteBlock(&value, sizeof value); }
bool XoStream::WriteByte(char value) { return WriteBlock(&value, 1); }
bool XoStream::WriteVector(const Vector3& v)
{
    const float* f[3] = {&v.x, &v.y, &v.z};
    return WriteFloats<3>(*this, f);
}

bool XoStream::WriteQuat(const Quaternion& q)
{
    const float* f[4] = {&q.x, &q.y, &q.z, &q.w};
    return WriteFloats<4>(*this, f);
}

bool XoStream::WriteMatrix(const Matrix33& m)
{
    const float* f[9];
    for (int r = 0; r < 3; ++r) {
        f[3 * r] = &m.m[r].x;
        f[3 * r + 1] = &m.m[r].y;
        f[3 * r + 2] = &m.m[r].z;
    }
    return WriteFloats<9>(*this, f);
}

bool XoStream::WriteTransform(const DTransform& t, uint32_t mask)
{
    if (t.HasPosition())
        mask |= ZEPH_TRANSFORM_POSITION;
    if (t.HasRotation())
        mask |= ZEPH_TRANSFORM_ROTATION;
    if (t.HasDeformation())
        mask |= ZEPH_TRANSFORM_DEFORMATION;
    // A caller that selects no part gets all of them, so parts the transform lacks are reset on
    // reading.
    if (!(mask & ZEPH_TRANSFORM_SELECT_ALL))
        mask |= ZEPH_TRANSFORM_SELECT_ALL;
    // Rotation and deformation together travel as the total matrix. Bits
    // above the part nibbles belong to the caller (an entity's locks) and
    // stay in the word.
    if ((mask & 0x66) == 0x66)
        mask = (mask & ~0xFFu) | (mask & 0x11) | 0x88;
    // The mask goes first because the reader needs it to know what follows. For example, 0x12377
    // was merged to 0x12399 above, so the word, a position and the total matrix are written: 4 +
    // 12 + 36 bytes.
    if (!WriteInt(static_cast<int32_t>(mask)))
        return false;
    // Both the select bit and the value bit must be set. With 0x12 the rotation has a value bit
    // but is not selected, so no quaternion is written and the reader does not expect one.
    if ((mask & 0x11) == 0x11 && !WriteVector(t.GetPosition()))
        return false;
    if ((mask & 0x22) == 0x22 && !WriteQuat(t.GetQuaternion()))
        return false;
    if ((mask & 0x44) == 0x44 && !WriteMatrix(t.GetDeformationMatrix()))
        return false;
    if ((mask & 0x88) == 0x88 && !WriteMatrix(t.GetMatrix()))
        return false;
    return true;
}

// Comments leave no bytes in this format, so readers need not skip them.
bool XoStream::WriteComment(const char*) { return true; }
