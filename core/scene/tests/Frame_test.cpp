// A whole engine frame: a fixed scene rendered and heard by a spectator
// through its viewport onto the recording render target and sound device;
// the failure rules of the render and sound passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/kernel/XoEngineManager.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/DRenderContext.h"
#include "core/render/XoLight.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoCylinder.h"
#include "core/scene/XoEnvironment.h"
#include "core/scene/XoSphere.h"
#include "core/scene/XoVisual.h"
#include "core/sound/XoMicrophone.h"
#include "core/testing/FixedFrames.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/testing/RecordingSoundDevice.h"

using scenetest::TestLight;
using scenetest::TestObstruct;
using scenetest::TestSound;
using zephTypes::Vector3;
using Lines = std::vector<std::string>;

namespace {

XoDrawable* Drawable(const char* name, XoGroup* parent, XoShape* shape, const Vector3& p)
{
    auto* d = new XoDrawable(name, parent);
    d->SetShape(shape);
    d->MoveTo(p);
    return d;
}

// The journal without the targets' and devices' tags.
Lines Untagged()
{
    Lines lines;
    for (const std::string& line : RecordingRenderTarget::Journal()) {
        const bool tagged = line.rfind("S ", 0) == 0 || (line.size() > 1 && line[0] == 'T' && std::isdigit(line[1]));
        lines.push_back(tagged ? line.substr(line.find(' ') + 1) : line);
    }
    return lines;
}

TEST(EngineFrame, ASpectatorRendersAndHearsAFixedScene)
{
    RecordingRenderTarget::Register();
    RecordingSoundDevice::Register();

    StrongPtr<XoGroup> world = new XoGroup("world");
    StrongPtr<XoStaticEnvironment> air = new XoStaticEnvironment("air", world);
    auto* camera = new XoCamera("camera", world);
    camera->MoveTo(0, 0, -10);
    auto* ears = new XoMicrophone("ears", world);
    ears->MoveTo(0, 0, -10);
    new TestLight("lamp", world);

    // A house turned a quarter about the vertical, tinted half transparent.
    auto* house = new XoGroup("house", world);
    house->MoveTo(0, 0, 5);
    house->SetEuler(1.5707964f, 0, 0);
    auto* alpha = new XoAlphaProperty;
    alpha->Set_Standard();
    alpha->SetAlpha(0.5f);
    house->CreateRenderState()->Push(alpha);
    Drawable("wall", house, new XoBox(Vector3(2, 1, 1)), Vector3(0, 0, 0));
    Drawable("pillar", house, new XoCylinder(0.5f, 2.0f), Vector3(0, 0, 2));
    auto* dome = new XoShapeDrawer("dome", house);
    dome->SetShape(new XoSphere(1.0f));
    dome->MoveTo(0, 2, 0);
    Drawable("ghost", house, new XoBox(1.0f), Vector3(1, 0, 0))->Hide();
    Drawable("off", world, new XoBox(1.0f), Vector3(0, 0, 3))->Disable();
    Drawable("behind", world, new XoBox(1.0f), Vector3(0, 0, -30));

    new TestSound("radio", world);
    new TestSound("quiet", world);
    static_cast<XoEntity*>(world->FindChildByName("quiet"))->Mute();
    new TestObstruct("wall sound", house);

    // Overlays: one before the scene, one after it, one last.
    StrongPtr<XoDrawable> sky = Drawable("sky", nullptr, new XoBox(1.0f), Vector3(0, 0, 20));
    StrongPtr<XoDrawable> label = Drawable("label", nullptr, new XoBox(0.5f), Vector3(0, 1, 0));
    StrongPtr<XoDrawable> cursor = Drawable("cursor", nullptr, new XoBox(0.25f), Vector3(0, 0, -9));

    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;
    spectator->SetCamera(camera);
    spectator->SetMicrophone(ears);
    spectator->UseAudio(true);
    spectator->GetViewport().AddDrawable(sky, XoProcess::PASS_BEFORE);
    spectator->GetViewport().AddDrawable(label, XoProcess::PASS_AFTER);
    spectator->GetViewport().AddDrawable(cursor, XoProcess::PASS_LAST);
    ASSERT_TRUE(spectator->RegisterWithService());
    ASSERT_TRUE(spectator->Enable());

    RecordingRenderTarget::Journal().clear();
    zeph_DoFrame();
    const Lines first = Untagged();
    const Lines expected = {
        "BeginSoundFrame ears",
        "AddObstruction at=(0,0,5) m=[0 0 -1; 0 1 0; 1 0 0]",
        "UpdateBuffer state=[]",
        "EndSoundFrame",
        "Open",
        "light lamp",
        "BeginRender c1",
        "DrawVertexData c1 type=4 v=24 i=24 at=(0,0,20) state=[]",
        "FlushRender c1",
        "DrawVertexData c1 type=4 v=24 i=24 at=(0,0,5) m=[0 0 -1; 0 1 0; 1 0 0] "
        "state=[XoAlphaProperty src=0x302 dest=0x303 alpha=0.5]",
        "DrawVertexData c1 type=3 v=36 i=96 at=(2,0,5) m=[0 0 -1; 0 1 0; 1 0 0] "
        "state=[XoAlphaProperty src=0x302 dest=0x303 alpha=0.5]",
        "DrawVertexData c1 type=3 v=42 i=240 at=(0,2,5) m=[0 0 -1; 0 1 0; 1 0 0] "
        "state=[XoAlphaProperty src=0x302 dest=0x303 alpha=0.5]",
        "DrawVertexData c1 type=4 v=24 i=24 at=(0,1,0) state=[]",
        "FlushRender c1",
        "DrawVertexData c1 type=4 v=24 i=24 at=(0,0,-9) state=[]",
        "EndRender c1",
    };
    EXPECT_EQ(first, expected);

    RecordingRenderTarget::Journal().clear();
    zeph_DoFrame();
    const Lines second = Untagged();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front(), "Present") << "last frame's picture is shown first";
    EXPECT_EQ(std::count(second.begin(), second.end(), "Present"), 1);
    EXPECT_EQ(second.back(), "EndRender c1");

