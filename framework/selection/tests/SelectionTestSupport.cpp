/*
 * Sets up what the selection-screen tests share: registered classes, search paths, session
 * options, lookups into a running session and a server whose log-on reply the test holds back.
 * Options registers the classes and resets both search paths, so a test that wants another models
 * folder sets it after calling Options. The avatar lookup casts without a check and fits sessions
 * whose puppet is the one Options chose. A HeldServer needs Join before Answer, because Answer
 * writes to the connection that Join accepted.
 */
#include "framework/selection/tests/SelectionTestSupport.h"

#include <filesystem>
#include <thread>

#include "core/kernel/XoCrypto.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/scene/XoEntity.h"
#include "core/types/LittleEndian.h"
#include "framework/selection/SelectionClasses.h"
#include "framework/session/SessionPackets.h"
#include "framework/user/HxUser.h"
#include "plugins/net/NetFrames.h"

HXSELECTION_IMPLEMENT_CLASSES(&CR_Brix::instance, nullptr)
ZEPH_IMPLEMENT_CLASS(HxBodyPuppet, HxTestPuppet, "Body-taking test puppet", "HxCore Test")

namespace seltest {

namespace {
const std::filesystem::path kSample = ZEPH_SAMPLE_DIR;

void SetPath(XoBasic* service, const std::string& path)
{
    if (auto* object = zeph_cast<XoInterface>(service))
        object->SetProperty("Path", path.c_str());
}
} // namespace

void RegisterClasses()
{
    // The function-local static runs the lambda on the first call only, so any number of sessions
    // can go through Options without registering the classes again.
    static const bool registered = [] {
        zeph_RegisterClass(&HxPuppetSelection2::_CD);
        zeph_RegisterClass(&HxPuppetSelection::_CD);
        zeph_RegisterClass(&HxBodyPuppet::_CD);
        return true;
    }();
    (void)registered;
}

void UseSampleFolders(const std::string& first)
{
    const std::string models = (kSample / "models").string();
    const std::string textures = (kSample / "textures").string();
    SetPath(zeph_GetService(&XoSceneCacheManager::_CD), first.empty() ? models : first + ";" + models);
    SetPath(zeph_GetService(&XoTextureManager::_CD), textures);
}

hxtest::SessionOptions Options(std::vector<std::pair<std::string, std::string>> variables)
{
    RegisterClasses();
    UseSampleFolders();
    hxtest::SessionOptions options;
    options.puppet = &HxBodyPuppet::_CD;
    options.variables = std::move(variables);
    return options;
}

HxBodyPuppet* Avatar(hxtest::Session& session) { return static_cast<HxBodyPuppet*>(session.User()->GetPuppet()); }

HxPuppetSelection2* CloakRoom(hxtest::Session& session)
{
    return static_cast<HxPuppetSelection2*>(session.User()->FindHandler(&HxPuppetSelection2::_CD));
}

HxPuppetSelection* FirstScreen(hxtest::Session& session)
{
    return static_cast<HxPuppetSelection*>(session.User()->FindHandler(&HxPuppetSelection::_CD));
}

std::optional<std::pair<float, float>> PointAt(hxtest::Session& session, const char* name)
{
    // Four pixels of the 800 x 600 view apart: small texts are met too.
    constexpr int kColumns = 200;
    constexpr int kRows = 150;
    for (int j = 0; j <= kRows; ++j) {
        for (int i = 0; i <= kColumns; ++i) {
            // Both bounds are inclusive, so the edges are tried too: i = 0 gives -1, i = 100 gives
            // 0 and i = 200 gives 1.
            const float x = -1.0f + 2.0f * static_cast<float>(i) / kColumns;
            const float y = -1.0f + 2.0f * static_cast<float>(j) / kRows;
            XoEntity* picked = session.User()->GetPick(x, y);
            // An entity may have no name, and a std::string must not be built from null, so that
            // is tested first.
            if (picked && picked->GetName() && std::string(picked->GetName()) == name)
                return std::make_pair(x, y);
        }
    }
    return std::nullopt;
}

NoCryptoClass::NoCryptoClass() : cd_(zeph_FindClassDescByName("XoCrypto_CryptoAPI_RSA"))
{
    // Null when no such class is registered; then neither the constructor nor the destructor
    // touches the registry.
    if (cd_)
        zeph_UnregisterClass(cd_);
}

NoCryptoClass::~NoCryptoClass()
{
    if (cd_)
        zeph_RegisterClass(cd_);
}

bool HeldServer::Join(hxtest::Session& session)
{
    nettest::LoadPlugIns();
    // Accept and ReadFrame wait for the client, whose Logon runs on the calling thread, so the
    // server's half needs a thread of its own.
    std::thread accept([&] {
        socket_ = listener_.Accept();
        socket_.ReadFrame();
        uint8_t server_id[4];
        zephTypes::PutU32LE(server_id, 1);
        socket_.WriteFrame(zephnet::kFrameWelcome, 42, nettest::Bytes(server_id, server_id + 4));
    });
    bool joined = false;
    {
        NoCryptoClass plain;
        joined = session.App()->GetMultiUser()->Logon("Anna", listener_.Address().c_str(), nullptr, nullptr);
    }
    // Joined before the next read, so that only one thread at a time uses socket_.
    accept.join();
    // The log-on request.
    return joined && socket_.ReadFrame().has_value();
}

void HeldServer::Answer()
{
    const auto script = hxsession::CreateLogonInfo({});
    socket_.WriteFrame(zephnet::kFrameData, 1, nettest::Bytes(script.begin(), script.end()));
}

} // namespace seltest
