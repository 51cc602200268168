// Trigger texts: where they are written (custom properties, text tracks),
// which event runs them, how an unhandled event passes on to a parent, the
// clicked entity's handle, aliases, and the origin they run with.
#include <gtest/gtest.h>

#include "core/object/ObjectHandles.h"
#include "framework/scene/tests/support/WorldTestSupport.h"
#include "framework/user/HxUser.h"

using worldtest::MakeCube;
using worldtest::Tag;

namespace {

// The initializer is here for its side effect: it registers the environment, without GL, before
// the tests run.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// Writes down the texts the user's chain receives, with their origin.
class TextListener : public HxUserInputHandler {
public:
    bool OnInput(int32_t id, const void* data) override
    {
        // Only for this message is data taken as a C string. The origin is read at the moment of
        // delivery, so an entry looks like "model: SET a=b".
        if (id == HXMSG_TEXT)
            heard.push_back(std::string(HxOriginName(GetUser()->GetOrigin())) + ": " +
                            static_cast<const char*>(data));
        return false;
    }
    std::vector<std::string> heard;
};

// Texts() hands over what has arrived since the previous call. The tests call it once after
// loading and drop the result, so that later expectations see only what their own steps caused.
class TriggerTexts : public worldtest::WorldSession {};

} // namespace

TEST_F(TriggerTexts, PropertiesInTheirOrder)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    XoGeometry* switcher = MakeCube("switch", model, 1.0f);
    // The keys mix numbered and plain names, "=" and blank separators, an empty text and a text
    // for another event. The order matters: with exhide before exshow the door would end up
    // visible.
    Tag(switcher, "HxTrigger1=select exshow door");
    Tag(switcher, "HxTrigger select exhide door");
    Tag(switcher, "HxTrigger2=");
    Tag(switcher, "HxTrigger3=  select frontend three");
    Tag(switcher, "HxTrigger select   frontend named  ");
    Tag(switcher, "HxTrigger inbox frontend not this event");
    XoGeometry* door = MakeCube("door", model, 1.0f);
    Tag(door, "HxHide");
    ASSERT_NE(Load(model, "switch.tre"), nullptr);
    Texts();

    EXPECT_TRUE(triggers_->Select(Find("switch")));
    // Shown and hidden again by the same requester, in property order.
    EXPECT_TRUE(Find("door")->IsHidden());
    // Surrounding blanks are gone, so "  select frontend three" yields "three". The inbox text is
    // absent because Select stands for another event.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"three", "named"}));
    for (const std::string& line : record_->lines)
        EXPECT_EQ(line.find("unhandled"), std::string::npos) << "the empty text runs nothing: " << line;
}

TEST_F(TriggerTexts, TextTrackKeysOncePerChange)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    XoGeometry* lamp = MakeCube("lamp", model, 1.0f);
    XoGeometry* clock = MakeCube("clock", model, 1.0f);
    // The first key has a second line without HxTrigger, the second has stray text before its
    // command, and the third ends in an HxTrigger with nothing after it.
    worldtest::Animate(clock, 1000,
                       {{0, "HxTrigger anim frontend tick\r\nnot a command"},
                        {400, "x HxTrigger anim visible lamp\nHxTrigger anim frontend tock"},
                        {800, "HxTrigger anim frontend end HxTrigger"}});
    Tag(lamp, "HxHide");
    ASSERT_NE(Load(model, "clock.tre"), nullptr);
    ASSERT_EQ(triggers_->GetTextTrackCount(), 1) << "registered by the converter";
    Texts();

    triggers_->UpdateTextTracks();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"tick"}));
    triggers_->UpdateTextTracks();
    EXPECT_TRUE(Texts().empty()) << "once per key";

    ASSERT_TRUE(triggers_->Event(Find("clock"), "startkf ."));
    // The frame counts add up and have to land between the keys: 5 stay before the key at 400, 25
    // in all pass it but not 800, and 50 in all pass 800.
    Frames(5);
    triggers_->UpdateTextTracks();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"tick"})) << "a started animation fires its text again";
    Frames(20);
    triggers_->UpdateTextTracks();
    // The line break ends the first command; each HxTrigger gives one.
    EXPECT_FALSE(Find("lamp")->IsHidden());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"tock"}));
    Frames(25);
    triggers_->UpdateTextTracks();
    // The trailing HxTrigger starts no command of its own and stays in the text of the command
    // before it.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"end HxTrigger"}));
    EXPECT_TRUE(record_->Has("DEBUG triggers: a text track of clock ends in HxTrigger: no command"));
}

