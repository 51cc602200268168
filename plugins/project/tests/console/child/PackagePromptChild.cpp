// The project application with the console front end on the program's
// terminal, for the package password test, which runs it on a
// pseudo-terminal and types at the console's password prompt:
//   project_console_child <packages pattern> <main model> <plain model file>
// The project is the sample project with its packages and main model
// replaced. After the start it prints the start's notifications ("T: "
// lines) and "MODEL same" when the loaded model is the plain file's tree,
// else "MODEL differs"; then "END". Exit code 0, or 2 when the session did
// not start.
#include <cstdio>
#include <string>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephResources.h"
#include "core/scene/XoGroup.h"
#include "framework/frontend/HxConsoleFrontEnd.h"
#include "framework/testing/Harness.h"
#include "framework/testing/Session.h"
#include "plugins/project/app/HxProjectApplication.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"
#include "plugins/unrar/tests/SceneTrees.h"

namespace {

std::string Children(const XoGroup* group)
{
    std::string out;
    for (int32_t i = 0; group && i < group->GetChildCount(); ++i)
        out += unrartest::Describe(group->GetChildNo(i));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    hxtest::Harness harness({});
    std::string error;
    if (!harness.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (!projecttest::LoadProjectPlugIn() || !zeph_LoadPlugIn("zephUnrar")) {
        std::fprintf(stderr, "a plug-in did not load\n");
        return 2;
    }
    {
        StrongPtr<HxConsoleFrontEnd> console = new HxConsoleFrontEnd;
        console->RegisterWithService();
        hxtest::Session session(projecttest::ProjectOptions(projecttest::SampleProject(),
                                                            {{"Packages", argv[1]}, {"MainModel", argv[2]}}));
        std::printf("\nSTARTING\n");
        std::fflush(stdout);
        const bool begun = session.Begin();
        for (const std::string& line : session.TakeTranscript())
            std::printf("T: %s\n", line.c_str());
        auto* app = zeph_cast<HxProjectApplication>(session.Application());
        StrongPtr<XoGroup> plain = new XoGroup("plain");
        const bool same = begun && app && zeph_LoadScene(plain, argv[3], 1.0f, false) &&
                          plain->GetChildCount() > 0 && Children(app->GetModelGroup()) == Children(plain);
        std::printf("\nMODEL %s\nEND\n", same ? "same" : "differs");
        std::fflush(stdout);
        session.End();
        console->UnregisterWithService();
    }
    harness.Stop();
    return 0;
}
