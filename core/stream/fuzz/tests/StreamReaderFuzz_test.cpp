// The fuzz target run as an ordinary test: over the stream fixtures, and
// over an input whose objects register themselves, which must leave nothing
// registered behind for the next input.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/kernel/XoFrontEnd.h"
#include "core/object/XoNamed.h"
#include "core/render/XoRenderState.h"
#include "core/stream/ZEPH_Stream.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void U32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Chunk(std::vector<uint8_t>& out, uint32_t id, const std::vector<uint8_t>& payload)
{
    U32(out, id);
    U32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

// An object chunk of the class with a Named Info chunk that asks for the
// object to be registered with its service.
std::vector<uint8_t> RegisteredObject(int32_t id, uint32_t class_id)
{
    std::vector<uint8_t> named;
    U32(named, 4);
    named.insert(named.end(), {'n', 'a', 'm', 'e'});
    named.push_back(1);
    std::vector<uint8_t> object;
    U32(object, static_cast<uint32_t>(id));
    U32(object, class_id);
    U32(object, 0);
    U32(object, 0);
    Chunk(object, XoNamed::_ID, named);
    std::vector<uint8_t> out;
    Chunk(out, CHUNK_OBJECT, object);
    return out;
}

class FuzzTarget : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LLVMFuzzerInitialize(nullptr, nullptr); }
};

TEST_F(FuzzTarget, InputsLeaveNoRegistrationsBehind)
{
    std::vector<uint8_t> body = RegisteredObject(1, XoConsoleFrontEnd::_ID);
    const std::vector<uint8_t> state = RegisteredObject(2, XoRenderState::_ID);
    body.insert(body.end(), state.begin(), state.end());
    std::vector<uint8_t> input;
    Chunk(input, CHUNK_HEADER, body);

    const int32_t front_ends = XoConsoleFrontEnd::_CD.GetInstances();
    const int32_t states = XoRenderState::_CD.GetInstances();
    for (int k = 0; k < 5; ++k)
        LLVMFuzzerTestOneInput(input.data(), input.size());
    EXPECT_EQ(XoConsoleFrontEnd::_CD.GetInstances(), front_ends);
    EXPECT_EQ(XoRenderState::_CD.GetInstances(), states);
}

TEST_F(FuzzTarget, ReadsEveryStreamFixture)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZEPH_STREAM_FIXTURES)) {
        if (entry.path().extension() != ".tre")
            continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++files;
    }
    EXPECT_GT(files, 5);
}

} // namespace