TEST_F(TriggerTexts, UnhandledEventsPassOnToTheParent)
{
    // With no text on the floor the event climbs from the handle to the building. A floor text
    // that succeeds stops it there, while an unknown command word counts as unhandled and lets it
    // climb on.
    const struct {
        const char* floor_text; // the select text of the floor between, or null
        std::vector<std::string> fired;
    } cases[] = {
        {nullptr, {"building"}},
        {"HxTrigger select frontend floor", {"floor"}},
        {"HxTrigger select nosuchword", {"building"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.floor_text ? c.floor_text : "none");
        StrongPtr<XoGroup> model = new XoGroup("building");
        Tag(model, "HxPath");
        Tag(model, "HxTrigger select frontend building");
        auto* floor = new XoGroup("floor", model);
        if (c.floor_text)
            Tag(floor, c.floor_text);
        MakeCube("handle", floor, 1.0f);
        XoGroup* tree = Load(model, "path" + std::to_string(n++) + ".tre");
        ASSERT_NE(tree, nullptr);
        Texts();
        // The search starts at this round's tree, since each round loads nodes with the same
        // names.
        EXPECT_TRUE(triggers_->Select(tree->FindChildByName("handle")));
        EXPECT_EQ(Texts(), c.fired);
        tree->SetParent(nullptr);
    }
}

TEST_F(TriggerTexts, TheLeftButtonSendsTheClickedEntitysHandle)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    MakeCube("picture", model, 1.0f);
    XoGroup* tree = Load(model, "picture.tre");
    ASSERT_NE(tree, nullptr);
    // This reference keeps the entity alive after it leaves the tree, so the test decides when it
    // is deleted.
    StrongPtr<XoEntity> picture(Find("picture"));
    Texts();

    triggers_->Select(picture);
    EXPECT_TRUE(Texts().empty()) << "only while the left button is down";
    session_.User()->OnInput(HXEV_BUTTONDOWN, HxEventData(1));
    EXPECT_FALSE(triggers_->Select(picture)) << "sent whether or not something fired";
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test. The prefix is 15 characters long, so substr(15) below leaves just the number.
    ASSERT_EQ(texts[0].rfind("entity:clicked:", 0), 0u);
    const long handle = std::stol(texts[0].substr(15));
    EXPECT_EQ(zeph_GetObjectByHandle(static_cast<uint32_t>(handle)), picture.get());
    session_.User()->OnInput(HXEV_BUTTONUP, HxEventData(1));

    // Deleted, its number names nothing, even if a new entity takes its
    // place in memory.
    picture->SetParent(nullptr);
    // The tree's hold went with SetParent; this drops the test's own. The newcomer is created
    // right after it to give the freed memory a chance of being reused.
    picture = nullptr;
    StrongPtr<XoGroup> newcomer = new XoGroup("newcomer");
    EXPECT_EQ(zeph_GetObjectByHandle(static_cast<uint32_t>(handle)), nullptr);
}

TEST_F(TriggerTexts, AliasesAndOnload)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    XoGeometry* door = MakeCube("door", model, 1.0f);
    worldtest::Animate(door, 1000);
    // Only the first word serves as the controller's name: "startnamedkf swing" finds it below,
    // whereas the entity's name "door" does not.
    Tag(door, "HxKFName=swing extra words");
    XoGeometry* gate = MakeCube("gate", model, 1.0f);
    Tag(gate, "Alias=portal");
    Tag(gate, "HxHide");
    Tag(MakeCube("sign", model, 1.0f), "HxTrigger onload visible portal");
    XoGroup* tree = Load(model, "aliases.tre");
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(Find("gate")->IsHidden()) << "the onload text ran through the alias";

    EXPECT_TRUE(triggers_->Event(nullptr, "startnamedkf swing"));
    EXPECT_TRUE(zeph_cast<XoKeyFrameController>(Find("door")->GetController())->IsEnabled());
    EXPECT_FALSE(triggers_->Event(nullptr, "startnamedkf door"));
    EXPECT_TRUE(record_->Has("DEBUG startnamedkf: no controllers named door on scene"));

    // Added after loading, this text has to wait for the explicit OnLoad call. The door carries no
    // onload text, hence false for it.
    Tag(Find("sign"), "HxTrigger onload frontend again");
    EXPECT_TRUE(triggers_->OnLoad(tree)) << "some onload text of the tree succeeded";
    EXPECT_FALSE(triggers_->OnLoad(Find("door")));
}

TEST_F(TriggerTexts, TheyRunWithTheModelsOrigin)
{
    StrongPtr<TextListener> listener = new TextListener;
    session_.User()->AddInputHandler(listener);
    StrongPtr<XoGroup> model = new XoGroup("m");
    Tag(MakeCube("console", model, 1.0f), "HxTrigger select ivmsg LOADPLUG x");
    ASSERT_NE(Load(model, "origin.tre"), nullptr);

    triggers_->Select(Find("console"));
    {
        // Typed at the console: the command keeps the typist's origin.
        HxUser::OriginScope local(*session_.User(), HxOrigin::Local);
        triggers_->Event(nullptr, "ivmsg SET a=b");
    }
    // The second entry also reads "model", although Event was called inside a Local scope: the
    // listener sees the origin the text runs with, not the caller's.
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"model: LOADPLUG x", "model: SET a=b"}));
}
