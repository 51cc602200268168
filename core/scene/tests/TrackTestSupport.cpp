#include "TrackTestSupport.h"

#include "core/testing/CoreTestEnvironment.h"

#include <gtest/gtest.h>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/stream/MemoryStream.h"
#include "core/types/LittleEndian.h"

namespace tracktest {

namespace {

// The core runs once for the whole program.
[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

} // namespace

std::vector<uint8_t> Write(XoStreamed* object)
{
    MemoryStream measure;
    EXPECT_TRUE(measure.CreateDummyStream());
    measure.WriteObject(object);
    measure.CloseStream();
    std::vector<uint8_t> bytes(static_cast<size_t>(measure.GetCurrentPosition()));
    MemoryStream stream;
    EXPECT_TRUE(stream.CreateStream(bytes.data(), static_cast<uint32_t>(bytes.size())));
    stream.WriteObject(object);
    EXPECT_TRUE(stream.CloseStream());
    return bytes;
}

StrongPtr<XoStreamed> Read(const std::vector<uint8_t>& bytes)
{
    MemoryStream stream;
    if (!stream.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) || stream.GetObjectCount() < 1)
        return nullptr;
    return StrongPtr<XoStreamed>(stream.GetObjectNo(0));
}

long Find(const std::vector<uint8_t>& bytes, uint32_t word, size_t from)
{
    for (size_t i = from; i + 4 <= bytes.size(); ++i)
        if (Get(bytes, i) == word)
            return static_cast<long>(i);
    return -1;
}

void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t word)
{
    zephTypes::PutU32LE(&bytes[at], word);
}

uint32_t Get(const std::vector<uint8_t>& bytes, size_t at)
{
    return zephTypes::GetU32LE(&bytes[at]);
}

} // namespace tracktest
