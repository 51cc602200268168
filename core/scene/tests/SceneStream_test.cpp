// Scene files: a tree of every scene class written, read back and written
// again gives the same bytes, through a file that can seek and one that
// cannot; locks and kinds survive; damaged chunks are reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoCylinder.h"
#include "core/scene/XoEnvironment.h"
#include "core/scene/XoSphere.h"
#include "core/scene/XoVisual.h"
#include "core/sound/XoMicrophone.h"
#include "core/stream/FileStream.h"

using scenetest::NoSeekFileStream;
using scenetest::TempDir;
using zephTypes::Vector3;

namespace {

// Written with sub-objects, own data, references and bounding volumes.
constexpr uint32_t kMask = 0x27 | XoEntity::WRITE_BOUNDING_VOLUMES;

// Passing a parent to a constructor hangs the new node under it, so the raw pointers here serve
// only to set up each node, and the returned group is what keeps the tree alive. The nodes differ
// in class, transform, locks and shape so that one round trip covers many chunks; the names are
// how the tests find them again.
StrongPtr<XoGroup> MakeScene()
{
    StrongPtr<XoGroup> scene = new XoGroup("scene");
    scene->SetProperty("author", "test");
    auto* env = new XoStaticEnvironment("air", scene);
    env->SetFogDensity(0.2f);
    env->SetVolume(new XoBox(Vector3(100, 50, 100)));
    auto* camera = new XoCamera("camera", scene);
    camera->MoveTo(0, 1.5f, -10);
    camera->SetFOV(50.0f);
    auto* ears = new XoMicrophone("ears", scene);
    ears->SetRange(30.0f);

    auto* house = new XoGroup("house", scene);
    house->MoveTo(2, 0, 5);
    house->SetEuler(0.5f, 0, 0);
    house->ScaleTo(Vector3(1, 2, 1));
    auto* alpha = new XoAlphaProperty;
    alpha->SetAlpha(0.25f);
    house->CreateRenderState()->Push(alpha);
    auto* wall = new XoDrawable("wall", house);
    wall->SetShape(new XoBox(Vector3(2, 1, 0.2f)));
    wall->SetBillBoardType(BILLBOARD_VERTICAL);
    auto* pillar = new XoDrawable("pillar", house);
    pillar->SetShape(new XoCylinder(0.3f, 2.0f));
    pillar->MoveTo(1, 0, 0);
    pillar->LockRotation();
    pillar->Hide();
    auto* dome = new XoShapeDrawer("dome", house);
    dome->SetShape(new XoSphere(1.0f));
    dome->MoveTo(0, 2, 0);
    dome->SetHint(XoEntity::HINT_OCCLUSION_QUERY);
    auto* marker = new XoEntity("marker", house);
    // The quaternion already has length 1 (0.36 + 0.64), so it is a valid rotation as it stands.
    marker->SetQuat(zephTypes::Quaternion(0, 0.6f, 0, 0.8f));
    marker->ScaleTo(3.0f);
    marker->LockTransform();
    // This value is set to show that it gets lost: the reader is expected to find 0 in its place.
    marker->SetCollisionMask(5);
    marker->SetProcessPoint(true);
    // World positions are brought up to date before the volumes are rebuilt from the tree, inner
    // group first. The mask has the volumes written too, so a box that came out different after
    // reading would break the byte comparison.
    scene->UpdateTreeWorldSpace();
    // Boxes as a full rebuild makes them, so that reading regrows nothing.
    for (XoGroup* g : {house, scene.get()})
        for (int k = 0; k < 8; ++k)
            g->UpdateBoundingVolume(k);
    return scene;
}

// The stream type is the only thing that varies between seekable and non-seekable output; the mask
// is the same, so files can be compared. The stream is closed before the file is read back, or its
// end might still be missing. The check is an EXPECT because gtest's ASSERT cannot be used in a
// function that returns a value.
template <class Stream>
std::vector<uint8_t> Save(XoStreamed* object, const std::string& path)
{
    Stream stream;
    stream.SetLevelOfDetail(kMask);
    EXPECT_TRUE(stream.CreateStream(path.c_str()));
    stream.WriteObject(object);
    stream.CloseStream();
    return scenetest::ReadFile(path);
}

// Null covers a file that cannot be read, one without objects and one whose first object is not a
// group, so callers assert on the result. The returned pointer takes its hold on the group before
// the local stream goes away.
StrongPtr<XoGroup> Load(const std::string& path)
{
    FileStream stream;
    if (!stream.Read(path.c_str()) || stream.GetObjectCount() < 1)
        return nullptr;
    return zeph_cast<XoGroup>(stream.GetObjectNo(0));
}

// Whether a sink that cannot seek closes its chunks successfully (as an
// unsized chunk) yet; until it does, its writers lose data.
bool NonSeekableChunksClose(const TempDir& dir)
{
    NoSeekFileStream probe;
    if (!probe.CreateStream(dir.File("probe").c_str()))
        return false;
    // EndChunk is tried only if StartChunk succeeded, and the answer is kept until the stream has
    // been closed.
    const bool closed = probe.StartChunk(0x12345678u, "probe") && probe.EndChunk();
    probe.CloseStream();
    return closed;
}

TEST(SceneStream, WrittenReadAndWrittenAgainGiveTheSameBytes)
{
    TempDir dir;
    StrongPtr<XoGroup> scene = MakeScene();
    const std::vector<uint8_t> first = Save<FileStream>(scene, dir.File("first.tre"));
    StrongPtr<XoGroup> read = Load(dir.File("first.tre"));
    ASSERT_NE(read, nullptr);
    const std::vector<uint8_t> second = Save<FileStream>(read, dir.File("second.tre"));
    // Equal bytes show that nothing written is lost or altered on the way, but say nothing about
    // state that is never written. The checks on the tree that was read cover this side.
    EXPECT_EQ(first, second);

    // What the tree looks like after reading.
    EXPECT_EQ(read->GetKindBits(), scene->GetKindBits());
    auto* marker = read->FindChildByName("marker");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetTransformLock(), XoEntity::HINT_LOCKS) << "locks beside rotation and deformation";
    // The byte comparison cannot notice this loss, as the mask of 5 is in neither file.
    EXPECT_EQ(marker->GetCollisionMask(), 0u) << "the collision mask is not stored";
    EXPECT_TRUE(marker->IsProcessPoint());
    auto* pillar = read->FindChildByName("pillar");
    ASSERT_NE(pillar, nullptr);
    EXPECT_TRUE(pillar->IsHidden());
    EXPECT_EQ(pillar->GetTransformLock(), XoEntity::HINT_LOCK_ROTATION);
    auto* wall = zeph_cast<XoDrawable>(read->FindChildByName("wall"));
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->GetBillBoardType(), BILLBOARD_VERTICAL);
    ASSERT_NE(zeph_cast<XoBox>(wall->GetShape()), nullptr);
    auto* camera = zeph_cast<XoCamera>(read->FindChildByName("camera"));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetFOV(), 50.0);
    auto* ears = zeph_cast<XoMicrophone>(read->FindChildByName("ears"));
    ASSERT_NE(ears, nullptr);
    EXPECT_EQ(ears->GetRange(), 30.0f);
    auto* house = zeph_cast<XoGroup>(read->FindChildByName("house"));
    ASSERT_NE(house, nullptr);
    ASSERT_NE(house->GetRenderState(), nullptr);
    EXPECT_EQ(house->GetRenderState()->GetCount(), 1);
    ASSERT_NE(read->GetPropertyByName("author"), nullptr);
    EXPECT_STREQ(read->GetPropertyByName("author")->ToString().c_str(), "test");

    // The same through a sink that cannot seek.
    ASSERT_TRUE(NonSeekableChunksClose(dir));
    const std::vector<uint8_t> unsized = Save<NoSeekFileStream>(scene, dir.File("unsized.tre"));
    StrongPtr<XoGroup> again = Load(dir.File("unsized.tre"));
    ASSERT_NE(again, nullptr);
    // Unsized files are compared with each other, as their chunk headers need not match those of
    // the sized file. The line after writes the same tree through a seekable stream and must
    // arrive at the first file's bytes, so the two forms carry the same content.
    EXPECT_EQ(Save<NoSeekFileStream>(again, dir.File("unsized2.tre")), unsized);
    EXPECT_EQ(Save<FileStream>(again, dir.File("sized.tre")), first);
}

