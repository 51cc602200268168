// Skinned geometry: vertices posed by their bones along the bone chain,
// entities following bones, the clock on the update service, bounds over
// source and pose, picks on the pose, the skin's bone list, the stored
// chunks, and stored skins whose bone numbers or parents would lead outside
// the bones or round in a circle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/kernel/XoUpdateManager.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/DRenderContext.h"
#include "core/render/XoSkinnedGeometry.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "core/testing/RecordingRenderTarget.h"

using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Plane3;
using zephTypes::Quaternion;
using zephTypes::Vector3;

namespace {

// Poses small triangle meshes with a two-bone skin and compares the result with positions worked
// out by hand or by separate transform code. Time feeds the bone tracks, UpdateBones turns them
// into transforms along the parents, and UpdateCurrentDatas applies these to a separate copy of
// the vertices, so the source mesh stays as it was. Setting the time only marks the geometry
// invalid; the two update calls, a visible render or a bounds update then bring the pose up to
// date. Positions match within an absolute tolerance on each axis.
bool Near(const Vector3& a, const Vector3& b, float eps = 1e-4f)
{
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

void Step(int32_t ms)
{
    auto* updates = zeph_cast<XoUpdateManager>(zeph_GetService(&XoUpdateManager::_CD));
    // A failed assertion returns from this helper only; the calling test carries on and fails at
    // its own checks.
    ASSERT_NE(updates, nullptr);
    updates->Update(ms);
}

// Vertex data with the positions given and the bone numbers given, as a
// triangle list; the normals all (0, 0, 1).
StrongPtr<XoVertexData> Mesh(const std::vector<Vector3>& points, const std::vector<uint8_t>& bones)
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    // The count is set before positions, normals and bone numbers are written, since these are
    // filled by index up to that count.
    vd->SetVertexCount(static_cast<int32_t>(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        vd->GetVectors()[i] = points[i];
    Vector3* n = vd->CreateNormals();
    for (size_t i = 0; i < points.size(); ++i)
        n[i] = Vector3(0, 0, 1);
    // With an empty list the bone component is not created at all, which differs from a mesh whose
    // numbers are all 0.
    if (!bones.empty()) {
        // Bone numbers take one byte per vertex, so they range from 0 to 255. The list must be as
        // long as the list of points.
        auto* numbers = static_cast<uint8_t*>(vd->_Create(XoSkinnedGeometry::kBoneComponent, 1));
        std::copy(bones.begin(), bones.end(), numbers);
    }
    vd->SetGeomType(VD_GEOM_TRIANGLES);
    return vd;
}

// Two bones: "hip" slides from x = 0 to 10 over a second, "knee" sits 5
// above it and turns a quarter about y over the same second.
StrongPtr<XoSkinData> Leg()
{
    StrongPtr<XoSkinData> skin = new XoSkinData;
    const uint16_t vertices[2] = {0, 1};
    const float weights[2] = {1.0f, 0.5f};
    skin->AddBone(2, vertices, weights);
    // The knee gets no weights, yet its vertices move fully with it: posing follows the bone
    // numbers in the mesh.
    skin->AddBone(0, nullptr, nullptr);
    XoSkinData::bonedata_t* hip = skin->GetBoneNo(0);
    hip->name = "hip";
    hip->position = new XoVectorTrack;
    hip->position->SetValue(0, Vector3(0, 0, 0));
    hip->position->SetValue(1000, Vector3(10, 0, 0));
    hip->position->Precalc();
    XoSkinData::bonedata_t* knee = skin->GetBoneNo(1);
    knee->name = "knee";
    // The knee's rest position counts from the hip, so when the hip has slid to x = 5 the knee
    // stands at (5, 5, 0). The hip keeps the parent -1, which means none.
    knee->parent = 0;
    knee->rest.SetPosition(Vector3(0, 5, 0));
    knee->rotation = new XoQuatTrack;
    knee->rotation->SetValue(0, Quaternion::I);
    knee->rotation->SetValue(1000, Quaternion::RotationY(zephTypes::HALF_PI_F));
    knee->rotation->Precalc();
    return skin;
}

// A triangle on each bone, the knee's one in front of the hip's.
struct Skinned {
    // The root is declared first because the geometry's initializer uses it as parent, and members
    // are initialized in the order of their declaration.
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoSkinnedGeometry* geometry = new XoSkinnedGeometry("leg", root);
    // Vertices 0 to 2 lie at z = 2 on bone 0, and 3 to 5 at z = 1 on bone 1.
    StrongPtr<XoVertexData> mesh =
        Mesh({{-1, -1, 2}, {1, -1, 2}, {0, 1, 2}, {-1, -1, 1}, {1, -1, 1}, {0, 1, 1}}, {0, 0, 0, 1, 1, 1});
    StrongPtr<XoSkinData> skin = Leg();

    Skinned()
    {
        geometry->Add(mesh, nullptr);
        geometry->SetSkinData(skin);
    }
    // Returns the pose as last computed and brings nothing up to date, so after SetTime it still
    // shows the old positions. There must be a current data 0.
    const Vector3& Posed(int i) const { return geometry->GetCurrentData(0)->GetVectors()[i]; }
};

// Where the knee's bone puts a point of its own space at time t (ms).
Vector3 KneePoint(const Vector3& p, int32_t t)
{
    DTransform hip;
    hip.SetPosition(Vector3(10.0f * t / 1000.0f, 0, 0));
    DTransform knee;
    knee.SetPosition(Vector3(0, 5, 0));
    knee.SetQuat(Quaternion::Slerp(Quaternion::I, Quaternion::RotationY(zephTypes::HALF_PI_F), t / 1000.0f));
    DTransform both;
    // The knee's own turn and offset apply first, then the hip's slide. At 1000 ms the point (-1,
    // -1, 1) turns to (1, -1, 1) and ends at (11, 4, 1). Times are meant to lie between 0 and
    // 1000.
    both.Combine(knee, hip);
    return both.TransformPoint(p);
}

TEST(SkinnedGeometry, PosesVerticesAlongTheBoneChain)
{
    Skinned s;
    // Setting the skin has already produced a pose for time 0, without an update call.
    ASSERT_NE(s.geometry->GetCurrentData(0), nullptr);
    EXPECT_TRUE(Near(s.Posed(0), Vector3(-1, -1, 2))) << "time 0: the hip stands at the origin";
    EXPECT_TRUE(Near(s.Posed(3), Vector3(-1, 4, 1)));

    s.geometry->SetTime(500);
    EXPECT_TRUE(s.geometry->IsInvalid());
    // The bones must be updated first, because the vertices are computed from their transforms.
    // Halfway the hip is at x = 5, which takes vertex 0 from x = -1 to 4.
    s.geometry->UpdateBones();
    s.geometry->UpdateCurrentDatas();
    EXPECT_TRUE(Near(s.Posed(0), Vector3(4, -1, 2)));
    for (int i = 3; i < 6; ++i)
        EXPECT_TRUE(Near(s.Posed(i), KneePoint(s.mesh->GetVectors()[i], 500))) << i;
    // The normal turns by 45 degrees but takes no offset, unlike a position.
    EXPECT_TRUE(Near(s.geometry->GetCurrentData(0)->GetNormals()[3],
                     Vector3(0, 0, 1) * Quaternion::RotationY(zephTypes::HALF_PI_F * 0.5f).GetMatrix()))
        << "normals turn with the bone";
    EXPECT_TRUE(Near(s.mesh->GetVectors()[3], Vector3(-1, -1, 1))) << "the source stays";

    // An entity that follows the knee takes its transform.
    auto* foot = new XoEntity("foot", s.root);
    s.geometry->GetBoneNo(1)->entity = foot;
    s.geometry->SetTime(1000);
    // UpdateBones alone moves the following entity; the vertices need not be posed for it. The
    // hip's (10, 0, 0) and the knee's (0, 5, 0) add up, and the quarter turn points its direction
    // along x.
    s.geometry->UpdateBones();
    EXPECT_TRUE(Near(foot->GetPosition(), Vector3(10, 5, 0)));
    EXPECT_TRUE(Near(foot->GetDirection(), Vector3(1, 0, 0)));
    EXPECT_EQ(s.geometry->GetBoneNo(2), nullptr);
}

TEST(SkinnedGeometry, RunsOnTheClockButPosesOnlyWhatIsSeen)
{
    Skinned s;
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    target->Open();
    DRenderContext context;
    context.root = s.root.get();
    context.target = target.get();
    // Looking down -z: the leg at z 1..2 is behind.
    zephTypes::DFrustum behind(0);
    behind.AddPlane(Plane3(Vector3(0, 0, 1), -10.0f));
    behind.SetEnableMask(0x1);
    context.frustum = behind;

    s.geometry->Start();
    ASSERT_TRUE(s.geometry->IsRunning());
    // Two steps of 250 ms advance the clock to 500 whether or not the geometry is seen.
    Step(250);
    Step(250);
    EXPECT_EQ(s.geometry->GetTime(), 500);
    ASSERT_TRUE(zeph_DoRenderContext(&context));
    EXPECT_TRUE(target->Draws().empty());
    EXPECT_TRUE(s.geometry->IsInvalid()) << "not posed while unseen";
    // This is still the pose of time 0, although the clock stands at 500.
    EXPECT_TRUE(Near(s.Posed(0), Vector3(-1, -1, 2)));

    // Without planes nothing is culled, so this render has to pose the geometry itself before
    // drawing it.
    context.frustum = zephTypes::DFrustum(0);
    ASSERT_TRUE(zeph_DoRenderContext(&context));
    ASSERT_EQ(target->Draws().size(), 1u);
    EXPECT_EQ(target->Draws()[0].data, s.geometry->GetCurrentData(0)) << "the pose is drawn";
    EXPECT_TRUE(Near(s.Posed(0), Vector3(4, -1, 2)));
    s.geometry->Stop();

    StrongPtr<XoSkinnedGeometry> copy = static_cast<XoSkinnedGeometry*>(s.geometry->Copy());
    // The strong pointer already holds the copy, so it survives being taken from its parent.
    copy->SetParent(nullptr);
    EXPECT_FALSE(copy->IsRunning());
    EXPECT_TRUE(copy->IsInvalid());
    // Skin and time carry over to the copy, the skin as the same object. The posed data does not,
    // so the copy starts invalid and without a pose.
    EXPECT_EQ(copy->GetSkinData(), s.skin.get());
    EXPECT_EQ(copy->GetTime(), 500);
    EXPECT_EQ(copy->GetCurrentData(0), nullptr);
}

TEST(SkinnedGeometry, BoundsCoverSourceAndPosePicksThePose)
{
    Skinned s;
    s.geometry->SetTime(1000);
    // No bone or vertex update is called beforehand, so the bounds update must pose for time 1000
    // by itself.
    XoShape* volume = s.geometry->UpdateBoundingVolume(0);
    ASSERT_NE(volume, nullptr);
    Vector3 min, max;
    ASSERT_TRUE(volume->GetAABB(min, max, nullptr));
    // At this time the pose spans x 9 to 11, so a minimum of -1 or less can only come from the
    // source mesh.
    EXPECT_LE(min.x, -1.0f) << "the source";
    EXPECT_GE(max.x, 11.0f) << "the pose at x 10";
    EXPECT_EQ(s.geometry->GetVertexDataCount(), 1) << "the list is as before";

    DTreePicker picker;
    // Culling is static and shared between pickers, so the old value is put back below. The checks
    // in between do not end the test on failure, which ensures that the restoring line is reached.
    const bool culling = DTreePicker::Culling;
    DTreePicker::Culling = false;
    // The ray meets the hip's triangle, moved to x 9 to 11 at z = 2. The knee's triangle reaches
    // from y = 4 to 6 and is missed by y = -0.5.
    EXPECT_EQ(picker.Pick(Line3(Vector3(10, -0.5f, -5), Vector3(0, 0, 1)), s.geometry), s.geometry);
    EXPECT_EQ(picker.pickedVertexData.get(), s.geometry->GetCurrentData(0));
    EXPECT_EQ(picker.Pick(Line3(Vector3(0, -0.5f, -5), Vector3(0, 0, 1)), s.geometry), nullptr)
        << "nothing is drawn where the source stands";
    DTreePicker::Culling = culling;
}

TEST(SkinnedGeometry, WithoutSkinOrBoneNumbers)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* geometry = new XoSkinnedGeometry("plain", root);
    StrongPtr<XoVertexData> numbered = Mesh({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}, {0, 0, 0});
    StrongPtr<XoVertexData> loose = Mesh({{0, 0, 3}, {1, 0, 3}, {0, 1, 3}}, {});
    geometry->Add(numbered, nullptr);
    geometry->Add(loose, nullptr);
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    target->Open();
    DRenderContext context;
    context.root = root.get();
    context.target = target.get();
    ASSERT_TRUE(zeph_DoRenderContext(&context));
    ASSERT_EQ(target->Draws().size(), 2u) << "drawn as a multi-material geometry";
    EXPECT_EQ(target->Draws()[1].data, loose.get());

    // The skin passed in is a temporary, so the geometry has to hold it itself.
    geometry->SetSkinData(Leg());
    target->ClearCalls();
    ASSERT_TRUE(zeph_DoRenderContext(&context));
    ASSERT_EQ(target->Draws().size(), 1u) << "data without bone numbers is not drawn with a skin";
    EXPECT_EQ(target->Draws()[0].data, geometry->GetCurrentData(0));
    EXPECT_EQ(geometry->GetCurrentData(1), nullptr);

    // The skin's own mesh fills an empty list.
    StrongPtr<XoSkinData> skin = Leg();
    skin->SetVertexData(numbered);
    StrongPtr<XoSkinnedGeometry> bare = new XoSkinnedGeometry;
    // The geometry has no vertex data of its own, so the skin's mesh becomes entry 0 and is posed
    // at once.
    bare->SetSkinData(skin);
    EXPECT_EQ(bare->GetVertexDataNo(0), numbered.get());
    EXPECT_NE(bare->GetCurrentData(0), nullptr);
}

TEST(SkinData, BoneList)
{
    StrongPtr<XoSkinData> skin = new XoSkinData;
    EXPECT_EQ(skin->AddBone(0, nullptr, nullptr), 0);
    EXPECT_EQ(skin->GetBoneNo(0)->GetWeightCount(), 0);
    // The names go to bones 1 and 2, behind the unnamed bone 0.
    for (const char* name : {"b", "c"})
        skin->GetBoneNo(skin->AddBone(0, nullptr, nullptr))->name = name;
    skin->GetBoneNo(2)->parent = 1;
    skin->RemoveBone(0);
    ASSERT_EQ(skin->GetBoneCount(), 2);
    // The last bone fills the gap; had the others moved down, "b" would stand here. Parent numbers
    // are not adjusted, so code that removes bones must see to links that named a moved or removed
    // one.
    EXPECT_STREQ(skin->GetBoneNo(0)->name.get(), "c");
    EXPECT_EQ(skin->GetBoneNo(0)->parent, 1) << "parent numbers stay as stored";
    skin->RemoveBone(5);
    EXPECT_EQ(skin->GetBoneCount(), 2);
    EXPECT_EQ(skin->GetBoneNo(-1), nullptr);
    const int32_t id = skin->GetID();
    EXPECT_GE(id, 0);
    EXPECT_EQ(skin->GetID(), id);
}

TEST(SkinData, StoredFormKeepsBonesAndWeights)
{
    StrongPtr<XoSkinData> skin = Leg();
    // The masked number is 4464, which needs both bytes of a 16-bit vertex number, so storing just
    // one byte would show.
    skin->GetBoneNo(1)->weights.push_back({0.25f, 70000 & 0xFFFF});
    skin->GetBoneNo(1)->rest.SetScale(2.0f);
    skin->SetVertexData(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 1}));
    StrongPtr<XoStreamed> back = rendertest::Read(rendertest::Write(skin));
    auto* read = zeph_cast<XoSkinData>(back.get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetBoneCount(), 2);
    EXPECT_NE(read->GetVertexData(), nullptr);
    const XoSkinData::bonedata_t* hip = read->GetBoneNo(0);
    const XoSkinData::bonedata_t* knee = read->GetBoneNo(1);
    EXPECT_STREQ(hip->name.get(), "hip");
    EXPECT_EQ(hip->parent, -1);
    ASSERT_EQ(hip->GetWeightCount(), 2);
    EXPECT_FLOAT_EQ(hip->weights[1].weight, 0.5f);
    EXPECT_EQ(hip->weights[1].vertex, 1);
    ASSERT_NE(hip->position, nullptr);
    EXPECT_TRUE(hip->position->Compare(skin->GetBoneNo(0)->position));
    // A track the bone never had comes back as null, not as an empty track.
    EXPECT_EQ(hip->rotation, nullptr);
    EXPECT_EQ(knee->parent, 0);
    ASSERT_NE(knee->rotation, nullptr);
    EXPECT_TRUE(Near(knee->rest.GetPosition(), Vector3(0, 5, 0)));
    EXPECT_NEAR(knee->rest.GetDeformationMatrix().m[0].x, 2.0f, 1e-6f);
    ASSERT_EQ(knee->GetWeightCount(), 1);
    EXPECT_EQ(knee->weights[0].vertex, 70000 & 0xFFFF);

