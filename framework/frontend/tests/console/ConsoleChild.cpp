// A session with the console front end on the program's terminal, for the
// console's tests, which run it on a pseudo-terminal and type at it.
//   framework_console_child          runs frames until the user stops; a
//                                    handler prints "W: <length> <text>"
//                                    for every text command it sees, and
//                                    the text "LOG" writes two log records
//                                    (kinds 0x2 and 0x9)
//   framework_console_child password asks the console for the package
//                                    password as a failed start does and
//                                    prints what came of it
// It prints "READY" once the session runs and ends with code 0, or 2 when
// the session did not start, 3 after 30 s.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/render/XoBasicSpectator.h"
#include "core/stream/XoFileManager.h"
#include "framework/HxMessages.h"
#include "framework/frontend/HxConsoleFrontEnd.h"
#include "framework/testing/Harness.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

namespace {

ZEPH_CLASS_DESC(ConsoleWitness)
class ConsoleWitness : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(ConsoleWitness)

    bool OnInput(int32_t id, const void* data) override
    {
        if (id != HXMSG_TEXT || !data)
            return false;
        const char* text = static_cast<const char*>(data);
        if (std::strcmp(text, "LOG") == 0) {
            zeph::zeph_ErrorCode(0x20000000, nullptr, "two");
            zeph::zeph_ErrorCode(static_cast<int32_t>(0x90000000u), nullptr, "nine");
        }
        std::printf("\nW: %zu %s (%s)\n", std::strlen(text), text, HxOriginName(GetUser()->GetOrigin()));
        std::fflush(stdout);
        return false;
    }
};
ZEPH_IMPLEMENT_CLASS(ConsoleWitness, HxUserInputHandler, "Console witness", "HxCore Test")

} // namespace

int main(int argc, char** argv)
{
    const bool password = argc > 1 && std::strcmp(argv[1], "password") == 0;
    hxtest::Harness harness({});
    std::string error;
    if (!harness.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    int code = 0;
    {
        StrongPtr<HxConsoleFrontEnd> console = new HxConsoleFrontEnd;
        console->RegisterWithService();
        hxtest::SessionOptions options;
        options.front_end = console;
        hxtest::Session session(options);
        if (!session.Begin())
            return 2;
        session.User()->AddInputHandler(new ConsoleWitness);
        std::printf("\nREADY\n");
        std::fflush(stdout);
        if (password) {
            bool retry = false;
            session.User()->NotifyFrontEnd(HXMSG_APP_FAILED, &retry, nullptr);
            int32_t bytes = 0;
            if (auto* files = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD))) {
                CryptoBlock_t kept;
                if (files->GetPackagePassword(kept)) {
                    bytes = kept.size;
                    std::free(kept.data);
                }
            }
            std::printf("\nretry=%d bytes=%d last=[%s]\n", retry ? 1 : 0, static_cast<int>(bytes),
                        console->GetLastLine());
        } else {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (session.User()->GetSpectator()->IsEnabled()) {
                if (std::chrono::steady_clock::now() > end) {
                    code = 3;
                    break;
                }
                session.App()->DoFrame();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        std::printf("\nEND %d\n", code);
        std::fflush(stdout);
        session.End();
        console->UnregisterWithService();
    }
    harness.Stop();
    return code;
}
