// The scene tree processor: where entities land in its grid, how visual and
// other passes walk it, how plehs follow and leave their targets, and deep
// grids without a table of every cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/kernel/ZephClasses.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "plugins/utils/tests/UtilsTestSupport.h"
#include "plugins/utils/tree/HxPleh.h"
#include "plugins/utils/tree/HxTreeProcessor.h"

using zephTypes::Vector3;

namespace {

// An entity that counts its process calls and notes what the pass held.
class Probe : public XoEntity {
public:
    // Position and volume are set before World::Add makes the probe a process point, because that
    // call enters it in the grid and the cell depends on both.
    Probe(const char* name, XoGroup* parent, const Vector3& at, float edge) : XoEntity(name, parent)
    {
        MoveTo(at);
        UseBoundingVolume(new XoBox(Vector3(edge, edge, edge)), KIND_VISUAL);
        _SetKind(KB_VISUAL);
    }
    void Process(ProcessInfo_t& pi) override
    {
        ++calls;
        states = pi.renderState ? pi.renderState->GetCount() : -1;
    }
    int calls = 0;
    int32_t states = 0;
};

// A world with the processor attached to it.
struct World {
    StrongPtr<XoGroup> root = new XoGroup("world");
    StrongPtr<HxTreeProcessor> processor = new HxTreeProcessor;
    World() { processor->SetTree(root.get()); }
    // Detaches the tree while both objects are alive. The members then go in reverse order of
    // declaration, the processor before the root.
    ~World() { processor->SetTree(nullptr); }

    Probe* Add(const char* name, const Vector3& at, float edge, XoGroup* parent = nullptr)
    {
        auto* probe = new Probe(name, parent ? parent : root.get(), at, edge);
        probe->SetProcessPoint(true);
        return probe;
    }
    // The pleh's place: the names of its groups from the grid root down.
    std::string Place(XoEntity* e) const
    {
        HxPleh* pleh = processor->FindPleh(e);
        if (!pleh)
            return "no pleh";
        std::string path;
        // Each step up puts a name in front, so the path reads from the top cell down. A pleh
        // directly under the grid root runs the loop zero times and gives "/".
        for (XoGroup* g = pleh->GetParent(); g && g != processor->GetGridRoot(); g = g->GetParent())
            path = "/" + std::string(g->GetOwnName() ? g->GetOwnName() : "?") + path;
        return path.empty() ? "/" : path;
    }
    void Pass(uint32_t mask, XoRenderState* accumulator = nullptr)
    {
        ProcessInfo_t pi;
        pi.mask = mask;
        pi.renderState = accumulator;
        processor->Process(pi);
    }
};

constexpr uint32_t kVisualPass = XoProcess::KB_VISUAL;

} // namespace

