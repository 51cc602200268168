/*
 * Prepares the test program through global test environments and turns streamed objects into bytes
 * and back. Write and WriteData fill a memory stream, ReadAll and Read make new objects from such
 * bytes, and ReadDataInto fills an object that already exists. CutChunk works on the written bytes
 * themselves, with Get and Put reading and patching the size words.
 */
#include "RenderTestSupport.h"

#include "FakeImporter.h"

#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/MemoryObjects.h"

#include <gtest/gtest.h>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/stream/MemoryStream.h"
#include "core/stream/ZEPH_Stream.h"
#include "core/types/LittleEndian.h"

namespace rendertest {

namespace {

// The core runs once for the whole program.
[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

// The texture service's bitmap dispatcher collects the importers registered
// when it is made: the fake one joins before any test runs.
class FakeImporterEnvironment : public ::testing::Environment {
public:
    void SetUp() override { RegisterFakeImporter(); }
};
// GoogleTest takes ownership of the environment and sets environments up in the order they were
// added. This one is defined after the core's, so it is added second.
[[maybe_unused]] ::testing::Environment* const importer_environment =
    ::testing::AddGlobalTestEnvironment(new FakeImporterEnvironment);

} // namespace

std::vector<uint8_t> Write(const std::vector<XoStreamed*>& objects)
{
    return zeph::testing::WriteToMemory(0, [&objects](MemoryStream& stream) {
        for (XoStreamed* object : objects)
            stream.WriteObject(object);
    });
}

std::vector<uint8_t> WriteData(XoStreamed* object, uint32_t flags)
{
    return zeph::testing::WriteToMemory(flags, [object](MemoryStream& stream) { stream.WriteObjectData(object); });
}

bool ReadDataInto(const std::vector<uint8_t>& bytes, XoStreamed* target)
{
    MemoryStream in;
    return in.ReadSendDataTo(bytes.data(), static_cast<uint32_t>(bytes.size()), target);
}

std::vector<StrongPtr<XoStreamed>> ReadAll(const std::vector<uint8_t>& bytes)
{
    MemoryStream stream;
    std::vector<StrongPtr<XoStreamed>> objects;
    if (!stream.Read(bytes.data(), static_cast<uint32_t>(bytes.size())))
        return objects;
    // The strong pointers are taken while the local stream still exists, so the objects can
    // outlive it.
    for (int32_t i = 0; i < stream.GetObjectCount(); ++i)
        objects.emplace_back(stream.GetObjectNo(i));
    return objects;
}

StrongPtr<XoStreamed> Read(const std::vector<uint8_t>& bytes)
{
    std::vector<StrongPtr<XoStreamed>> objects = ReadAll(bytes);
    return objects.empty() ? nullptr : objects[0];
}

// A chunk is an id word, a size word and the payload, so the payload starts at `at` + 8. With `at`
// = 100, an old size of 40 and a new size of 12, bytes up to 120 are kept, copying resumes at 148
// and 28 bytes are removed. The new size must not exceed the old one.
std::vector<uint8_t> CutChunk(const std::vector<uint8_t>& bytes, long at, uint32_t size)
{
    const uint32_t old_size = Get(bytes, static_cast<size_t>(at) + 4);
    const uint32_t removed = old_size - size;
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + at + 8 + size);
    out.insert(out.end(), bytes.begin() + at + 8 + old_size, bytes.end());
    Put(out, static_cast<size_t>(at) + 4, size);
    // Enclosing chunks: the header at 0 and the object chunks that span `at`.
    std::vector<size_t> outer{0};
    // The search runs over the uncut bytes, whose sizes still tell which object chunks reach past
    // `at`. Those found start before the cut, so their offsets hold in the shortened copy too.
    for (long o = Find(bytes, CHUNK_OBJECT); o >= 0 && o < at; o = Find(bytes, CHUNK_OBJECT, o + 1))
        if (o + 8 + static_cast<long>(Get(bytes, o + 4)) > at)
            outer.push_back(static_cast<size_t>(o));
    for (size_t o : outer)
        Put(out, o + 4, Get(out, o + 4) - removed);
    return out;
}

void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t word) { zephTypes::PutU32LE(&bytes[at], word); }

uint32_t Get(const std::vector<uint8_t>& bytes, size_t at) { return zephTypes::GetU32LE(&bytes[at]); }

} // namespace rendertest