TEST(SceneStream, LocksTravelWithEveryKindOfTransform)
{
    // The flags say whether the entity has a rotation and a deformation, and all four combinations
    // occur. The locks are chosen apart from them: 0x700 sets all three bits, 0x200 the position's
    // alone, and the last case has locks on an entity that was only moved.
    const struct {
        const char* name;
        bool rotation, deformation;
        uint32_t locks;
    } cases[] = {
        {"rotation", true, false, 0x100},
        {"deformation", false, true, 0x400},
        {"both, all locked", true, true, 0x700},
        {"both, position locked", true, true, 0x200},
        {"none", false, false, 0x300},
    };
    for (const auto& c : cases) {
        StrongPtr<XoEntity> e = new XoEntity("e");
        e->MoveTo(1, 2, 3);
        if (c.rotation)
            e->SetEuler(0.3f, 0.2f, 0.1f);
        if (c.deformation)
            e->ScaleTo(Vector3(1, 2, 3));
        // The locks are set last, after the transform they apply to. Several cases lock the
        // position, and yet (1,2,3) has to be restored: a stored lock must not keep the loader
        // from filling in the stored position.
        e->SetTransformLock(c.locks);
        StrongPtr<XoStreamed> read = tracktest::Read(tracktest::Write(e));
        auto* copy = zeph_cast<XoEntity>(read.get());
        ASSERT_NE(copy, nullptr) << c.name;
        EXPECT_EQ(copy->GetTransformLock(), c.locks) << c.name;
        EXPECT_TRUE(scenetest::Near(copy->GetPosition(), Vector3(1, 2, 3))) << c.name;
    }
}

