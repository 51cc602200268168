// The name cache and tree processors: entities found by name through the
// cache, the processor told of process points and arrivals, and its hook in
// the process pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/DRenderContext.h"
#include "core/scene/DTreeNameCache.h"
#include "core/scene/XoTreeProcessor.h"

using scenetest::ProbeVisual;
using zephTypes::Vector3;
using Lines = std::vector<std::string>;

namespace {

// Copies an entry into a plain vector for comparison. A null entry and an empty one both come out
// empty, so where the difference matters the tests check the pointer itself.
std::vector<XoEntity*> Entries(const DTreeNameCache::entities_t* entry)
{
    std::vector<XoEntity*> out;
    if (entry)
        for (int32_t i = 0; i < entry->entities.Count(); ++i)
            out.push_back(entry->entities[i]);
    return out;
}

TEST(NameCache, LookupsAfterRenamesAndDeletions)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* a = new XoGroup("a", root);
    auto* door1 = new XoEntity("door", a);
    auto* door2 = new XoEntity("door", root);
    auto* window = new XoEntity("Door", root);
    DTreeNameCache cache;

    // Find looks only into the cache and does not walk the tree, so nothing is found before the
    // first FindOrRecurse.
    EXPECT_EQ(cache.Find("door"), nullptr);
    EXPECT_EQ(Entries(cache.FindOrRecurse("door", root)), (std::vector<XoEntity*>{door1, door2}))
        << "depth first, case-sensitive";
    EXPECT_EQ(Entries(cache.FindOrRecurse("Door", root)), (std::vector<XoEntity*>{window}));
    DTreeNameCache::entities_t* none = cache.FindOrRecurse("gate", root);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->entities.Count(), 0);
    EXPECT_EQ(cache.Find("gate"), none) << "an empty result is cached too";

    // A deleted entity drops out by itself.
    door1->SetParent(nullptr);
    // Its parent held the only reference to door1, so detaching deleted it. The cached entry must
    // not keep a dangling pointer.
    EXPECT_EQ(Entries(cache.Find("door")), (std::vector<XoEntity*>{door2}));

    // A rename is noticed only after a flush.
    window->SetName("gate");
    // The empty result cached for "gate" still answers, although window now bears that name.
    // Flushing the entry makes the next FindOrRecurse walk the tree again.
    EXPECT_EQ(cache.Find("gate")->entities.Count(), 0);
    cache.Flush("gate");
    EXPECT_EQ(Entries(cache.FindOrRecurse("gate", root)), (std::vector<XoEntity*>{window}));

    EXPECT_EQ(Entries(cache.AddAlias("entrance", door2)), (std::vector<XoEntity*>{door2}));
    // Removing an entity takes it out of the entry for its name and out of the alias. The entries
    // themselves remain, now empty, until FlushAll drops them.
    cache.Remove(door2);
    EXPECT_EQ(cache.Find("door")->entities.Count(), 0);
    EXPECT_EQ(cache.Find("entrance")->entities.Count(), 0);
    cache.FlushAll();
    EXPECT_EQ(cache.Find("entrance"), nullptr);

    zephTypes::ArrayPtr<XoEntity> all(16);
    // The four are root, a, door2 and window: the starting node counts, and door1 is gone.
    EXPECT_EQ(DTreeNameCache::Recurse(nullptr, root, all), 4) << "a null name matches every entity";
    EXPECT_EQ(DTreeNameCache::Key(nullptr), 0u);
    EXPECT_EQ(DTreeNameCache::Key(""), zephTypes::Crc32("", 1));
}

