// Layouts in a scripted session's scene: small models written with
// SaveTree into a project folder, layouts that place them, the registry
// that turns a pick inside a design into the design's object id, and a
// layout handed from another thread to a thread that runs the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "core/object/ObjectHandles.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoTexture.h"
#include "framework/scene/tests/support/WorldTestSupport.h"
#include "host/db/MediaMap.h"
#include "host/layout/LayoutLoader.h"
#include "host/layout/ObjectRegistry.h"
#include "host/runtime/HostLog.h"
#include "host/runtime/ObjectId.h"
#include "host/guideline/GuidelinePlayer.h"
#include "host/view/ViewClicks.h"
#include "core/scene/XoCamera.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/user/HxUser.h"

namespace {

using worldtest::MakeCube;
using worldtest::Save;
using namespace waymark;

// The initialiser is what matters: it registers the environment before main starts the tests. The
// variable itself is not read again.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// Records 1 and 2 differ only in the case of their names but import different models, so the child
// found in a design tells which one won. Record 3 has no ltype and so becomes type 0; 4 names a
// file that does not exist, and 5 one that is cut short.
constexpr const char* kLibraries = R"(<LibraryObjectModules>
    <rec id="1" name="Chair" import="chair.tre" ltype="1"/>
    <rec id="2" name="CHAIR" import="table.tre" ltype="1"/>
    <rec id="3" name="table" import="TABLE.TRE"/>
    <rec id="4" name="ghost" import="nowhere.tre" ltype="1"/>
    <rec id="5" name="broken" import="broken.tre" ltype="1"/>
  </LibraryObjectModules>)";

// Without designs this still writes a Designs element, but an empty one, which LayoutApply
// refuses.
std::string Layout(const std::string& designs, const char* libraries = kLibraries)
{
    return std::string("<root type=\"liblayout\">") + libraries + "<Designs>" + designs + "</Designs></root>";
}

// The first leaf below the entity.
XoEntity* Deepest(XoEntity* entity)
{
    // Follows child 0 at each level and stops at the first object that is no group or has no
    // children. An entity that is a leaf already comes back unchanged.
    for (auto* group = zeph_cast<XoGroup>(entity); group && group->GetChildCount() > 0;
         group = zeph_cast<XoGroup>(entity))
        entity = group->GetChildNo(0);
    return entity;
}

// Measures scale the way ApplyScale does, by the length of each matrix row, so a rotation does not
// disturb the result.
zephTypes::Vector3 RowLengths(const zephTypes::Matrix33& m)
{
    float f[3];
    for (int row = 0; row < 3; ++row)
        f[row] = std::sqrt(m[row][0] * m[row][0] + m[row][1] * m[row][1] + m[row][2] * m[row][2]);
    return {f[0], f[1], f[2]};
}

