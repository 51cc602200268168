// Start-up self-test of the type library: a fixed series of checks run by
// the first zeph_Init. A failed assertion writes one line to the debugger
// output and nothing else; start-up always goes on.
#pragma once

namespace zephTypes {

void RunSelfTest();

} // namespace zephTypes
