// Visibility of the core's exports. Everything the core defines is visible to
// plug-ins; names looked up with dlsym also need C linkage (ZEPH_C_EXPORT).
#pragma once

#define ZEPH_EXPORT __attribute__((visibility("default")))
#define ZEPH_C_EXPORT extern "C" ZEPH_EXPORT
