// The application functions of the global interface.
#pragma once

#include <cstdint>

#include "core/object/Export.h"

// Gets the application service of that class name, keeps it as the current
// application and runs its Main; -1 when there is none.
ZEPH_C_EXPORT int32_t zeph_Main(const char* service_name, int32_t argc, char** argv);
// Asks the current (else the running) application to quit and lets go of it.
ZEPH_C_EXPORT void zeph_Quit(int32_t code);
