// The abstract-materials handler in a scripted session, made by the
// project's "Modules" variable: colour marks read and turned into abstract
// materials for what is in the world and for what joins it later (built in
// code, or loaded from a file saved with SaveTree), and the text commands
// that switch the looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <unistd.h>

#include "core/kernel/ZephResources.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoGroup.h"
#include "framework/materials/HxAbstractMaterials.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "plugins/utils/materials/XoAbstractMaterial.h"

namespace fs = std::filesystem;
using zephTypes::DColor;

namespace {

// Run for its effect before the tests start. No GL is asked for: these tests compare render states
// and colours, not pictures.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// Must be spelled as in the handler, whose own constant is private to its source file.
constexpr char kMark[] = "HxAbstractColor";

// A geometry with a render state of its own and, when given, a mark, put
// under the parent once it is marked (as a loader attaches what it made).
XoGeometry* Thing(XoGroup* parent, const char* name, const char* mark = nullptr)
{
    auto* thing = new XoGeometry(name);
    thing->CreateRenderState()->SetName(name);
    if (mark)
        thing->SetProperty(kMark, mark);
    // Has to come last: entering the world is what makes the handler look for a mark, and one set
    // afterwards would wait for the next Process.
    thing->SetParent(parent);
    return thing;
}

XoAbstractMaterial* MaterialOf(XoEntity* entity)
{
    // Null when no material was made for the entity, which the tests use to show that an unmarked
    // one is left alone.
    return static_cast<XoAbstractMaterial*>(entity->FindExtraData(XoAbstractMaterial::_ID));
}

DColor FlatColour(XoEntity* entity)
{
    // The entity must have a material, and its abstract state a XoMaterialProperty; neither
    // pointer is checked here, so tests that are unsure ask MaterialOf first.
    const XoAbstractMaterial* material = MaterialOf(entity);
    const auto* flat = static_cast<const XoMaterialProperty*>(
        material->GetAbstractState()->FindRenderProperty(&XoMaterialProperty::_CD));
    return flat->diffuse;
}

bool ShowsAbstract(XoEntity* entity)
{
    XoAbstractMaterial* material = MaterialOf(entity);
    // Compares the render state by identity, not by colour. An entity without a material counts as
    // showing its own look.
    return material && entity->GetRenderState() == material->GetAbstractState();
}

// Each test gets a session with a user and the handler, but not yet started: the test calls Start
// itself when its files and variables are ready.
class AbstractMaterials : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The looks are switched through static functions, not through the session, so a switch
        // made in one test could reach the next; hence also the call in TearDown.
        XoAbstractMaterial::OrigAll();
        hxtest::SessionOptions options;
        options.variables = {{"Modules", "HxAbstractMaterials"}};
        session = std::make_unique<hxtest::Session>(options);
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use user
        // and handler without checking them.
        ASSERT_TRUE(session->CreateUser());
        user = session->User();
        handler = static_cast<HxAbstractMaterials*>(user->FindHandler(&HxAbstractMaterials::_CD));
        ASSERT_NE(handler, nullptr) << "made from the project's modules";
    }
    void TearDown() override
    {
        // From here on user and handler point to nothing usable, as both belonged to the session.
        session.reset();
        XoAbstractMaterial::OrigAll();
    }

    // Init makes the scene and the user's link to it, which generates the
    // handler.
    XoGroup* Start()
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the world.
        EXPECT_TRUE(session->App()->Init());
        EXPECT_TRUE(user->Start());
        return session->World();
    }

    // Tells whether some handler consumed the text, not whether it had an effect.
    bool Command(const char* text) { return user->OnText(text, HxOrigin::Session); }

    std::unique_ptr<hxtest::Session> session;
    HxUser* user = nullptr;
    HxAbstractMaterials* handler = nullptr;
};

} // namespace

TEST(AbstractColour, MarksReadAsUpToThreeNumbersInCNotationCutToAByte)
{
    // The numbers follow C: 010 is octal 8 and 0x10 is 16. The low byte is what counts: 256 gives
    // 0, -1 gives 255, and 0777 is 511 and gives 255. Blanks and tabs separate, a fourth number is
    // ignored, and a word that is no number leaves the rest at 255.
    const struct {
        const char* mark;
        int r, g, b;
    } cases[] = {
        {"255 0 0", 255, 0, 0},   {"0x80", 128, 255, 255},   {"", 255, 255, 255},  {"10 x 30", 10, 255, 255},
        {"300", 44, 255, 255},    {"010 0x10 16", 8, 16, 16}, {" 1  2\t3 4", 1, 2, 3}, {"red", 255, 255, 255},
        {"-1 256 0777", 255, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark);
        // Exact equality holds because the expected value is made by the same float division by
        // 255 as in ReadColour.
        EXPECT_EQ(HxAbstractMaterials::ReadColour(c.mark), DColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f));
    }
    EXPECT_EQ(HxAbstractMaterials::ReadColour(nullptr), DColor(1, 1, 1));
}