    // The environment at the camera travels with the render context.
    EXPECT_EQ(spectator->GetViewport().GetRenderContext()->environment, air.get());

    ASSERT_TRUE(spectator->UnregisterWithService());
    spectator->Disable();
    zeph_RemoveEnvironment(air);
}

} // namespace

namespace {

// The failure rules of the engine's two passes: a render target that refuses
// BeginRender ends the render pass at once (nothing drawn, nothing queued for
// presentation, the lights the light pass found left in the context); a
// sound pass without device, listener or the listener's tree calls nothing.
// Beside them, the passes that succeed.
TEST(EngineFrame, FailureRulesOfTheRenderAndSoundPasses)
{
    zeph::testing::FixedFrames frames(10);
    auto* engine = zeph_cast<XoEngineManager>(zeph_GetService(&XoEngineManager::_CD));
    ASSERT_NE(engine, nullptr);

    enum Pass { kRender, kSound };
    const struct {
        const char* name;
        Pass pass;
        bool begin_answer; // render: what BeginRender answers
        bool device;       // sound: a device is given
        bool listener;     // sound: a listener is given
        bool in_tree;      // sound: the listener belongs to the scene
        bool answer;
        Lines calls;   // of the target or the device
        int lights;    // render: lights left in the context
        bool presented; // render: shown by the next frame
    } cases[] = {
        {"the target refuses BeginRender", kRender, false, false, false, false, false,
         {"BeginRender c1 -> false"}, 1, false},
        {"the target renders", kRender, true, false, false, false, true,
         {"BeginRender c1", "FlushRender c1", "EndRender c1"}, 0, true},
        {"no sound device", kSound, true, false, true, true, false, {}, 0, false},
        {"no listener", kSound, true, true, false, true, false, {}, 0, false},
        {"a listener outside any tree", kSound, true, true, true, false, false, {}, 0, false},
        {"device, listener and tree", kSound, true, true, true, true, true,
         {"BeginSoundFrame ears", "EndSoundFrame"}, 0, false},
    };
    for (const auto& c : cases) {
        StrongPtr<XoGroup> world = new XoGroup("world");
        auto* lamp = new XoLight("lamp", world);
        lamp->SetType(LIGHT_DIRECTIONAL);
        StrongPtr<XoMicrophone> ears = new XoMicrophone("ears", c.in_tree ? world.get() : nullptr);
        if (c.pass == kRender) {
            StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
            ASSERT_TRUE(target->Open());
            target->SetBeginRenderAnswer(c.begin_answer);
            target->ClearCalls();
            DRenderContext context;
            context.root = world;
            context.target = target;
            EXPECT_EQ(zeph_DoRenderContext(&context), c.answer) << c.name;
            EXPECT_EQ(target->Calls(), c.calls) << c.name;
            EXPECT_EQ(context.lights.Count(), c.lights) << c.name;
            target->ClearCalls();
            frames.Run();
            const Lines shown = target->Calls();
            EXPECT_EQ(std::count(shown.begin(), shown.end(), "Present"), c.presented ? 1 : 0) << c.name;
            EXPECT_TRUE(target->ProtocolErrors().empty()) << c.name;
            target->Close();
        } else {
            StrongPtr<RecordingSoundDevice> device = new RecordingSoundDevice;
            EXPECT_EQ(engine->DoSoundContext(c.device ? device.get() : nullptr, c.listener ? ears.get() : nullptr),
                      c.answer)
                << c.name;
            EXPECT_EQ(device->Calls(), c.calls) << c.name;
        }
    }
}

} // namespace
