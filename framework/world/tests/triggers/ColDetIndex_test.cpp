// The floor test through the node index against the walk over every node:
// the same floor and height for random points over a generated scene while
// nodes move, change shape, leave, come back and are switched off between
// the tests; and the index asks only the nodes below the ray.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/scene/XoBox.h"
#include "core/scene/XoPointShape.h"
#include "core/scene/XoSphere.h"
#include "framework/scene/tests/support/WorldTestSupport.h"

using worldtest::MakeCube;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// A box volume that counts the rays it is asked about.
class CountingBox : public XoBox {
public:
    explicit CountingBox(float edge) : XoBox(edge) {}
    zephTypes::intersect_t CheckWithRay(const zephTypes::Line3& line, float& t, const zephTypes::DTransform* tr) override
    {
        // The box asks itself again in its own space: one ray.
        if (tr)
            ++rays;
        return XoBox::CheckWithRay(line, t, tr);
    }
    int rays = 0;
};

class ColDetIndex : public worldtest::WorldSession {
protected:
    void TearDown() override { HxColDet::SetIndexEnabled(true); }

    // A cube whose collision volume is a geometry shape over its triangles,
    // as the scene converter makes it.
    XoGeometry* MeshNode(const char* name, XoGroup* parent, float size, const Vector3& at)
    {
        XoGeometry* cube = MakeCube(name, parent, size, {1, 1, 1, 1}, at);
        StrongPtr<XoGeometry> mesh = new XoGeometry;
        mesh->Add(cube->GetVertexDataNo(0));
        cube->SetCollisionVolume(StrongPtr<XoShape>(new XoGeometryShape(mesh)));
        return cube;
    }
    XoGroup* ShapeNode(const char* name, XoGroup* parent, XoShape* shape, const Vector3& at)
    {
        auto* node = new XoGroup(name, parent);
        node->SetCollisionVolume(StrongPtr<XoShape>(shape));
        node->MoveTo(at);
        return node;
    }

    struct Answer {
        XoEntity* floor;
        float y;
    };
    Answer Ask(Vector3 point, bool indexed)
    {
        HxColDet::SetIndexEnabled(indexed);
        XoEntity* floor = collision_->CheckDown(point);
        return {floor, point.y};
    }
    // Both ways at once; the index asked first, then the walk.
    void Compare(const Vector3& point, const char* when)
    {
        const Answer indexed = Ask(point, true);
        const Answer walked = Ask(point, false);
        EXPECT_EQ(indexed.floor, walked.floor) << when << " at " << point.x << " " << point.y << " " << point.z;
        if (std::isnan(walked.y))
            EXPECT_TRUE(std::isnan(indexed.y)) << when;
        else
            EXPECT_EQ(indexed.y, walked.y) << when << " at " << point.x << " " << point.y << " " << point.z;
    }
};

} // namespace