    // Counts the chunk cannot hold are refused before anything is made.
    std::vector<uint8_t> bytes = rendertest::Write(skin);
    const long at = rendertest::Find(bytes, XoSkinData::kSkinChunk);
    ASSERT_GT(at, 0);
    // The bone count is the second payload word, 12 bytes into the chunk. The object is still
    // created but ends up with no bones.
    rendertest::Put(bytes, static_cast<size_t>(at) + 12, 0x7FFFFFFF);
    rendertest::Log().clear();
    back = rendertest::Read(bytes);
    read = zeph_cast<XoSkinData>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetBoneCount(), 0);
    EXPECT_TRUE(rendertest::Logged("Invalid bone count (2147483647)"));
}

TEST(SkinnedGeometry, StoredChunkStartsOrStopsTheClock)
{
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running);
        Skinned s;
        s.geometry->SetTime(300);
        // Stores the bones as of 300 ms, with the hip at x = 3; the check on the bone's transform
        // after reading sees this value before any update is made.
        s.geometry->UpdateBones();
        if (running)
            s.geometry->Start();
        StrongPtr<XoStreamed> back = rendertest::Read(rendertest::Write(s.geometry));
        // The original is stopped only after writing, since the stored form has to record whether
        // the clock was running.
        s.geometry->Stop();
        auto* read = zeph_cast<XoSkinnedGeometry>(back.get());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->IsRunning(), running);
        EXPECT_EQ(read->GetTime(), 300);
        ASSERT_NE(read->GetSkinData(), nullptr);
        EXPECT_EQ(read->GetSkinData()->GetBoneCount(), 2);
        ASSERT_EQ(read->GetBoneCount(), 2);
        EXPECT_TRUE(Near(read->GetBoneNo(0)->transform.GetPosition(), Vector3(3, 0, 0)));
        EXPECT_TRUE(read->IsInvalid());
        read->UpdateBones();
        read->UpdateCurrentDatas();
        EXPECT_TRUE(Near(read->GetCurrentData(0)->GetVectors()[0], Vector3(2, -1, 2)));
        read->Stop();
    }
}

