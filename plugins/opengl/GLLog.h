// The OpenGL device's diagnostic lines. Debug lines ("GL: ...", "GLvp[...")
// reach the front ends only while the renderer's DebugInfo setting is on;
// warnings and error lines always go to the error log. Every part of the device (surface,
// caches, pipeline) writes through the renderer's one instance.
#pragma once

namespace rtgl {

class GLLog {
public:
    // Formatted into at most 255 characters.
    void Debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void Warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void Error(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    bool debug = false;
};

} // namespace rtgl
