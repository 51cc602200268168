// The user's own text commands, its scripts and start scripts, and the two
// actions the key mapper sends it; with the movie capture and the snapshot
// counter that all users share. HxUser's dispatch calls in here; nothing
// else does.
#pragma once

class HxUser;

class HxUserCommands {
public:
    // The user's own words. True when the text ends the dispatch here, with
    // `result` the dispatch's answer; false when it goes on to the handlers
    // (whether or not it was one of the user's words).
    static bool OnText(HxUser& user, const char* text, bool& result);
    // "MovieMode" and "SnapShot"; other names do nothing.
    static void OnMappedKey(HxUser& user, const char* action);
    // "autoexec.hxscript" of the user's script folder, then of the
    // project's folder below it, run as local commands.
    static void RunStartScripts(HxUser& user);

    // One frame of the running movie capture, if one runs.
    static void CaptureFrame();
    // Ends the running movie capture (its frame grabber goes).
    static void EndCapture();
    static bool IsCapturing();
};
