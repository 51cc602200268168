// The application service: what zeph_Main runs and zeph_Quit ends. The core's
// DefaultApplication runs the engine's frame loop; the application framework
// brings its own.
#pragma once

#include <cstdint>

#include "core/kernel/XoManager.h"

ZEPH_CLASS_DESC(XoApplication)

class ZEPH_EXPORT XoApplication : public XoManager {
    ZEPH_DECLARE_CLASS(XoApplication)

    // Runs the application; returns its exit code.
    virtual int32_t Main(int32_t argc, char** argv) = 0;
    // Asks the running application to end.
    virtual void Quit(int32_t code) = 0;
};

ZEPH_CLASS_DESC(DefaultApplication)

class ZEPH_EXPORT DefaultApplication : public XoApplication {
    ZEPH_DECLARE_CLASS(DefaultApplication)

    int32_t Main(int32_t argc, char** argv) override;
    void Quit(int32_t code) override;
};