TEST(SkinnedGeometry, BoneNumbersAndParentsOutsideTheBonesAreRefused)
{
    rendertest::Log().clear();
    StrongPtr<XoSkinnedGeometry> geometry = new XoSkinnedGeometry;
    // The skin has two bones, so 9 and 255 name none; their vertices keep the source position
    // while the others are posed.
    StrongPtr<XoVertexData> mesh = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}}, {0, 0, 9, 255});
    geometry->Add(mesh, nullptr);
    StrongPtr<XoSkinData> skin = Leg();
    geometry->SetSkinData(skin);
    ASSERT_NE(geometry->GetCurrentData(0), nullptr);
    EXPECT_TRUE(Near(geometry->GetCurrentData(0)->GetVectors()[2], Vector3(0, 1, 0))) << "left where it is";
    EXPECT_TRUE(Near(geometry->GetCurrentData(0)->GetVectors()[3], Vector3(2, 2, 2)));
    EXPECT_TRUE(rendertest::Logged("Vertex bone number 9 refused"));

    // Parents in a circle, and one beyond the bones.
    rendertest::Log().clear();
    // Following parents from either bone would never end. The third bone's parent, 7, lies beyond
    // the three bones.
    skin->GetBoneNo(0)->parent = 1;
    skin->GetBoneNo(1)->parent = 0;
    const int32_t third = skin->AddBone(0, nullptr, nullptr);
    skin->GetBoneNo(third)->parent = 7;
    skin->GetBoneNo(third)->rest.SetPosition(Vector3(0, 0, 3));
    // Setting the skin again makes the geometry take up the third bone and check the changed
    // parents.
    geometry->SetSkinData(skin);
    EXPECT_TRUE(rendertest::Logged("Skin data refused"));
    ASSERT_EQ(geometry->GetBoneCount(), 3);
    EXPECT_TRUE(Near(geometry->GetBoneNo(2)->transform.GetPosition(), Vector3(0, 0, 3))) << "posed without parent";
    // At time 0 the hip adds nothing, so the knee stands at its own rest position.
    EXPECT_TRUE(Near(geometry->GetBoneNo(1)->transform.GetPosition(), Vector3(0, 5, 0)));

    // The same through a stored skin whose numbers were never checked.
    std::vector<uint8_t> bytes = rendertest::Write(skin);
    StrongPtr<XoStreamed> back = rendertest::Read(bytes);
    auto* read = zeph_cast<XoSkinData>(back.get());
    ASSERT_NE(read, nullptr);
    StrongPtr<XoSkinnedGeometry> other = new XoSkinnedGeometry;
    other->Add(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {2, 2, 200}), nullptr);
    other->SetSkinData(read);
    other->SetTime(250);
    // This poses a skin whose parents still form a circle, and it must return with a volume.
    // Vertex 0 lies on bone 2 and moves from the origin to that bone's rest position, (0, 0, 3).
    EXPECT_NE(other->UpdateBoundingVolume(0), nullptr);
    EXPECT_TRUE(Near(other->GetCurrentData(0)->GetVectors()[0], Vector3(0, 0, 3)));

    // A geometry with more bones than its skin keeps the extra ones unposed.
    read->RemoveBone(2);
    other->SetTime(500);
    other->UpdateBones();
    other->UpdateCurrentDatas();
    // The skin is not set again, so the geometry keeps three bones while the skin has two. Vertex
    // 0 must return to its source position and not stay at the earlier (0, 0, 3).
    EXPECT_EQ(other->GetBoneCount(), 3);
    EXPECT_TRUE(Near(other->GetCurrentData(0)->GetVectors()[0], Vector3(0, 0, 0))) << "bone 2 is no bone now";
}

} // namespace