TEST(TreeProcessor, EntitiesLandInTheSmallestCellTheyFit)
{
    World world;
    const struct {
        const char* name;
        Vector3 at;
        float edge;
        // Names show the x and z cell, the level and the cell number. For B7935 the level-1 cell
        // is (0, 2, 2), so U = (2 x 5 + 2) x 5 + 0 = 60, and 125 x 63 + 60 = 7935.
        const char* place;
    } cases[] = {
        // q = (475, 50, 375): cell (3, 2, 2), U = (2 x 5 + 2) x 5 + 3; a
        // level-1 cell is 4 high, less than the entity.
        {"in a level-0 cell", {100, 0, -250}, 10, "/3x2 L0  B63"},
        {"small enough for level 1", {100, 0, -250}, 1, "/3x2 L0  B63/0x2 L1  B7935"},
        {"larger than any cell", {100, 0, -250}, 200, "/"},
        {"outside the grid", {1000, 0, 0}, 1, "/Reject"},
        {"below the grid's low corner", {-1000, 0, -250}, 1, "/Reject"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe* probe = world.Add(c.name, c.at, c.edge);
        EXPECT_EQ(world.Place(probe), c.place);
        HxPleh* pleh = world.processor->FindPleh(probe);
        ASSERT_NE(pleh, nullptr);
        EXPECT_STREQ(pleh->GetOwnName(), c.name) << "the pleh takes the name";
        EXPECT_EQ(pleh->GetBoundingVolume(XoProcess::KIND_VISUAL), probe->GetBoundingVolume(XoProcess::KIND_VISUAL));
        EXPECT_EQ(pleh->GetWorldPosition(), probe->GetWorldPosition());
    }
    // The level-0 cell holds a pleh and a cell: a process point that tests
    // its volume.
    XoGroup* cell = world.processor->FindPleh(world.root->GetChildNo(0))->GetParent();
    EXPECT_TRUE(cell->IsProcessPoint());
    EXPECT_TRUE(cell->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);
    EXPECT_EQ(world.root->GetChildCount(), 5) << "the tree itself is left as it was";
}

// The chair is drawn through a pleh in a grid cell, so the room's alpha state reaches it only if
// the processor brings in the states of the real parent.
TEST(TreeProcessor, VisualPassesWalkTheGridOthersTheTree)
{
    World world;
    XoGroup* room = new XoGroup("room", world.root);
    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    room->CreateRenderState()->Push(alpha.get());
    Probe* chair = world.Add("chair", {100, 0, -250}, 1, room);
    Probe* sky = new Probe("sky", world.root, {0, 0, 0}, 1);
    // The flag goes on before the process point, so the processor already sees it when it takes
    // the sky in and counts it as direct.
    sky->SetFlags(XoProcess::PASS_BEFORE);
    sky->SetProcessPoint(true);
    EXPECT_EQ(world.processor->FindPleh(sky), nullptr) << "drawn directly, no pleh";
    EXPECT_EQ(world.processor->GetDirectCount(), 1);

    StrongPtr<XoRenderState> accumulator = new XoRenderState;
    world.Pass(kVisualPass, accumulator.get());
    EXPECT_EQ(chair->calls, 1) << "through its pleh";
    EXPECT_EQ(chair->states, 1) << "with the render state of its real parent";
    EXPECT_EQ(sky->calls, 1);
    EXPECT_EQ(accumulator->GetCount(), 0) << "popped again";

    // A hidden direct entity is left out.
    sky->Hide();
    world.Pass(kVisualPass, accumulator.get());
    EXPECT_EQ(sky->calls, 1);
    sky->Show();

    // Grid off, or a pass of another kind: the tree as it is.
    ASSERT_TRUE(world.processor->SetProperty("OctTree", "0"));
    world.Pass(kVisualPass, accumulator.get());
    // One call from each of the three visual passes so far: grid, grid with the sky hidden, and
    // tree.
    EXPECT_EQ(chair->calls, 3);
    ASSERT_TRUE(world.processor->SetProperty("OctTree", "1"));
    world.Pass(XoProcess::KB_AUDIBLE);
    EXPECT_EQ(chair->calls, 3) << "the audible pass walks the tree, where the chair is no sound";
}

// The probe a sits alone in its level-1 cell, which is alone in its level-0 cell, so removing a
// empties one and then the other. The probe b lies outside the grid, under Reject.
TEST(TreeProcessor, TakingAnEntityOutEmptiesItsCells)
{
    World world;
    Probe* a = world.Add("a", {100, 0, -250}, 1);
    Probe* b = world.Add("b", {1000, 0, 0}, 1);
    XoGroup* grid = world.processor->GetGridRoot();
    ASSERT_EQ(grid->GetChildCount(), 2) << "Reject and the level-0 cell";
    a->SetProcessPoint(false);
    EXPECT_EQ(world.processor->FindPleh(a), nullptr);
    EXPECT_EQ(grid->GetChildCount(), 1) << "both cells of a went";
    b->SetProcessPoint(false);
    ASSERT_EQ(grid->GetChildCount(), 1);
    EXPECT_EQ(grid->GetChildNo(0), world.processor->GetRejectGroup()) << "Reject stays, empty";
    // The cell is made anew for a later entity.
    Probe* c = world.Add("c", {100, 0, -250}, 1);
    EXPECT_EQ(world.Place(c), "/3x2 L0  B63/0x2 L1  B7935");
}

TEST(TreeProcessor, APlehFollowsOneTargetAndLeavesWithIt)
{
    StrongPtr<XoGroup> grid = new XoGroup("grid");
    StrongPtr<XoGroup> scene = new XoGroup("scene");
    StrongPtr<Probe> target = new Probe("lamp", scene.get(), {1, 2, 3}, 1);
    StrongPtr<Probe> other = new Probe("other", scene.get(), {7, 7, 7}, 1);
    auto* pleh = new HxPleh;
    pleh->SetParent(grid.get());
    pleh->SetEntity(target.get());
    EXPECT_STREQ(pleh->GetOwnName(), "lamp");
    EXPECT_EQ(pleh->GetWorldPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(pleh->GetParent(), grid.get()) << "back under its parent";
    EXPECT_EQ(pleh->GetKindBits(), XoProcess::KB_VISUAL);

    pleh->SetEntity(other.get());
    EXPECT_EQ(pleh->GetEntity(), target.get()) << "a second target is refused";
    EXPECT_STREQ(pleh->GetOwnName(), "lamp");

    // The same target again renews the placement.
    target->MoveTo(4, 5, 6);
    pleh->SetEntity(target.get());
    EXPECT_EQ(pleh->GetWorldPosition(), Vector3(4, 5, 6));

    // Leaving the scene drops the parent's hold, so clearing the StrongPtr removes the last one
    // and deletes the target. The pleh goes with it, so only the grid is looked at afterwards.
    target->SetParent(nullptr);
    target = nullptr; // deleted
    EXPECT_EQ(grid->GetChildCount(), 0) << "the pleh left the world";
}

// SetProperty returns true even for the refused value; the refusal shows in the log and the
// unchanged level count. SetLevels reports it as false. Clearing the log first keeps out messages
// from earlier tests.
TEST(TreeProcessor, LevelsAboveTenAreRefused)
{
    World world;
    utilstest::ClearLogs();
    EXPECT_TRUE(world.processor->SetProperty("Levels", "11"));
    EXPECT_EQ(world.processor->GetLevels(), 2) << "the old value stays";
    EXPECT_TRUE(utilstest::LogHas("Levels 11 refused"));
    EXPECT_FALSE(world.processor->SetLevels(11));
    EXPECT_TRUE(world.processor->SetLevels(10));
    EXPECT_EQ(world.processor->GetLevels(), 10);
}

namespace {

// Reads this process's resident memory from the VmRSS line. stoll skips the blanks before the
// number and stops at the unit. Gives 0 when the file or the line is absent.
int64_t ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return 0;
}

} // namespace

// Ten levels of five: cell numbers up to 5^30, far past 32 bits, and no
// table of every cell.
TEST(TreeProcessor, TenLevelsPlaceEntitiesWithoutAHugeAllocation)
{
    World world;
    ASSERT_TRUE(world.processor->SetLevels(10));
    world.processor->SetCellSize(Vector3(5.0e6f, 5.0e6f, 5.0e6f));
    world.processor->SetCenter(Vector3(0, 0, 0));
    const int64_t before = ResidentKiB();
    Probe* deep = world.Add("deep", {1.2e6f, -3.3e6f, 7.0e6f}, 0.001f);
    // Floats near 1.2e6 are 0.125 apart, so adding 0.01 rounds back to 1.2e6 and both probes get
    // the same x.
    Probe* near = world.Add("near", {1.2e6f + 0.01f, -3.3e6f, 7.0e6f}, 0.001f);
    // The limit is 64 MiB; a table with one byte for each of the 5^30 deepest cells would need
    // over 10^20 bytes.
    EXPECT_LT(ResidentKiB() - before, 64 * 1024);

    // Every level's cell, with the number built as at level 0.
    HxPleh* pleh = world.processor->FindPleh(deep);
    ASSERT_NE(pleh, nullptr);
    int depth = 0;
    for (XoGroup* g = pleh->GetParent(); g != world.processor->GetGridRoot(); g = g->GetParent())
        ++depth;
    EXPECT_EQ(depth, 10);
    EXPECT_EQ(world.processor->FindPleh(near)->GetParent(), pleh->GetParent()) << "the same deepest cell";

    // q = p + 12.5e6 in every axis: the cells of each level, from the top.
    const double q0[3] = {1.2e6 + 12.5e6, -3.3e6 + 12.5e6, 7.0e6 + 12.5e6};
    // Five cells of 5e6 about centre 0 put the grid's low corner at -12.5e6, and q is measured
    // from there. The sums are formed in double and then narrowed to float.
    float q[3] = {static_cast<float>(q0[0]), static_cast<float>(q0[1]), static_cast<float>(q0[2])};
    uint64_t number = 0;
    float divisor = 1;
    std::string expected;
    for (int level = 0; level < 10; ++level) {
        if (level > 0)
            divisor *= 5;
        // The cell edge shrinks by five a level, from 5e6 at level 0 to 5e6 / 5^9 = 2.56 at level
        // 9, still wide enough for a probe of edge 0.001.
        const float s = 5.0e6f / divisor;
        int c[3];
        for (int a = 0; a < 3; ++a) {
            // The cast drops the fraction, and what is left of q is the place inside the chosen
            // cell. For x, 13.7e6 / 5e6 gives cell 2 and leaves 3.7e6, which level 1 divides by
            // 1e6 to get 3.
            c[a] = static_cast<int>(q[a] / s);
            q[a] -= static_cast<float>(c[a]) * s;
        }
        // Level 0 gives cells (2, 1, 3) and (3 x 5 + 1) x 5 + 2 = 82; level 1 gives (3, 4, 4) and
        // 125 x 82 + 123 = 10373. Ten levels can pass 2^64, where unsigned arithmetic wraps, so
        // the expected names need the processor to wrap the same way.
        number = 125 * number + (static_cast<uint64_t>(c[2]) * 5 + c[1]) * 5 + c[0];
        char name[64];
        std::snprintf(name, sizeof name, "/%ix%i L%i  B%llu", c[0], c[2], level,
                      static_cast<unsigned long long>(number));
        expected += name;
    }
    EXPECT_EQ(world.Place(deep), expected);
    EXPECT_GT(number, uint64_t{1} << 32);
}

TEST(TreeProcessor, IsNotCreatableByName)
{
    EXPECT_EQ(zeph_CreateClassByName("HxTreeProcessor"), nullptr);
    EXPECT_EQ(zeph_CreateClassByName("HxPleh"), nullptr);
    EXPECT_EQ(zeph_FindClassDescByName("HxTreeProcessor"), nullptr);
}