// Records what it is told; in a pass it walks the tree without its process
// points, then each point itself.
class TestProcessor : public XoTreeProcessor {
public:
    void AddProcessPoint(XoEntity* e) override
    {
        events.push_back(std::string("add ") + e->GetName());
        points.push_back(e);
    }
    void RemoveProcessPoint(XoEntity* e) override
    {
        events.push_back(std::string("remove ") + e->GetName());
        // The list holds plain pointers without owning them, so an entity must be taken out here
        // when it stops being a point or leaves the tree.
        points.erase(std::remove(points.begin(), points.end(), e), points.end());
    }
    void OnEnterTree(XoEntity* e) override { events.push_back(std::string("enter ") + e->GetName()); }
    void Process(ProcessInfo_t& pi) override
    {
        // The same journal receives the draw lines of the visuals, which shows how often the
        // processor ran beside what was drawn.
        RecordingRenderTarget::Journal().push_back("processor");
        XoEntity* tree = GetTree();
        if (!tree)
            return;
        // The caller's mask is kept because the flag added next applies to the tree walk alone.
        // The points must be filtered and processed with the original mask.
        const uint32_t mask = pi.mask;
        pi.mask |= PF_PROCESS_POINT;
        tree->Process(pi);
        pi.mask = mask;
        for (XoEntity* point : points) {
            // A point that has nothing to do in this kind of pass is skipped; the processor runs
            // twice per render, yet lamp is drawn once.
            if (!point->_ProcessWhat(mask))
                continue;
            // The point is processed outside the walk through its parents, so nothing else brings
            // the parent's world transform up to date here. The parent transform and plane mask in
            // pi are reset as well, or values left by the tree walk or the previous point would
            // apply.
            point->GetParent()->UpdateWorldSpace();
            pi.parentWorld = nullptr;
            pi.renderInfo.planeMask = RenderInfo_t::kAllPlanes;
            point->Process(pi);
        }
    }
    std::vector<std::string> events;
    std::vector<XoEntity*> points;
};

TEST(TreeProcessor, HearsOfPointsAndArrivalsAndHooksIntoThePass)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* room = new XoGroup("room", root);
    StrongPtr<TestProcessor> processor = new TestProcessor;
    // Any node of the tree will do as the argument; the processor climbs to the root.
    processor->SetTree(room);
    EXPECT_EQ(processor->GetTree(), root.get()) << "it attaches to the root of the tree";
    EXPECT_EQ(zeph_GetTreeProcessor(room), processor.get());

    auto* lamp = new ProbeVisual("lamp", room, Vector3(0, 0, 5));
    lamp->SetProcessPoint(true);
    StrongPtr<XoGroup> branch = new XoGroup("branch");
    auto* chair = new ProbeVisual("chair", branch, Vector3(0, 0, 6));
    chair->SetProcessPoint(true);
    branch->SetParent(room);
    // Lamp is created inside the tree, so it enters first and becomes a point later. Chair was
    // already a point when its branch was attached: it is announced before the branch enters, and
    // it gets no enter event of its own.
    EXPECT_EQ(processor->events, (Lines{"enter lamp", "add lamp", "add chair", "enter branch"}));

    // In the pass the processor stands in for the root.
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    target->Open();
    DRenderContext context;
    context.root = processor.get();
    context.target = target.get();
    // Emptied just before rendering, so the counts below cover this one render.
    RecordingRenderTarget::Journal().clear();
    ASSERT_TRUE(zeph_DoRenderContext(&context));
    const Lines& lines = RecordingRenderTarget::Journal();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "processor"), 2) << "light pass and scene pass";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "draw lamp state=[]"), 1) << "drawn once, by the processor";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "draw chair state=[]"), 1);

    processor->events.clear();
    chair->SetProcessPoint(false);
    // The extra reference keeps lamp alive after it is detached, so the removal event comes from
    // leaving the tree and not from deletion.
    StrongPtr<XoEntity> keep(lamp);
    lamp->SetParent(nullptr);
    EXPECT_EQ(processor->events, (Lines{"remove chair", "remove lamp"}));

    // A second processor takes the tree over.
    StrongPtr<TestProcessor> other = new TestProcessor;
    // branch belongs to the same tree, so this reaches the same root. A tree has one processor at
    // a time, and the former one loses its tree.
    other->SetTree(branch);
    EXPECT_EQ(processor->GetTree(), nullptr);
    EXPECT_EQ(zeph_GetTreeProcessor(chair), other.get());
    EXPECT_EQ(zeph_GetTreeProcessor(nullptr), nullptr);
}

} // namespace