TEST(SceneStream, AGroupKeepsTheKindsOfItsChildren)
{
    StrongPtr<XoGroup> g = new XoGroup("g");
    // The light is the group's only child, so KB_LIGHT is the one kind the group can rightly have
    // after reading.
    new scenetest::TestLight("lamp", g);
    g->Mute();
    std::vector<uint8_t> bytes = tracktest::Write(g);
    // The stored flags word claims the visual kind as well.
    long at = tracktest::Find(bytes, XoProcess::kProcessInfoChunk);
    while (at >= 0 && tracktest::Get(bytes, static_cast<size_t>(at) + 4) != 8u)
        at = tracktest::Find(bytes, XoProcess::kProcessInfoChunk, static_cast<size_t>(at) + 1);
    ASSERT_GE(at, 0);
    // The word at offset 8 is the first of the payload, the flags. One bit is added from each
    // group: the visual kind, which no child backs up and which must vanish, and 0x10, which must
    // be kept.
    tracktest::Put(bytes, static_cast<size_t>(at) + 8,
                   tracktest::Get(bytes, static_cast<size_t>(at) + 8) | XoProcess::KB_VISUAL | 0x10u);
    StrongPtr<XoStreamed> read = tracktest::Read(bytes);
    auto* copy = zeph_cast<XoGroup>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetFlags() & XoProcess::PF_KIND_BITS, XoProcess::KB_LIGHT) << "kinds come from the children";
    EXPECT_TRUE(copy->IsMuted()) << "masks come from the file";
    EXPECT_TRUE(copy->GetFlags() & 0x10u) << "and so do the other bits";
}

// A chunk that holds fewer bytes than its fields need is reported, and the
// fields keep their values, whether the chunk is cut short inside the file
// (its size says less) or by the end of the file; the loader still answers
// true, and a file that ends early is reported as truncated.
TEST(SceneStream, ACutShortChunkIsReportedWhereverItEnds)
{
    TempDir dir;
    StrongPtr<XoCamera> camera = new XoCamera("c");
    camera->SetNearDist(0.5f);
    camera->SetFarDist(500.0f);
    const std::vector<uint8_t> bytes = tracktest::Write(camera);
    long at = tracktest::Find(bytes, XoCamera::kCameraInfoChunk);
    // The camera's chunk is recognised by its 16-byte payload; matches of the id with another size
    // are skipped.
    while (at >= 0 && tracktest::Get(bytes, static_cast<size_t>(at) + 4) != 16u)
        at = tracktest::Find(bytes, XoCamera::kCameraInfoChunk, static_cast<size_t>(at) + 1);
    ASSERT_GE(at, 0);
    // 8 bytes of header and 16 of payload make 24. If anything followed the chunk, cutting the
    // file would damage that as well and the cases would no longer test the camera alone.
    ASSERT_EQ(static_cast<size_t>(at) + 24, bytes.size()) << "the camera's chunk ends the file";
    // An untouched camera supplies the values that the fields must still have after a failed read.
    const XoCamera defaults("d");

    // The first case keeps the whole file but claims 4 payload bytes instead of 16. The others
    // leave the size at 16 and end the file after 12 - 8 = 4 and 20 - 8 = 12 bytes of payload.
    // Only these two count as truncated, since in the first the file itself is complete.
    const struct {
        const char* name;
        size_t keep;        // bytes of the file kept
        uint32_t size;      // the chunk's size field (0: as written)
        bool truncated;     // the file ends early
    } cases[] = {
        {"its size says 4 bytes", bytes.size(), 4, false},
        {"the file ends after its flags", static_cast<size_t>(at) + 12, 0, true},
        {"the file ends after its near distance", static_cast<size_t>(at) + 20, 0, true},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file(bytes.begin(), bytes.begin() + static_cast<long>(c.keep));
        if (c.size)
            tracktest::Put(file, static_cast<size_t>(at) + 4, c.size);
        const std::string path = dir.File("cut.tre");
        // Opening for writing empties the file, so one path can serve every case without bytes
        // left over from a longer one.
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);

        // Messages from the previous case would otherwise satisfy the check for the cut chunk, or
        // upset the one that expects no truncation.
        tracktest::Log().clear();
        StrongPtr<XoGroup> target = new XoGroup("target");
        EXPECT_TRUE(zeph_LoadSceneFile(target, path.c_str(), 1.0f, false)) << c.name;
        // A target without children gives null here, so the assertion reports a camera that was
        // not loaded before child 0 is asked for.
        auto* read = zeph_cast<XoCamera>(target->GetChildCount() ? target->GetChildNo(0) : nullptr);
        ASSERT_NE(read, nullptr) << c.name;
        EXPECT_TRUE(tracktest::Logged("Chunk cut short in XoCamera")) << c.name;
        EXPECT_EQ(tracktest::Logged("Stream is truncated: "), c.truncated) << c.name;
        // In the last case the near distance is in the file in full, and the default is still
        // expected: the fields are taken over together or not at all.
        EXPECT_EQ(read->GetNearDist(), defaults.GetNearDist()) << c.name << ": no field read as zero";
        EXPECT_EQ(read->GetFarDist(), defaults.GetFarDist()) << c.name;
    }
}

} // namespace