TEST_F(ColDetIndex, SameFloorAsTheWalkWhileTheSceneChanges)
{
    std::mt19937 random(20261218);
    const auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };

    XoGroup* world = scene_->GetWorld();
    StrongPtr<XoGroup> blocks = new XoGroup("blocks", world);
    StrongPtr<XoGroup> others = new XoGroup("others", world);
    others->MoveTo(Vector3(1.5f, 0.0f, -0.5f));
    std::vector<XoEntity*> nodes;
    std::vector<XoGeometry*> meshes;
    std::vector<XoBox*> boxes;
    for (int i = 0; i < 40; ++i) {
        XoGeometry* cube = MeshNode("cube", i % 4 ? blocks.get() : others.get(), uniform(0.5f, 3.0f),
                                    Vector3(uniform(-10, 10), uniform(-3, 3), uniform(-10, 10)));
        cube->SetAz(uniform(0.0f, 6.0f));
        if (i % 7 == 0)
            cube->ScaleTo(Vector3(uniform(0.5f, 2.0f), 1.0f, uniform(0.5f, 2.0f)));
        meshes.push_back(cube);
        nodes.push_back(cube);
    }
    // Two equal floors in one place: the later wins.
    nodes.push_back(MeshNode("twin a", blocks, 2.0f, Vector3(3, 1, 3)));
    nodes.push_back(MeshNode("twin b", blocks, 2.0f, Vector3(3, 1, 3)));
    for (int i = 0; i < 6; ++i) {
        auto* box = new XoBox(Vector3(uniform(0.5f, 4.0f), uniform(0.2f, 2.0f), uniform(0.5f, 4.0f)));
        boxes.push_back(box);
        nodes.push_back(ShapeNode("box", blocks, box, Vector3(uniform(-10, 10), uniform(-3, 3), uniform(-10, 10))));
    }
    for (int i = 0; i < 3; ++i)
        nodes.push_back(ShapeNode("ball", blocks, new XoSphere(uniform(0.5f, 2.0f)),
                                  Vector3(uniform(-10, 10), uniform(-3, 3), uniform(-10, 10))));
    // A group whose first child holds the shape, one without any shape,
    // and a ground under everything.
    auto* holder = new XoGroup("holder", blocks);
    MeshNode("held", holder, 2.0f, Vector3(0, 0, 0));
    holder->MoveTo(Vector3(-4, 2, 5));
    nodes.push_back(holder);
    nodes.push_back(new XoGroup("bare", blocks));
    nodes.push_back(MeshNode("ground", world, 100.0f, Vector3(0, -60, 0)));
    for (XoEntity* node : nodes)
        collision_->AddNode(node);
    std::vector<XoEntity*> removed;

    XoEntity* changed = nullptr;
    const auto queries = [&](const char* when) {
        for (int q = 0; q < 40; ++q)
            Compare(Vector3(uniform(-12, 12), uniform(-4, 8), uniform(-12, 12)), when);
        // Around the node changed last (else any), through its middle and
        // across its edges.
        XoEntity* node = changed ? changed : nodes[pick(nodes.size())];
        changed = nullptr;
        node->UpdateWorldSpace();
        const Vector3 at = node->GetWorldPosition();
        for (const float d : {-1.0f, -0.5f, 0.0f, 0.25f, 0.5f, 1.0f})
            Compare(Vector3(at.x + d, 6.0f, at.z - d), when);
    };

    queries("at the start");
    for (int round = 0; round < 60; ++round) {
        const char* when = "";
        switch (round % 10) {
        case 0:
            when = "after a node moved";
            changed = nodes[pick(nodes.size())];
            changed->MoveBy(Vector3(uniform(-3, 3), uniform(-1, 1), uniform(-3, 3)));
            break;
        case 1:
            when = "after a parent moved";
            blocks->MoveBy(Vector3(uniform(-2, 2), uniform(-1, 1), uniform(-2, 2)));
            blocks->SetAz(uniform(-0.5f, 0.5f));
            break;
        case 2: {
            when = "after a node left";
            const size_t i = pick(nodes.size());
            collision_->RemoveNode(nodes[i]);
            removed.push_back(nodes[i]);
            nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        case 3:
            when = "after a node came back";
            if (!removed.empty()) {
                collision_->AddNode(removed.back());
                nodes.push_back(removed.back());
                removed.pop_back();
            }
            break;
        case 4: {
            when = "after switching off or on";
            XoEntity* node = nodes[pick(nodes.size())];
            if (node->FindPropertyPrefix("HxDisable"))
                node->RemoveProperty("HxDisable");
            else
                node->SetProperty("HxDisable", nullptr);
            break;
        }
        case 5:
            when = "after a box volume changed size";
            boxes[pick(boxes.size())]->SetDimensions(Vector3(uniform(0.5f, 6.0f), 1.0f, uniform(0.5f, 6.0f)));
            break;
        case 6: {
            when = "after a mesh's positions changed";
            XoVertexData* data = meshes[pick(meshes.size())]->GetVertexDataNo(0);
            Vector3* v = data->GetVectors();
            for (int32_t k = 0; k < data->GetVertexCount(); ++k)
                v[k] = Vector3(v[k].x * 2.5f + 1.0f, v[k].y, v[k].z * 2.5f);
            data->InvalidateBounds();
            break;
        }
        case 7: {
            when = "after a node changed parent";
            // Into a new group, moved once the index has seen it there.
            auto* fresh = new XoGroup("fresh", round % 20 < 10 ? others.get() : blocks.get());
            changed = nodes[pick(nodes.size())];
            XoEntity* moved = changed;
            moved->SetParent(fresh);
            queries(when);
            when = "after its new parent moved";
            // Farther than any node's size: out of its old place.
            fresh->MoveBy(Vector3(round % 20 < 10 ? 7.0f : -7.0f, 2.0f, 0.0f));
            changed = moved;
            break;
        }
        case 8:
            when = "after a new collision volume";
            nodes[pick(nodes.size())]->SetCollisionVolume(StrongPtr<XoShape>(new XoBox(uniform(1.0f, 5.0f))));
            break;
        default:
            when = "after a new node";
            nodes.push_back(MeshNode("late", others, uniform(1.0f, 4.0f),
                                     Vector3(uniform(-10, 10), uniform(-3, 3), uniform(-10, 10))));
            collision_->AddNode(nodes.back());
            break;
        }
        queries(when);
    }
    // A floor that moves before every test (the index gives way to the
    // walk for a while, then is built again), then stands still.
    XoEntity* lift = nodes[pick(nodes.size())];
    for (int q = 0; q < 80; ++q) {
        if (q < 50)
            lift->MoveBy(Vector3(0.7f, 0.05f, 0.0f));
        lift->UpdateWorldSpace();
        const Vector3 at = lift->GetWorldPosition();
        Compare(Vector3(at.x, 9.0f, at.z), q < 50 ? "while a floor moves" : "after it stopped");
    }
    // A point that is not a number finds what the walk finds.
    Compare(Vector3(std::nanf(""), 5.0f, 0.0f), "at no place");
}

TEST_F(ColDetIndex, AsksOnlyTheNodesBelowTheRay)
{
    XoGroup* world = scene_->GetWorld();
    StrongPtr<XoGroup> blocks = new XoGroup("blocks", world);
    for (int i = 0; i < 20; ++i)
        collision_->AddNode(MeshNode("cube", blocks, 1.0f, Vector3(static_cast<float>(i % 5) * 3.0f, 0.0f,
                                                                   static_cast<float>(i / 5) * 3.0f)));
    auto* counted = new CountingBox(1.0f);
    XoGroup* far = ShapeNode("far", blocks, counted, Vector3(30, 0, 30));
    collision_->AddNode(far);

    Vector3 point(3, 5, 3);
    XoEntity* under = collision_->CheckDown(point);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under->GetOwnName(), std::string("cube"));
    EXPECT_EQ(counted->rays, 0) << "a node away from the ray is not asked";
    HxColDet::SetIndexEnabled(false);
    point = Vector3(3, 5, 3);
    collision_->CheckDown(point);
    EXPECT_EQ(counted->rays, 1) << "the walk asks every node";
    HxColDet::SetIndexEnabled(true);

    // Moved (through its parent) under the ray: the index follows.
    far->MoveTo(Vector3(6, 3, 6));
    blocks->MoveBy(Vector3(-3, 0, -3));
    point = Vector3(3, 5, 3);
    EXPECT_EQ(collision_->CheckDown(point), far);
    EXPECT_FLOAT_EQ(point.y, 3.5f);
}