// The project: a chair (a seat, and legs one group down) and a table, in a
// sub-folder the loader has to search; a texture made by ImageMagick.
class LayoutTest : public worldtest::WorldSession {
protected:
    void SetUp() override
    {
        worldtest::WorldSession::SetUp();
        // A fatal failure inside the base SetUp only leaves that function, so it has to be asked
        // for before going on.
        if (HasFatalFailure())
            return;
        StrongPtr<XoGroup> chair = new XoGroup("chair");
        MakeCube("seat", chair.get(), 0.5f, zephTypes::DColorA(1, 0, 0, 1), zephTypes::Vector3(0, 0.5f, 0));
        auto* legs = new XoGroup("legs", chair.get());
        legs->MoveTo(0, 0.25f, 0);
        MakeCube("leg", legs, 0.1f, zephTypes::DColorA(0, 1, 0, 1), zephTypes::Vector3(0.2f, 0, 0.2f));
        // From here on only the saved file counts; the group built above is released when SetUp
        // ends.
        ASSERT_TRUE(Save(chair.get(), Project() + "/models/chair.tre"));
        StrongPtr<XoGroup> table = new XoGroup("table");
        MakeCube("top", table.get(), 1.0f);
        ASSERT_TRUE(Save(table.get(), Project() + "/models/deep/table.tre"));
        // Half a model file.
        std::ifstream whole(Project() + "/models/chair.tre", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
        // The file exists and is found in the tree, but with only 40 bytes the import has to fail.
        // The temporary stream is closed at the end of the statement, so the bytes are written
        // before a test reads them.
        std::ofstream(Project() + "/broken.tre", std::ios::binary) << bytes.substr(0, 40);
        const std::string wood = Project() + "/wood.tga";
        // Needs the convert command on the path. The single colour c08040 lets the texture test
        // check any pixel.
        ASSERT_EQ(std::system(("convert -size 8x8 xc:#c08040 " + wood).c_str()), 0);
        // With no poster a load call runs its task itself, so the tests can look at the scene as
        // soon as it returns.
        LayoutOpen(&loader_, &registry_, nullptr);
        LayoutSetScene(&loader_, scene_, Project().c_str());
    }
    // Does nothing for a loader that SetUp did not get as far as opening, because LayoutClose
    // ignores a closed one.
    void TearDown() override { LayoutClose(&loader_); }

public:
    std::string Project() const { return dir_.Path().string(); }
    // Null when the world has no group of that name. Where two designs share a name, the caller
    // must search the children itself.
    XoGroup* Design(const char* name) const { return zeph_cast<XoGroup>(scene_->GetWorld()->FindChildByName(name)); }
    // Public because the case lambdas call it through a LayoutTest&, and a derived test class may
    // not reach protected members that way. It compares with regard to case, unlike the loader,
    // and accepts a null group.
    XoEntity* Child(XoGroup* group, const char* name) const
    {
        for (int32_t i = 0; group && i < group->GetChildCount(); ++i)
            if (std::string(group->GetChildNo(i)->GetName()) == name)
                return group->GetChildNo(i);
        return nullptr;
    }

protected:
    // Declared before the loader, which keeps its address, and therefore destroyed after it.
    ObjectRegistry registry_;
    LayoutLoader loader_;
};

TEST_F(LayoutTest, DesignsArePlacedAsTheirElementsSay)
{
    // The cases share one scene and one loader, so each adds its design to those of the cases
    // before it.
    const struct {
        const char* name;
        const char* design;
        std::function<void(LayoutTest&, XoGroup*)> check;
    } cases[] = {
        {"position with only y keeps x and z",
         R"(<d name="p" reflib="Chair"><position x="1" y="0" z="3"/><POSITION y="2.5"><c name="CHAIR" x="0.25"/></POSITION></d>)",
         [](LayoutTest& t, XoGroup* g) {
             // x and z come from the first position element and y from the second, whose
             // upper-case tag also has to match.
             EXPECT_EQ(g->GetPosition(), zephTypes::Vector3(1, 2.5f, 3));
             // The model's root (the design group's direct child) moved along x only.
             EXPECT_EQ(t.Child(g, "chair")->GetPosition(), zephTypes::Vector3(0.25f, 0, 0));
         }},
        {"rotation z 90 is the azimuth",
         R"(<d name="r" reflib="chair"><rotation z="90"/></d>)",
         [](LayoutTest&, XoGroup* g) {
             // 90 degrees times pi/180 is 1.5707963 radians.
             EXPECT_NEAR(g->GetAz(), 1.5707963f, 1e-6f);
             EXPECT_NEAR(g->GetEl(), 0.0f, 1e-6f);
         }},
        {"scale with one factor keeps the others",
         R"(<d name="s" reflib="chair"><scale x="2" y="3" z="4"/><Scale y="0.5"/></d>)",
         [](LayoutTest&, XoGroup* g) {
             // The first element sets 2, 3 and 4; the second names only y, so 2 and 4 have to be
             // read back from the matrix.
             const zephTypes::Vector3 f = RowLengths(g->GetMatrix());
             EXPECT_NEAR(f.x, 2.0f, 1e-5f);
             EXPECT_NEAR(f.y, 0.5f, 1e-5f);
             EXPECT_NEAR(f.z, 4.0f, 1e-5f);
         }},
        {"a texture link on a named child",
         "", // filled in below: the link is a path of the test's folder
         [](LayoutTest& t, XoGroup* g) {
             XoEntity* chair = t.Child(g, "chair");
             // An ASSERT inside a lambda leaves only the lambda, so the loop goes on with the next
             // case after a failure.
             ASSERT_NE(chair, nullptr);
             ASSERT_NE(chair->GetRenderState(), nullptr);
             auto* maps = static_cast<XoTextureProperty*>(
                 chair->GetRenderState()->FindRenderProperty(&XoTextureProperty::_CD));
             ASSERT_NE(maps, nullptr);
             ASSERT_NE(maps->GetMap(0), nullptr);
             XoTexture* texture = maps->GetMap(0)->GetTexture();
             ASSERT_NE(texture, nullptr);
             texture->Lock();
             const zephTypes::DBitmap* bitmap = texture->GetData();
             ASSERT_NE(bitmap, nullptr);
             EXPECT_EQ(bitmap->GetWidth(), 8);
             // The mask drops the top byte, the alpha, and compares only red, green and blue.
             EXPECT_EQ(bitmap->GetPixel(3, 3).argb & 0xFFFFFFu, 0xC08040u);
             texture->Unlock();
             // The design group itself got nothing.
             EXPECT_EQ(g->GetRenderState(), nullptr);
         }},
        {"the first of two libraries differing in case wins",
         R"(<d name="c" reflib="chair"/>)",
         [](LayoutTest& t, XoGroup* g) {
             // Had the second definition won, the design would hold the table model instead of the
             // chair.
             EXPECT_NE(t.Child(g, "chair"), nullptr);
             EXPECT_EQ(t.Child(g, "table"), nullptr);
         }},
        {"a library type 0 found deeper, without regard to case",
         R"(<d name="t" reflib="TABLE"/>)",
         [](LayoutTest& t, XoGroup* g) { EXPECT_NE(t.Child(g, "table"), nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string design = c.design;
        // The link needs the folder of this run, so the text is put together here. Its second
        // entry names a child that does not exist and has to be skipped without harm to the first.
        if (design.empty())
            design = "<d name=\"x\" reflib=\"chair\"><texture><m name=\"chair\" link=\"" + Project() +
                     "/wood.tga\"/><m name=\"nobody\" link=\"" + Project() + "/wood.tga\"/></texture></d>";
        // A new group is expected at the end of the world's children, so the old count is also its
        // index.
        const int32_t before = scene_->GetWorld()->GetChildCount();
        ASSERT_TRUE(LayoutLoadText(&loader_, Layout(design).c_str()));
        ASSERT_EQ(scene_->GetWorld()->GetChildCount(), before + 1);
        auto* group = zeph_cast<XoGroup>(scene_->GetWorld()->GetChildNo(before));
        ASSERT_NE(group, nullptr);
        // Skips the six characters of name=" to reach the value. In <d name="p" the match starts
        // at 3, so the value starts at 9 and runs up to the next quote, giving p.
        const size_t quote = design.find("name=\"") + 6;
        EXPECT_EQ(std::string(group->GetName()), design.substr(quote, design.find('"', quote) - quote));
        EXPECT_NE(RegistryValue(&registry_, group, kInfoDesignGroup), nullptr);
        c.check(*this, group);
    }
}

TEST_F(LayoutTest, WhatCannotBeMadeMakesNothing)
{
    // The applied flag tells only whether the document was accepted: a layout whose one design
    // fails still returns true, while one without any design returns false.
    const struct {
        const char* name;
        std::string layout;
        bool applied;
        const char* error; // the error line, if one is due
    } cases[] = {
        {"an unknown reflib, its properties skipped", Layout(R"(<d name="u" reflib="sofa"><position y="1"/></d>)"), true,
         ""},
        {"a library whose model is missing", Layout(R"(<d name="g" reflib="ghost"/>)"), true,
         "Layout: the model of library ghost is missing\n"},
        {"a truncated model", Layout(R"(<d name="b" reflib="broken"/>)"), true, "cannot be imported\n"},
        {"a design without a name", Layout(R"(<d reflib="chair"/>)"), true, ""},
        {"no design at all", Layout(""), false, ""},
        {"no Designs element", std::string("<root>") + kLibraries + "</root>", false, ""},
        {"no XML", "<root><Designs>", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t before = scene_->GetWorld()->GetChildCount();
        // Made anew for each case, so that it holds only the lines of this load.
        HostErrorCapture errors;
        EXPECT_EQ(LayoutLoadText(&loader_, c.layout.c_str()), c.applied);
        EXPECT_EQ(scene_->GetWorld()->GetChildCount(), before);
        // A failed design must leave no record behind either, not just no group in the world.
        EXPECT_EQ(loader_.designs.count, 0u);
        const std::string text = errors.Text();
        if (*c.error) {
            // Only a part is compared, since the line for a truncated model contains the path of
            // the test's folder.
            EXPECT_NE(text.find(c.error), std::string::npos) << text;
            // One newline means one line: a failure is reported once.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        } else
            EXPECT_EQ(text, "");
    }
    // A file found in the project tree by its name; one that is nowhere.
    std::ofstream(Project() + "/models/deep/Hall.xml") << Layout(R"(<d name="hall" reflib="chair"/>)");
    EXPECT_FALSE(LayoutLoadFile(&loader_, "nowhere.xml"));
    // The file was saved as Hall.xml, so this also shows that the tree search ignores case.
    EXPECT_TRUE(LayoutLoadFile(&loader_, "hall.XML"));
    EXPECT_NE(Design("hall"), nullptr);
}

TEST_F(LayoutTest, LibraryTypeZeroWithoutTriggerObjectFailsAlone)
{
    // Takes away what DesignCreate asks for before it imports a type 0 library. The fixture's
    // pointer is cleared next so that nothing uses the removed object.
    scene_->RemoveObject(triggers_);
    triggers_ = nullptr;
    // Design a is type 0 and cannot be made, b is type 1 and can. The call returns true all the
    // same, because the document was accepted.
    ASSERT_TRUE(LayoutLoadText(&loader_, Layout(R"(<d name="a" reflib="table"/><d name="b" reflib="chair"/>)").c_str()));
    EXPECT_EQ(Design("a"), nullptr);
    EXPECT_NE(Design("b"), nullptr);
    ASSERT_EQ(loader_.designs.count, 1u);
    EXPECT_STREQ(static_cast<DesignRecord*>(loader_.designs.first->record)->designName, "b");
}

TEST_F(LayoutTest, APickDeepInsideADesignKeysTheDesignsMediaLink)
{
    ASSERT_TRUE(LayoutLoadText(&loader_, Layout(R"(<d name="door" reflib="chair"><position x="4" z="-2"/></d>)").c_str()));
    XoGroup* door = Design("door");
    ASSERT_NE(door, nullptr);
    // Unlike the test's own Child, this search goes below the direct children: leg lies under
    // chair and legs.
    XoEntity* leg = door->FindChildByName("leg");
    ASSERT_NE(leg, nullptr);
    leg = Deepest(leg);
    // The walk goes from the geometry up through leg, legs and chair until it meets the registered
    // group.
    EXPECT_EQ(FindDesignObject(&registry_, leg), door);
    EXPECT_EQ(FindDesignObject(&registry_, door), door);
    // The world lies above the designs and has no record, so the walk runs out of parents.
    EXPECT_EQ(FindDesignObject(&registry_, scene_->GetWorld()), nullptr);

    // The design's id: its name path, no position.
    const std::string key = "_door_$$SCENE";
    // Built by hand from the expected key, so the test does not depend on the function it checks.
    // The position x 4, z -2 is absent from the key; that is why the second door further down,
    // which has none, gets the same id.
    const uint32_t id = MurmurHash3_x86_32(key.data(), key.size(), kObjectIdSeed);
    EXPECT_EQ(ObjectIdOf(&registry_, door), id);
    // An object outside any design keeps its position in the key.
    XoEntity* other = MakeCube("crate", scene_->GetWorld(), 1.0f);
    // Taken before the move, to show that for an object outside a design the id follows the
    // position.
    const uint32_t crate = ObjectIdOf(&registry_, other);
    other->MoveTo(1, 2, 3);
    EXPECT_NE(ObjectIdOf(&registry_, other), crate);

    // The click's road on the 3D side, with the process's registry: the leg's
    // handle resolves to the design, moved or not, and its id finds the link.
    LayoutLoader live;
    // ResolveClickedEntity is given no registry, so this loader fills the process's one instead of
    // the fixture's.
    LayoutOpen(&live, &TheObjectRegistry(), nullptr);
    LayoutSetScene(&live, scene_, Project().c_str());
    ASSERT_TRUE(LayoutLoadText(&live, Layout(R"(<d name="door" reflib="chair"/>)").c_str()));
    XoEntity* liveLeg = nullptr;
    // Searches from the end, where the newest design is, and passes over the first door, which has
    // the same name but is known only to the fixture's registry.
    for (int32_t i = scene_->GetWorld()->GetChildCount() - 1; i >= 0 && !liveLeg; --i) {
        auto* group = zeph_cast<XoGroup>(scene_->GetWorld()->GetChildNo(i));
        if (group && group != door && std::string(group->GetName()) == "door")
            liveLeg = group->FindChildByName("leg");
    }
    ASSERT_NE(liveLeg, nullptr);
    // What a pick hits: the geometry the converter put under the leg's
    // level-of-detail group.
    liveLeg = Deepest(liveLeg);
    ASSERT_STREQ(liveLeg->GetCD()->GetNameText(), "XoGeometry");
    MediaMap map;
    MediaMapOpen(&map);
    // Creates the node under the id computed by hand, so finding it later proves that the click
    // led to the same id.
    MediaMapNode* node = MediaMapFind(&map, id, true);
    ASSERT_NE(node, nullptr);
    // The link lives on the stack and is only lent to the map; it is taken out again before the
    // map is closed.
    MediaLink link{kMediaHtml, TextDup(&map.texts, "door.html")};
    node->link = &link;
    uint32_t resolved = 0;
    ASSERT_TRUE(ResolveClickedEntity(session_.Application(), zeph_GetObjectHandle(liveLeg), resolved));
    EXPECT_EQ(resolved, id);
    // Moves a part within the design. The id must stay the same, because it is computed for the
    // design group and not for the leg.
    liveLeg->MoveTo(9, 9, 9);
    ASSERT_TRUE(ResolveClickedEntity(session_.Application(), zeph_GetObjectHandle(liveLeg), resolved));
    EXPECT_EQ(resolved, id);
    MediaMapNode* found = MediaMapFind(&map, resolved, false);
    ASSERT_NE(found, nullptr);
    // Nodes are packed: their members are read by value.
    const MediaLink* foundLink = found->link;
    ASSERT_NE(foundLink, nullptr);
    EXPECT_EQ(foundLink->kind, kMediaHtml);
    const char* foundPath = foundLink->path;
    EXPECT_STREQ(foundPath, "door.html");
    node->link = nullptr;
    MediaMapClose(&map);
    LayoutClose(&live);
    // Closed, the registry knows no design: the id is the leg's own again.
    EXPECT_EQ(FindDesignObject(&TheObjectRegistry(), liveLeg), nullptr);
}

TEST(ObjectRegistryTest, OneRecordPerKindWhoseTextOnlyATextReplaces)
{
    ObjectRegistry registry;
    // Only the addresses of these integers matter: the registry uses them as keys and values and
    // never reads what they point to.
    int object = 0, design = 0, other = 0;
    EXPECT_FALSE(RegisterObjectInfo(&registry, &object, kInfoDesignGroup, &design, "door")); // not open
    RegistryOpen(&registry);
    ASSERT_TRUE(RegisterObjectInfo(&registry, &object, kInfoDesignGroup, &design, "door"));
    // A second kind for the same object gets its own record beside the first, in the same node.
    ASSERT_TRUE(RegisterObjectInfo(&registry, &object, 7, &other, nullptr));
    // Replaces the value but not the text, since an empty text counts as none.
    ASSERT_TRUE(RegisterObjectInfo(&registry, &object, kInfoDesignGroup, &other, ""));
    EXPECT_EQ(RegistryValue(&registry, &object, kInfoDesignGroup), &other);
    // This address was stored as a value only, never as a key, so looking it up finds nothing.
    EXPECT_EQ(RegistryValue(&registry, &other, kInfoDesignGroup), nullptr);
    ASSERT_NE(registry.root, nullptr);
    // Records are packed: their members are read by value.
    int records = 0;
    const char* text = nullptr;
    for (RegistryInfo* info = registry.root->first; info; info = info->next) {
        ++records;
        if (info->kind == kInfoDesignGroup)
            text = info->text;
    }
    // Three successful calls made two records, because the third found the one for its kind.
    EXPECT_EQ(records, 2);
    EXPECT_STREQ(text, "door"); // an empty text keeps the old one
    ASSERT_TRUE(RegisterObjectInfo(&registry, &object, kInfoDesignGroup, &other, "front door"));
    for (RegistryInfo* info = registry.root->first; info; info = info->next) {
        if (info->kind == kInfoDesignGroup) {
            const char* replaced = info->text;
            EXPECT_STREQ(replaced, "front door");
        }
    }
    RegistryClose(&registry);
    // A closed registry answers null instead of following the nodes it has released.
    EXPECT_EQ(RegistryValue(&registry, &object, kInfoDesignGroup), nullptr);
}

// A thread that runs the session's frames and, between them, the tasks the
// loader posts, as the 3D thread does.
class FrameThread {
public:
    // The session is captured by reference and has to outlive the thread.
    explicit FrameThread(hxtest::Session& session) : thread_([this, &session] { Run(session); }) {}
    ~FrameThread() { Stop(); }

    bool Post(std::function<void()> task)
    {
        // The same lock guards the flag and the queue, so a task is either refused or queued
        // before the thread can decide to end.
        std::lock_guard lock(lock_);
        if (stopping_)
            return false;
        tasks_.push_back(std::move(task));
        return true;
    }
    // Runs the task on the thread and waits for it (generous time).
    bool RunAndWait(std::function<void()> task)
    {
        // These live on this stack frame and the posted task refers to them, so the frame must not
        // be left before the task is done.
        std::mutex done_lock;
        std::condition_variable done;
        bool finished = false;
        if (!Post([&] {
                task();
                std::lock_guard lock(done_lock);
                finished = true;
                // Notified with the lock still held: the waiter cannot return and destroy the
                // condition variable before this call is through.
                done.notify_all();
            }))
            return false;
        std::unique_lock lock(done_lock);
        // The predicate covers a task that finished before the wait began, and a wake-up without a
        // notification.
        return done.wait_for(lock, std::chrono::seconds(120), [&] { return finished; });
    }
    int32_t Frames() const { return frames_.load(); }
    // May be called twice, by the test and again by the destructor; the second call finds nothing
    // left to join.
    void Stop()
    {
        {
            // The inner scope frees the lock before the join. Run needs it to see the flag, so
            // joining with it held would never end.
            std::lock_guard lock(lock_);
            stopping_ = true;
        }
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Run(hxtest::Session& session)
    {
        for (;;) {
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard lock(lock_);
                // Takes the whole queue at once, so the tasks run without the lock and Post never
                // waits for a model import.
                tasks.swap(tasks_);
                // Ends only when nothing is left to run, so tasks accepted before Stop are still
                // carried out.
                if (stopping_ && tasks.empty())
                    return;
            }
            for (auto& task : tasks)
                task();
            session.Frame();
            ++frames_;
        }
    }

    std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    // Atomic because the test's thread polls it while the frame thread counts, without taking the
    // lock.
    std::atomic<int32_t> frames_{0};
    // Declared last so that the lock, the queue and the flags exist before the thread starts to
    // use them.
    std::thread thread_;
};

TEST_F(LayoutTest, ALayoutLoadsWhileAnotherThreadRunsTheFrames)
{
    // The fixture opened the loader without a poster, and LayoutOpen ignores a loader that is
    // still open.
    LayoutClose(&loader_);
    FrameThread frames(session_);
    // The poster refers to the local thread object. The thread ends with the test body, before
    // TearDown closes the loader, so no task can run any more by then.
    LayoutOpen(&loader_, &registry_, [&frames](std::function<void()> task) { return frames.Post(std::move(task)); });
    LayoutSetScene(&loader_, scene_, Project().c_str());
    std::ofstream(Project() + "/rooms.xml")
        << Layout(R"(<d name="one" reflib="chair"><position x="1"/></d><d name="two" reflib="table"><rotation z="45"/></d>)");
    // The frames are running when the layouts arrive, and go on between them.
    const auto WaitForFrames = [&frames](int32_t count) {
        // A deadline makes a hung frame thread a failed assertion instead of an endless wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (frames.Frames() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return frames.Frames() >= count;
    };
    ASSERT_TRUE(WaitForFrames(3));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(LayoutLoadFile(&loader_, "rooms.xml"));
        // Asks for one frame more than the count at this moment, so a frame has to finish after
        // the load call has returned.
        ASSERT_TRUE(WaitForFrames(frames.Frames() + 1));
    }
    // The registry is read here while the other thread writes it.
    for (int i = 0; i < 200; ++i)
        (void)RegistryValue(&registry_, &frames, kInfoDesignGroup);
    // Plain integers are enough: the task writes them on the frame thread, and they are compared
    // only after Stop has joined it.
    int32_t designs = 0;
    int32_t registered = 0;
    // The world belongs to the frame thread, so it is counted there. Tasks run in the order they
    // were posted, so all five layouts are in place by then.
    ASSERT_TRUE(frames.RunAndWait([&] {
        for (int32_t i = 0; i < scene_->GetWorld()->GetChildCount(); ++i) {
            XoEntity* child = scene_->GetWorld()->GetChildNo(i);
            if (std::string(child->GetName()) == "one" || std::string(child->GetName()) == "two") {
                ++designs;
                registered += RegistryValue(&registry_, child, kInfoDesignGroup) ? 1 : 0;
            }
        }
    }));
    frames.Stop();
    // Five loads of two designs each make ten. Designs of the same name are not merged.
    EXPECT_EQ(designs, 10);
    EXPECT_EQ(registered, 10);
    // A loader whose 3D side has gone takes nothing and keeps nothing.
    EXPECT_FALSE(LayoutLoadFile(&loader_, "rooms.xml"));
}

} // namespace

namespace {

// A guideline frame is where the eye was: played back, the avatar's camera
// stands there, not an eye height above it, and the frame saved before a
// guideline gives the same place back.
TEST_F(LayoutTest, AGuidelineFramePutsTheAvatarsCameraAtItsPlace)
{
    // Either pointer can be null, so user is tested before it is followed and the assertion covers
    // the whole chain.
    HxUser* user = session_.User();
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    ASSERT_TRUE(puppet && puppet->GetCamera());
    // The camera at the eye, 1.68 m above the root, looking a little down.
    puppet->GetCamera()->MoveTo(0, 1.68f, 0);
    // The tilt must not survive: the frame brings a rotation of its own, and the check below
    // expects exactly that one.
    puppet->GetCamera()->SetRotation(zephTypes::Matrix33::RotationX(-0.2f));
    GuidelineFrame frame{};
    frame.position[0] = 4;
    // Close to the eye height on purpose. If the root were put at 1.7, the camera 1.68 above it
    // would end up at 3.38.
    frame.position[1] = 1.7f;
    frame.position[2] = -3;
    const zephTypes::Matrix33 turned = zephTypes::Matrix33::RotationY(0.5f);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            frame.rotation[row][column] = turned[row][column];
    MoveAvatarTo(user, frame);
    // The world position is read after a frame has run, so that the move has taken effect
    // throughout the avatar.
    Frames(1);
    const zephTypes::Vector3& eye = puppet->GetCamera()->GetWorldPosition();
    EXPECT_NEAR(eye.x, 4, 1e-4);
    EXPECT_NEAR(eye.y, 1.7f, 1e-4);
    EXPECT_NEAR(eye.z, -3, 1e-4);
    // Compared entry by entry with the pure turn of 0.5, so any remainder of the downward tilt of
    // 0.2 would show.
    const zephTypes::Matrix33& looks = puppet->GetCamera()->GetWorldRotation();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(looks[row][column], turned[row][column], 1e-4) << row << "," << column;

    GuidelineFrame saved{};
    // Reads the camera's place back as a frame. Moving to it must change nothing; an error of one
    // eye height on either way would show in y.
    ASSERT_TRUE(AvatarCameraFrame(user, saved));
    EXPECT_NEAR(saved.position[1], 1.7f, 1e-4);
    MoveAvatarTo(user, saved);
    Frames(1);
    EXPECT_NEAR(puppet->GetCamera()->GetWorldPosition().y, 1.7f, 1e-4);
}

} // namespace
