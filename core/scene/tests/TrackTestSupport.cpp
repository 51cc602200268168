/*
 * Adds the core environment to googletest during static initialisation, before any test runs, and
 * patches or reads single little-endian words in a written stream.
 */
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

// Overwrites in place: the four bytes from at must already exist.
void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t word)
{
    zephTypes::PutU32LE(&bytes[at], word);
}

uint32_t Get(const std::vector<uint8_t>& bytes, size_t at)
{
    return zephTypes::GetU32LE(&bytes[at]);
}

} // namespace tracktest
