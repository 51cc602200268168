// Test support of the utilities plug-in's test programs: the core runs once
// for the program with the plug-in's classes registered as a program that
// links the plug-in registers them (RegisterPlugInClasses_zephUtils), the
// error log's texts and the debug lines are collected.
#pragma once

#include <string>
#include <vector>

#include "core/testing/CoreTestEnvironment.h"

namespace utilstest {

using zeph::testing::ClearLogs;
using zeph::testing::DebugLines;
using zeph::testing::Log;
// Whether a collected text contains the part.
using zeph::testing::LogHas;

// Registers the environment; call once per program from a static initialiser.
bool AddEnvironment();

} // namespace utilstest
