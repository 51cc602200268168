// What the framework's library shows other libraries: every class and
// function marked with HXCORE_EXPORT (the library is built with hidden
// visibility).
#pragma once

#define HXCORE_EXPORT __attribute__((visibility("default")))
