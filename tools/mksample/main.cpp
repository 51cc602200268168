// mksample: writes the bundled sample project through the toolkit.
//
//   mksample <project folder> [<folder of text parts>]
//
// The project folder gets models/ (house.tre, CloakRoom.tre, man.tre,
// skinman.tre, oddman.tre), textures/ (BMP and Targa files, the HUD's font
// among them, written by the image plug-in zephIO, which is loaded from
// beside libzephCore.so) and sounds/
// (pick.wav, wrong.wav), osk/ (the on-screen controls' images) and
// guidelines/ (rooms.gl, a walk through the house); the files of the text folder (the settings file
// and whatever else the project keeps as text) are copied in as they are.
// Every run writes the same bytes. Exit code 0 on success, 1 with a message
// on standard error otherwise.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/XoErrorManager.h"
#include "tools/mksample/Font.h"
#include "tools/mksample/Guideline.h"
#include "tools/mksample/Pictures.h"
#include "tools/mksample/SampleModels.h"
#include "tools/mksample/Tones.h"

namespace fs = std::filesystem;

namespace {

bool MakeFolders(const fs::path& project, std::string& error)
{
    for (const char* sub : {"models", "textures", "sounds", "osk", "guidelines"}) {
        std::error_code ec;
        fs::create_directories(project / sub, ec);
        if (ec) {
            error = "cannot make " + (project / sub).string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool CopyTexts(const fs::path& from, const fs::path& project, std::string& error)
{
    std::error_code ec;
    if (!fs::is_directory(from, ec)) {
        error = "no folder " + from.string();
        return false;
    }
    fs::copy(from, project, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + from.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Everything the toolkit wrote into its error log, for a failed run.
void PrintLog()
{
    for (int32_t i = 0; i < zeph::zeph_GetErrorsCount(); ++i)
        std::fprintf(stderr, "mksample: log: %s\n", zeph::zeph_GetErrorNo(i)->text);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mksample <project folder> [<folder of text parts>]\n");
        return 1;
    }
    const fs::path project = argv[1];
    std::string error;
    if (!MakeFolders(project, error)) {
        std::fprintf(stderr, "mksample: %s\n", error.c_str());
        return 1;
    }

    zeph_Init();
    bool ok = zeph_LoadPlugIn("zephIO") != nullptr;
    if (!ok)
        error = "the image plug-in zephIO did not load";
    ok = ok && mksample::WritePictures(project / "textures", error);
    ok = ok && mksample::WriteFont(project / "textures", error);
    ok = ok && mksample::WriteModels(project / "models", error);
    ok = ok && mksample::WriteTones(project / "sounds", error);
    ok = ok && mksample::WriteOskImages(project / "osk", error);
    ok = ok && mksample::WriteGuideline(project / "guidelines", error);
    if (!ok)
        PrintLog();
    zeph_Deinit();

    if (ok && argc == 3)
        ok = CopyTexts(argv[2], project, error);
    if (!ok) {
        std::fprintf(stderr, "mksample: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