TEST_F(AbstractMaterials, MarksInTheWorldBecomeMaterialsOnceAndTheMarkGoes)
{
    // The project's model is in the world before the handler is generated.
    const fs::path file = fs::temp_directory_path() / ("marks-" + std::to_string(getpid()) + ".tre");
    {
        // This tree is not part of the world, so the handler does not take its marks and they are
        // saved with it. The pointer lets go of it at the end of the block, before the model is
        // loaded.
        StrongPtr<XoGroup> saved = new XoGroup("house");
        Thing(saved, "Chair", "255 0 0");
        Thing(saved, "Table");
        Thing(saved, "Lamp", "10 x 30");
        ASSERT_TRUE(saved->SaveTree(file.c_str(), 0x27));
    }
    // Must precede Start, since Init is what brings the model into the world.
    session->App()->SetModelFile(file.string());
    XoGroup* world = Start();
    fs::remove(file);
    XoEntity* chair = world->FindChildByName("Chair");
    XoEntity* table = world->FindChildByName("Table");
    XoEntity* lamp = world->FindChildByName("Lamp");
    ASSERT_TRUE(chair && table && lamp);
    // Fatal, because FlatColour would follow a null pointer if the material were missing.
    ASSERT_NE(MaterialOf(chair), nullptr);
    EXPECT_EQ(FlatColour(chair), DColor(1, 0, 0));
    EXPECT_EQ(FlatColour(lamp), DColor(10 / 255.0f, 1, 1));
    EXPECT_EQ(MaterialOf(table), nullptr) << "no mark, no material";
    EXPECT_EQ(chair->_GetPropertyByName(kMark), nullptr) << "the mark is gone";
    EXPECT_FALSE(ShowsAbstract(chair)) << "made in its own look";

    // A second generation changes nothing and links nothing twice.
    const size_t materials = XoAbstractMaterial::GetInstances().size();
    XoAbstractMaterial* made = MaterialOf(chair);
    user->Generate();
    handler->Generate();
    EXPECT_EQ(XoAbstractMaterial::GetInstances().size(), materials);
    EXPECT_EQ(MaterialOf(chair), made);
    int links = 0;
    // Counts how often the handler stands in the world's list. Generate has now run at least three
    // times, and its IsAggregator check must have kept this at one.
    for (int32_t i = 0; i < world->GetAggregatorCount(); ++i)
        links += world->GetAggregatorNo(i) == handler ? 1 : 0;
    EXPECT_EQ(links, 1);
}

TEST_F(AbstractMaterials, AGroupThatJoinsTheWorldLaterGetsMaterialsForItsMarkedChildren)
{
    XoGroup* world = Start();
    // Held by a strong pointer, as no parent keeps the group while it is outside the world.
    StrongPtr<XoGroup> building = new XoGroup("building");
    auto* floor = new XoGroup("floor", building);
    XoGeometry* door = Thing(floor, "Door", "0x80");
    XoGeometry* wall = Thing(building, "Wall", "300");
    XoGeometry* roof = Thing(building, "Roof");
    EXPECT_EQ(MaterialOf(door), nullptr) << "not in the world yet";
    // Just the top group is attached by hand. Door lies two levels below it, so its material shows
    // that the whole subtree is walked.
    building->SetParent(world);
    EXPECT_EQ(FlatColour(door), DColor(128 / 255.0f, 1, 1));
    EXPECT_EQ(FlatColour(wall), DColor(44 / 255.0f, 1, 1));
    EXPECT_EQ(MaterialOf(roof), nullptr);
}

TEST_F(AbstractMaterials, AModelLoadedIntoTheWorldBringsItsMarks)
{
    // The process number keeps test runs in parallel apart. Within one run the name can be used
    // again, since each test removes its file after loading.
    const fs::path file = fs::temp_directory_path() / ("marks-" + std::to_string(getpid()) + ".tre");
    {
        StrongPtr<XoGroup> saved = new XoGroup("house");
        Thing(saved, "Chair", "0 0 255");
        Thing(saved, "Sofa", "");
        ASSERT_TRUE(saved->SaveTree(file.c_str(), 0x27));
    }
    // The group is already in the world when the file is loaded into it, so the marks arrive with
    // the new children and not with the group.
    auto* model = new XoGroup("model", Start());
    ASSERT_TRUE(zeph_LoadSceneFile(model, file.c_str(), 1.0f, false));
    fs::remove(file);
    XoEntity* chair = model->FindChildByName("Chair");
    XoEntity* sofa = model->FindChildByName("Sofa");
    ASSERT_TRUE(chair && sofa);
    EXPECT_EQ(FlatColour(chair), DColor(0, 0, 1));
    // A mark that is present but empty still makes a material, with the three components at their
    // default of 1; no mark at all makes none.
    EXPECT_EQ(FlatColour(sofa), DColor(1, 1, 1)) << "an empty mark gives white";
}

TEST_F(AbstractMaterials, CommandsSwitchOneEntityByNameOrAllAndOthersAreConsumedWithoutEffect)
{
    XoGroup* world = Start();
    XoGeometry* chair = Thing(world, "Chair", "255 0 0");
    XoGeometry* desk = Thing(world, "Desk", "0 255 0");
    // The rows run in order on the same two entities, and the looks carry over. After "ABSTRACT
    // Chair" the next three rows expect the chair still abstract because they change nothing. The
    // last two rows are not commands, one for want of the blank and one for its lower case, so
    // they are not consumed either.
    const struct {
        const char* command;
        bool consumed;
        bool chair, desk;
    } cases[] = {
        {"ABSTRACTMATERIALS ABSTRACT Chair", true, true, false},
        {"ABSTRACTMATERIALS FOO", true, true, false},
        {"ABSTRACTMATERIALS ABSTRACT Nobody", true, true, false},
        {"ABSTRACTMATERIALS ABSTRACT ", true, true, false},
        {"ABSTRACTMATERIALS ORIG Chair and more", true, false, false},
        {"ABSTRACTMATERIALS ABSTRACTALL", true, true, true},
        {"ABSTRACTMATERIALS ORIG Desk", true, true, false},
        {"ABSTRACTMATERIALS ORIGALL", true, false, false},
        {"ABSTRACTMATERIALSABSTRACTALL", false, false, false},
        {"abstractmaterials ABSTRACTALL", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Command(c.command), c.consumed);
        EXPECT_EQ(ShowsAbstract(chair), c.chair);
        EXPECT_EQ(ShowsAbstract(desk), c.desk);
    }
}
