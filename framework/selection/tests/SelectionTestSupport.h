// Test support of the selection screens: their descriptors defined and
// registered as a plug-in would, an avatar that takes bodies and keeps
// their names, sessions with the sample project's models and textures on
// the paths, and a session server played by the test that answers the
// log-on only when told.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/object/ClassDesc.h"
#include "framework/selection/SelectionSupport.h"
#include "framework/testing/Session.h"
#include "framework/testing/TestApplication.h"
#include "plugins/net/tests/NetTestSupport.h"

class HxPuppetSelection;
class HxPuppetSelection2;

// An avatar that takes bodies: it keeps the files it was given.
ZEPH_CLASS_DESC(HxBodyPuppet)
class HxBodyPuppet : public HxTestPuppet {
    ZEPH_DECLARE_CLASS(HxBodyPuppet)
    std::vector<std::string> bodies;
    bool LoadPuppet(const char* file) override
    {
        bodies.emplace_back(file ? file : "");
        return true;
    }
    bool IsLoaded() const override { return !bodies.empty(); }
};

namespace seltest {

// The screens' and the avatar's classes, registered once.
void RegisterClasses();

// The sample project's folders on the scene cache's and the texture
// service's paths (`first`, when given, before them).
void UseSampleFolders(const std::string& first = {});

// Session options: a body-taking avatar, the variables given (besides
// those the test names, nothing).
hxtest::SessionOptions Options(std::vector<std::pair<std::string, std::string>> variables);

HxBodyPuppet* Avatar(hxtest::Session& session);
HxPuppetSelection2* CloakRoom(hxtest::Session& session);
HxPuppetSelection* FirstScreen(hxtest::Session& session);

// A normalised point of the view where the pick finds an entity of that
// name (searched on a grid), or none.
std::optional<std::pair<float, float>> PointAt(hxtest::Session& session, const char* name);

// While it lives, no crypto class is registered: the client logs on
// plainly.
class NoCryptoClass {
public:
    NoCryptoClass();
    ~NoCryptoClass();
    NoCryptoClass(const NoCryptoClass&) = delete;
    NoCryptoClass& operator=(const NoCryptoClass&) = delete;

private:
    ClassDesc* cd_;
};

// A session server played by the test: it lets the client join and takes
// its log-on request, and answers (an empty script) when told.
class HeldServer {
public:
    // The session's client joins as "Anna"; false when it did not.
    bool Join(hxtest::Session& session);
    void Answer();

private:
    nettest::RawListener listener_;
    nettest::RawSocket socket_;
};

} // namespace seltest
