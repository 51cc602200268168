// The checks of the start-up self-test, one function each, in the order
// RunSelfTest calls them. Only the self-test and its tests include this.
#pragma once

#include <functional>

#include "core/types/Random.h"

namespace zephTypes {

// Reports a failed assertion: "zephTypes unit test failed: " and `text`, then
// "\n" as a second write, to the debugger output.
void SelfTestAssert(bool ok, const char* text);

// Tests watch every assertion, held or not, through this hook. Returns the
// previous observer; an empty function removes it.
using SelfTestObserver = std::function<void(bool ok, const char* text)>;
SelfTestObserver SetSelfTestObserver(SelfTestObserver observer);

void CheckNaN();
void CheckNumeric();
void CheckVectors();
void CheckStrings();
void CheckByteArray();
void CheckByteQueue();
void CheckRLEArray();
void CheckRLEMatrix();
void CheckUniqueIDs();
void CheckIDMap();
// Counts the ones in a million bits of `generator`.
void CheckRandomBits(DRandom generator = DRandom());
void CheckPlaneIntersection();

} // namespace zephTypes
