#include "tools/mksample/SampleModels.h"

#include <cmath>
#include <initializer_list>
#include <map>
#include <vector>

#include "core/render/XoGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoSkinnedGeometry.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/scene/XoQuatTrack.h"
#include "core/scene/XoVectorTrack.h"
#include "core/stream/FileStream.h"
#include "core/types/Quaternion.h"
#include "tools/mksample/MeshBuilder.h"

namespace mksample {

using zephTypes::DColor;
using zephTypes::Quaternion;

namespace {

constexpr float kPi = 3.14159265358979f;
// Stream level of the model files: sub-objects, own data, referenced
// objects and texture file names.
constexpr uint32_t kWriteMask = 0x27;

// Heights of the house (metres): the ground floor at 0, its ceiling at 2.8,
// the upper floor at 3.0 (ten rises of 0.3), its ceiling at 5.6.
constexpr float kCeiling1 = 2.8f;
constexpr float kFloor2 = 3.0f;
constexpr float kCeiling2 = 5.6f;
constexpr float kStep = 0.3f;

// The textures and surfaces of one model: one texture object per file and
// one render state per look, shared by every geometry that shows it.
class Kit {
public:
    // A lit surface of the colour, with the texture when one is named.
    XoRenderState* Surface(const std::string& look, const char* texture_file, DColor colour = DColor(1, 1, 1))
    {
        StrongPtr<XoRenderState>& state = states_[look];
        if (!state) {
            state = new XoRenderState;
            state->SetName(look.c_str());
            auto* material = new XoMaterialProperty;
            material->SetColor(colour);
            state->Push(material);
            if (texture_file) {
                auto* textures = new XoTextureProperty;
                textures->SetMap(0, Texture(texture_file));
                state->Push(textures);
            }
        }
        return state.get();
    }

    XoTexture* Texture(const char* file)
    {
        StrongPtr<XoTexture>& texture = textures_[file];
        if (!texture) {
            texture = new XoTexture(file);
            texture->Load(file);
        }
        return texture.get();
    }

private:
    std::map<std::string, StrongPtr<XoRenderState>> states_;
    std::map<std::string, StrongPtr<XoTexture>> textures_;
};

XoGeometry* MakeGeometry(const char* name, XoGroup* parent, const MeshBuilder& mesh, XoRenderState* state)
{
    auto* geometry = new XoGeometry(name, parent);
    geometry->Add(mesh.Build());
    if (state)
        geometry->SetRenderState(state);
    return geometry;
}

// A floor (seen from above) or a ceiling (seen from below) over the ground
// rectangle x0..x1, z0..z1 at height y.
void AddFloor(MeshBuilder& m, float x0, float x1, float z0, float z1, float y)
{
    m.AddQuad(Vector3(x0, y, z0), Vector3(0, 0, z1 - z0), Vector3(x1 - x0, 0, 0));
}

void AddCeiling(MeshBuilder& m, float x0, float x1, float z0, float z1, float y)
{
    m.AddQuad(Vector3(x0, y, z0), Vector3(x1 - x0, 0, 0), Vector3(0, 0, z1 - z0));
}

// A solid box with a face inside it, seen from above, at each of the
// heights: the avatar's floor test looks straight down from the eye, so a
// point inside the wall finds the wall below the eye (its obstruction tag
// refuses the step) instead of the floor the wall stands on. The inner faces
// stay 5 mm inside the box's sides, which hide them.
void AddSolid(MeshBuilder& m, const Vector3& min, const Vector3& max, const std::vector<float>& inner = {})
{
    constexpr float kInset = 0.005f;
    m.AddBox(min, max);
    for (float y : inner)
        AddFloor(m, min.x + kInset, max.x - kInset, min.z + kInset, max.z - kInset, y);
}

// The tags of a walkable floor: a floor of the collision detector, whose
// collide triggers tell the avatar the building, level and area it entered
// (the avatar reads the same texts for the area rights) and give the floor
// map the house's plan, from the first step on.
void TagFloor(XoEntity* floor, const char* level, const char* area, const char* heights = "")
{
    floor->SetProperty("HxIsFloor", heights);
    floor->SetProperty("HxTrigger collide updateText Building B1", "");
    floor->SetProperty((std::string("HxTrigger collide updateText Level ") + level).c_str(), "");
    floor->SetProperty((std::string("HxTrigger collide updateText Area ") + area).c_str(), "");
    floor->SetProperty("HxTrigger collide loadPlan plan.bmp", "");
}

void TagObstruction(XoEntity* entity) { entity->SetProperty("HxIsObstruction", ""); }

// A wall standing on the floors at the heights FLOORS: a solid with a face
// inside it 1 m above each floor, and a skirting board on both sides at
// each floor. The skirting belongs to the wall (an obstruction), so the
// eye stops at the board's front, farther from the wall's face than the
// camera's near plane: walking into a wall never sees through it.
XoGeometry* Wall(Kit& kit, const char* name, XoGroup* parent, const Vector3& min, const Vector3& max,
                 std::initializer_list<float> floors)
{
    constexpr float kSkirtingDepth = 0.15f, kSkirtingHeight = 0.1f;
    std::vector<float> inner;
    for (float y : floors)
        inner.push_back(y + 1.0f);
    MeshBuilder m;
    AddSolid(m, min, max, inner);
    const bool thin_in_x = max.x - min.x <= max.z - min.z;
    for (float y : floors) {
        if (thin_in_x) {
            m.AddBox(Vector3(min.x - kSkirtingDepth, y, min.z), Vector3(min.x, y + kSkirtingHeight, max.z));
            m.AddBox(Vector3(max.x, y, min.z), Vector3(max.x + kSkirtingDepth, y + kSkirtingHeight, max.z));
        } else {
            m.AddBox(Vector3(min.x, y, min.z - kSkirtingDepth), Vector3(max.x, y + kSkirtingHeight, min.z));
            m.AddBox(Vector3(min.x, y, max.z), Vector3(max.x, y + kSkirtingHeight, max.z + kSkirtingDepth));
        }
    }
    XoGeometry* wall = MakeGeometry(name, parent, m, kit.Surface("plaster", "plaster.bmp"));
    TagObstruction(wall);
    return wall;
}

XoGeometry* Block(Kit& kit, const char* name, XoGroup* parent, const Vector3& min, const Vector3& max, const char* look,
                  const char* texture)
{
    MeshBuilder m;
    m.AddBox(min, max);
    return MakeGeometry(name, parent, m, kit.Surface(look, texture));
}

void MakeGroundFloor(Kit& kit, XoGroup* house)
{
    auto* ground = new XoGroup("GroundFloor", house);

    // Leaving the hall tells the front ends.
    MeshBuilder hall;
    AddFloor(hall, 0, 4, 0, 8, 0);
    XoGeometry* hall_floor = MakeGeometry("Floor_Hall", ground, hall, kit.Surface("tiles", "tiles.bmp"));
    TagFloor(hall_floor, "L1", "Hall");
    hall_floor->SetProperty("HxTrigger uncollide frontend LEFT Hall", "");

    MeshBuilder living;
    AddFloor(living, 4, 12, 0, 8, 0);
    TagFloor(MakeGeometry("Floor_Living", ground, living, kit.Surface("planks", "planks.bmp")), "L1", "Living");

    // Nine steps of 0.3 m up to the landing at 3.0, along the west wall.
    auto* stairs = new XoGroup("Stairs", ground);
    for (int i = 1; i <= 9; ++i) {
        const std::string name = (i < 10 ? "Step0" : "Step") + std::to_string(i);
        const float z0 = 2.0f + kStep * static_cast<float>(i - 1);
        XoGeometry* step = Block(kit, name.c_str(), stairs, Vector3(0, 0, z0),
                                 Vector3(1.2f, kStep * static_cast<float>(i), z0 + kStep), "oak", "oak.bmp");
        TagFloor(step, "L1", "Stairs");
    }

    // Too high to step onto (0.51 m), and a ledge of 0.6 m reached by a
    // step of 0.3 m, whose other edges are too deep to step down.
    TagFloor(Block(kit, "HighStep", ground, Vector3(5, 0, 6.4f), Vector3(6, 0.51f, 7.4f), "stone", "stone.bmp"), "L1",
             "Living");
    TagFloor(Block(kit, "LedgeStep", ground, Vector3(9.8f, 0, 0.8f), Vector3(10.2f, 0.3f, 1.6f), "stone", "stone.bmp"),
             "L1", "Living");
    TagFloor(Block(kit, "Ledge", ground, Vector3(10.2f, 0, 0.4f), Vector3(11.8f, 0.6f, 2.0f), "stone", "stone.bmp"),
             "L1", "Living");

    // A podium 0.2 m high on which the avatar keeps its height: walking
    // onto it does not lift the eye (a jump onto it puts the avatar on it).
    XoGeometry* podium = Block(kit, "Podium", ground, Vector3(8.5f, 0, 2.6f), Vector3(11.5f, 0.2f, 4.2f), "oak",
                               "oak.bmp");
    TagFloor(podium, "L1", "Living");
    podium->SetProperty("HxKeepHeight", "");

    // A patch of sand 1 cm above the floor, in which the eye may sink
    // below 0.3 m.
    MeshBuilder sand;
    AddFloor(sand, 8.8f, 10.8f, 4.8f, 6.8f, 0.01f);
    XoGeometry* quicksand = MakeGeometry("QuickSand", ground, sand, kit.Surface("sand", "sand.bmp"));
    TagFloor(quicksand, "L1", "Living");
    quicksand->SetProperty("QuickSand", "1");

    // A beam across the living room, its underside 1.9 m above the floor
    // (0.2 m above an eye at 1.7 m): the face inside it at 1.95 m is what
    // the avatar's upward probe finds when the eye would rise into it.
    MeshBuilder beam;
    AddSolid(beam, Vector3(6.9f, 1.9f, 0), Vector3(7.1f, 2.2f, 8), {1.95f});
    TagObstruction(MakeGeometry("Beam", ground, beam, kit.Surface("beam", "beam.bmp")));

    // The wall between hall and living room, with the doorway at z 3..4.
    Wall(kit, "Wall_Hall_Living_South", ground, Vector3(3.9f, 0, 0), Vector3(4.1f, kCeiling1, 3), {0.0f});
    Wall(kit, "Wall_Hall_Living_North", ground, Vector3(3.9f, 0, 4), Vector3(4.1f, kCeiling1, 8), {0.0f});
    Block(kit, "Lintel_Door", ground, Vector3(3.9f, 2.1f, 3), Vector3(4.1f, kCeiling1, 4), "plaster", "plaster.bmp");

    // The door turns about its hinge at (4, 0, 3): a click on it runs its
    // select trigger, which plays its rotation track forwards (open) or,
    // once past the start, backwards (closed).
    MeshBuilder leaf;
    leaf.SetMapping({Mapping::Fit, 1.0f});
    leaf.AddBox(Vector3(-0.025f, 0, 0.02f), Vector3(0.025f, 2.05f, 0.98f));
    XoGeometry* door = MakeGeometry("Door", ground, leaf, kit.Surface("door", "door.bmp"));
    door->MoveTo(4, 0, 3);
    auto* swing = new XoQuatTrack;
    swing->SetValue(0, Quaternion::I);
    swing->SetValue(1500, Quaternion::FromEuler(kPi / 2, 0, 0));
    auto* keys = new XoKeyFrameController;
    keys->SetRotationTrack(swing);
    door->SetController(keys);
    door->SetProperty("HxTrigger select togglekf .", "");

    // The ceiling: the underside of the upper floor, open over the stairs.
    MeshBuilder ceiling;
    AddCeiling(ceiling, 0, 4, 4.7f, 8, kCeiling1);
    AddCeiling(ceiling, 1.2f, 4, 0, 4.7f, kCeiling1);
    AddCeiling(ceiling, 0, 1.2f, 0, 2.0f, kCeiling1);
    AddCeiling(ceiling, 4, 12, 0, 8, kCeiling1);
    const float slab = kFloor2 - kCeiling1;
    ceiling.AddQuad(Vector3(1.2f, kCeiling1, 2.0f), Vector3(0, 0, 2.7f), Vector3(0, slab, 0));
    ceiling.AddQuad(Vector3(0, kCeiling1, 2.0f), Vector3(1.2f, 0, 0), Vector3(0, slab, 0));
    ceiling.AddQuad(Vector3(0, kCeiling1, 4.7f), Vector3(0, slab, 0), Vector3(1.2f, 0, 0));
    MakeGeometry("Ceiling_Ground", ground, ceiling, kit.Surface("plaster", "plaster.bmp"));
}

void MakeUpperFloor(Kit& kit, XoGroup* house)
{
    auto* upper = new XoGroup("UpperFloor", house);

    // The landing around the opening of the stairs (x 0..1.2, z 2.0..4.7).
    MeshBuilder landing;
    AddFloor(landing, 0, 4, 4.7f, 8, kFloor2);
    AddFloor(landing, 1.2f, 4, 0, 4.7f, kFloor2);
    AddFloor(landing, 0, 1.2f, 0, 2.0f, kFloor2);
    TagFloor(MakeGeometry("Floor_Landing", upper, landing, kit.Surface("carpet", "carpet.bmp")), "L2", "Landing");

    // The bedroom's floor lets the eye rise at most 1.8 m above it.
    MeshBuilder bedroom;
    AddFloor(bedroom, 4, 12, 0, 8, kFloor2);
    TagFloor(MakeGeometry("Floor_Bedroom", upper, bedroom, kit.Surface("carpet", "carpet.bmp")), "L2", "Bedroom",
             "1800");

    Wall(kit, "Wall_Landing_Bedroom_South", upper, Vector3(3.9f, kFloor2, 0), Vector3(4.1f, kCeiling2, 6),
         {kFloor2});
    Wall(kit, "Wall_Landing_Bedroom_North", upper, Vector3(3.9f, kFloor2, 7), Vector3(4.1f, kCeiling2, 8),
         {kFloor2});
    Block(kit, "Lintel_Bedroom", upper, Vector3(3.9f, 5.1f, 6), Vector3(4.1f, kCeiling2, 7), "plaster", "plaster.bmp");

    MeshBuilder ceiling;
    AddCeiling(ceiling, 0, 12, 0, 8, kCeiling2);
    MakeGeometry("Ceiling_Upper", upper, ceiling, kit.Surface("plaster", "plaster.bmp"));
}

void MakeOuterWalls(Kit& kit, XoGroup* house)
{
    auto* walls = new XoGroup("OuterWalls", house);
    const std::initializer_list<float> inner = {0.0f, kFloor2};
    Wall(kit, "Wall_West", walls, Vector3(-0.2f, 0, -0.2f), Vector3(0, kCeiling2, 8.2f), inner);
    Wall(kit, "Wall_East", walls, Vector3(12, 0, -0.2f), Vector3(12.2f, kCeiling2, 8.2f), inner);
    Wall(kit, "Wall_South", walls, Vector3(0, 0, -0.2f), Vector3(12, kCeiling2, 0), inner);
    Wall(kit, "Wall_North", walls, Vector3(0, 0, 8), Vector3(12, kCeiling2, 8.2f), inner);
}

// One frame of the walk cycle. The body's origin is its eye: the feet are
// 1.7 m below it, which the avatar takes for its eye height. Walking runs
// along +x. The legs swing by `swing` radians (the arms against them) and
// the body sinks so that the lower foot stays on the ground; of the eight
// coloured shells of the torso, shell `frame` is the outer one: every frame
// shows its own colour, also when the avatar blends the frames' positions
// into one animated body.
MeshBuilder WalkFrame(int frame, float swing)
{
    static const DColorA shell_colours[8] = {
        {0.90f, 0.10f, 0.10f, 1}, {1.00f, 0.55f, 0.00f, 1}, {0.95f, 0.90f, 0.10f, 1}, {0.10f, 0.80f, 0.20f, 1},
        {0.10f, 0.80f, 0.90f, 1}, {0.15f, 0.30f, 0.95f, 1}, {0.60f, 0.20f, 0.90f, 1}, {0.95f, 0.20f, 0.70f, 1},
    };
    MeshBuilder m;
    m.SetColour(DColorA(0.95f, 0.80f, 0.65f, 1));
    m.AddBox(Vector3(-0.1f, -0.25f, -0.1f), Vector3(0.1f, 0.05f, 0.1f));

    const Vector3 centre(0, -0.625f, 0), half(0.13f, 0.325f, 0.22f);
    for (int k = 1; k <= 8; ++k) {
        const float scale = k == frame ? 1.0f + 0.004f * static_cast<float>(k) : 0.8f;
        m.SetColour(shell_colours[k - 1]);
        m.AddBox(centre - half * scale, centre + half * scale);
    }

    m.SetColour(DColorA(0.20f, 0.20f, 0.30f, 1));
    for (float side : {1.0f, -1.0f}) {
        const int32_t first = m.VertexCount();
        m.AddBox(Vector3(-0.07f, -1.7f, side * 0.11f - 0.06f), Vector3(0.07f, -0.9f, side * 0.11f + 0.06f));
        m.TurnAboutZ(first, Vector3(0, -0.9f, side * 0.11f), side * swing);
    }
    m.SetColour(DColorA(0.55f, 0.55f, 0.55f, 1));
    for (float side : {1.0f, -1.0f}) {
        const int32_t first = m.VertexCount();
        m.AddBox(Vector3(-0.05f, -0.92f, side * 0.28f - 0.05f), Vector3(0.05f, -0.32f, side * 0.28f + 0.05f));
        m.TurnAboutZ(first, Vector3(0, -0.32f, side * 0.28f), -0.7f * side * swing);
    }
    m.PutLowestAt(-1.7f);
    return m;
}

// The skinned body's walk cycle: 1000 ms, keys every 125 ms.
constexpr int kCycleKeys = 9;
constexpr int32_t kKeyStep = 125;
constexpr float kLegSwing = 0.5f;

float SwingAt(int key) { return std::sin(2.0f * kPi * static_cast<float>(key) / 8.0f); }

StrongPtr<XoQuatTrack> SwingTrack(float amplitude)
{
    StrongPtr<XoQuatTrack> track = new XoQuatTrack;
    for (int i = 0; i < kCycleKeys; ++i)
        track->SetValue(kKeyStep * i, Quaternion::RotationZ(amplitude * SwingAt(i)));
    return track;
}

// The hips sink as the legs swing apart, so that the lower foot stays on
// the ground: a leg 0.8 m long and 0.14 m deep turned by a reaches down
// 0.8 cos a + 0.07 sin |a|.
StrongPtr<XoVectorTrack> SinkTrack()
{
    StrongPtr<XoVectorTrack> track = new XoVectorTrack;
    for (int i = 0; i < kCycleKeys; ++i) {
        const float a = std::fabs(kLegSwing * SwingAt(i));
        track->SetValue(kKeyStep * i, Vector3(0, 0.8f * std::cos(a) + 0.07f * std::sin(a) - 0.8f, 0));
    }
    return track;
}

bool SaveRoots(const std::filesystem::path& path, const std::vector<XoStreamed*>& roots, std::string& error)
{
    FileStream stream;
    stream.SetLevelOfDetail(kWriteMask);
    if (stream.Write(path.string().c_str(), roots.data(), static_cast<int32_t>(roots.size())))
        return true;
    error = "cannot write " + path.string();
    return false;
}

} // namespace

StrongPtr<XoGroup> MakeHouse()
{
    Kit kit;
    StrongPtr<XoGroup> house = new XoGroup("house");
    // The first camera: the avatar starts here, its eye 1.7 m above the
    // hall's floor, looking down the hall: the stairs to the left, the door
    // to the right, the far wall ahead.
    auto* camera = new XoCamera("Cam_Hall", house);
    camera->MoveTo(2.6f, 1.7f, 0.5f);
    MakeGroundFloor(kit, house);
    MakeUpperFloor(kit, house);
    MakeOuterWalls(kit, house);
    return house;
}

StrongPtr<XoGroup> MakeCloakRoom()
{
    Kit kit;
    StrongPtr<XoGroup> room = new XoGroup("CloakRoom");

    // The walls and ceiling, seen from inside, and a carpeted floor.
    MeshBuilder walls, floor;
    walls.AddBox(Vector3(-4, 0, -6), Vector3(4, 3.2f, 4), true, MeshBuilder::kAllFaces & ~MeshBuilder::kBottom);
    MakeGeometry("Box01", room, walls, kit.Surface("wallpaper", "wallpaper.bmp"));
    AddFloor(floor, -4, 4, -6, 4, 0);
    MakeGeometry("Floor01", room, floor, kit.Surface("carpet", "carpet.bmp"));

    auto* camera = new XoCamera("Camera01", room);
    camera->MoveTo(0, 1.4f, -5);

    // Where the chosen body stands; its material lights the body.
    auto* marker = new XoEntity("puppet", room);
    marker->MoveTo(0, 0, 0.5f);
    marker->SetRenderState(kit.Surface("puppet", nullptr, DColor(1, 1, 1)));

    MeshBuilder shadow;
    AddFloor(shadow, -0.45f, 0.45f, -0.45f, 0.45f, 0);
    MakeGeometry("Plane01", room, shadow, kit.Surface("shadow", nullptr, DColor(0.12f, 0.12f, 0.12f)))
        ->MoveTo(0, 0.01f, 0.5f);

    // Ten segments; pb1 and pb10 are the looks of a filled and an empty one.
    auto* bar = new XoGroup("PROGRESS_BAR", room);
    bar->MoveTo(0, 2.5f, -1.0f);
    XoRenderState* filled = kit.Surface("progress filled", nullptr, DColor(0.2f, 0.85f, 0.3f));
    XoRenderState* empty = kit.Surface("progress empty", nullptr, DColor(0.3f, 0.3f, 0.3f));
    const auto segment = [&](const char* name, float x, XoRenderState* state) {
        MeshBuilder m;
        m.AddBox(Vector3(x, 0, 0), Vector3(x + 0.18f, 0.12f, 0.03f));
        return MakeGeometry(name, bar, m, state);
    };
    segment("pb1", -1.3f, filled)->Hide();
    segment("pb10", -1.3f, empty)->Hide();
    for (int i = 1; i <= 10; ++i)
        segment(("p" + std::to_string(i)).c_str(), -1.0f + 0.2f * static_cast<float>(i - 1), empty);

    // The buttons, each with a material of its own (the screen makes them
    // glow under the mouse).
    const auto button = [&](const char* name, const MeshBuilder& m, const Vector3& at, DColor colour) {
        MakeGeometry(name, room, m, kit.Surface(name, nullptr, colour))->MoveTo(at);
    };
    MeshBuilder next, prev, select;
    next.AddPrism(Vector3(-0.2f, -0.2f, 0), Vector3(0.2f, 0, 0), Vector3(-0.2f, 0.2f, 0), 0.08f);
    prev.AddPrism(Vector3(0.2f, -0.2f, 0), Vector3(0.2f, 0.2f, 0), Vector3(-0.2f, 0, 0), 0.08f);
    select.AddBox(Vector3(-0.3f, -0.1f, 0), Vector3(0.3f, 0.1f, 0.06f));
    button("NEXT_KEY", next, Vector3(1.5f, 0.8f, -1.5f), DColor(0.25f, 0.45f, 0.95f));
    button("PREV_KEY", prev, Vector3(-1.5f, 0.8f, -1.5f), DColor(0.25f, 0.45f, 0.95f));
    button("SELECT_KEY", select, Vector3(0, 0.25f, -1.8f), DColor(0.25f, 0.85f, 0.35f));

    auto* lamp = new XoLight("Omni02", room);
    lamp->SetType(LIGHT_POINT);
    lamp->SetColor(DColor(1, 0.95f, 0.9f));
    lamp->MoveTo(0, 2.6f, -4.5f);
    return room;
}

std::vector<StrongPtr<XoEntity>> MakeWalkingBody()
{
    std::vector<StrongPtr<XoEntity>> frames;
    for (int f = 1; f <= 8; ++f) {
        // Legs together in the rest frame 3, widest apart in 1 and 5.
        const float swing = 0.5f * std::sin(2.0f * kPi * static_cast<float>(f - 3) / 8.0f);
        auto* frame = new XoGeometry(("man_L" + std::to_string(f)).c_str());
        frame->Add(WalkFrame(f, swing).Build());
        frames.emplace_back(frame);
    }
    // The walk cycle's mark: the rest frame, counted from 1.
    frames.front()->SetProperty("HxPuppet", "3");
    return frames;
}

std::vector<StrongPtr<XoEntity>> MakeOddBody()
{
    static const DColorA colours[4] = {
        {0.90f, 0.10f, 0.10f, 1}, {0.10f, 0.80f, 0.20f, 1}, {0.15f, 0.30f, 0.95f, 1}, {0.95f, 0.90f, 0.10f, 1}};
    std::vector<StrongPtr<XoEntity>> frames;
    for (int f = 1; f <= 4; ++f) {
        MeshBuilder m;
        m.SetColour(colours[f - 1]);
        m.AddBox(Vector3(-0.2f, -1.7f, -0.25f), Vector3(0.2f, 0, 0.25f));
        // Frame 3 carries a satchel the others lack.
        if (f == 3)
            m.AddBox(Vector3(-0.3f, -1.0f, -0.1f), Vector3(-0.2f, -0.7f, 0.1f));
        auto* frame = new XoGeometry(("oddman_L" + std::to_string(f)).c_str());
        frame->Add(m.Build());
        frames.emplace_back(frame);
    }
    frames.front()->SetProperty("HxPuppet", "1");
    return frames;
}

StrongPtr<XoEntity> MakeSkinnedBody()
{
    Kit kit;
    StrongPtr<XoSkinnedGeometry> body = new XoSkinnedGeometry("skinman");
    // The cloak room offers the coat in these skins: textures named
    // "<skin>-coat.tga".
    body->SetProperty("HxPuppetSkins", "red;blue");

    // Bones: 0 the hips at the eye (the origin), 1 and 2 the legs from the
    // hips, 3 and 4 the arms from the shoulders. Vertices of a limb are
    // given in its bone's space.
    enum : uint8_t { kHips, kLeftLeg, kRightLeg, kLeftArm, kRightArm };
    MeshBuilder coat, skin, trousers;
    coat.SetMapping({Mapping::World, 0.25f});
    coat.SetBone(kHips);
    coat.AddBox(Vector3(-0.13f, -0.95f, -0.22f), Vector3(0.13f, -0.3f, 0.22f));
    for (uint8_t arm : {kLeftArm, kRightArm}) {
        coat.SetBone(arm);
        coat.AddBox(Vector3(-0.05f, -0.6f, -0.05f), Vector3(0.05f, 0, 0.05f));
    }
    skin.SetBone(kHips);
    skin.AddBox(Vector3(-0.1f, -0.25f, -0.1f), Vector3(0.1f, 0.05f, 0.1f));
    for (uint8_t leg : {kLeftLeg, kRightLeg}) {
        trousers.SetBone(leg);
        trousers.AddBox(Vector3(-0.07f, -0.8f, -0.06f), Vector3(0.07f, 0, 0.06f));
    }
    body->Add(coat.Build(), kit.Surface("coat", "red-coat.tga"));
    body->Add(skin.Build(), kit.Surface("skin", nullptr, DColor(0.95f, 0.8f, 0.65f)));
    body->Add(trousers.Build(), kit.Surface("trousers", nullptr, DColor(0.2f, 0.22f, 0.3f)));

    StrongPtr<XoSkinData> bones = new XoSkinData;
    struct Bone {
        const char* name;
        Vector3 joint;
        int32_t parent;
        float swing;
    };
    // One walk cycle is 1000 ms: the avatar sets the time from its phase.
    const Bone table[5] = {{"Hips", Vector3(0, 0, 0), -1, 0},
                           {"LeftLeg", Vector3(0, -0.9f, 0.11f), 0, kLegSwing},
                           {"RightLeg", Vector3(0, -0.9f, -0.11f), 0, -kLegSwing},
                           {"LeftArm", Vector3(0, -0.32f, 0.28f), 0, -0.35f},
                           {"RightArm", Vector3(0, -0.32f, -0.28f), 0, 0.35f}};
    for (const Bone& b : table) {
        XoSkinData::bonedata_t* bone = bones->GetBoneNo(bones->AddBone(0, nullptr, nullptr));
        bone->name = b.name;
        bone->rest.SetPosition(b.joint);
        bone->parent = b.parent;
        if (b.swing != 0)
            bone->rotation = SwingTrack(b.swing);
    }
    bones->GetBoneNo(kHips)->position = SinkTrack();
    body->SetSkinData(bones);
    return StrongPtr<XoEntity>(body.get());
}

bool WriteModels(const std::filesystem::path& folder, std::string& error)
{
    StrongPtr<XoGroup> house = MakeHouse();
    if (!house->SaveTree((folder / "house.tre").string().c_str(), kWriteMask)) {
        error = "cannot write house.tre";
        return false;
    }
    StrongPtr<XoGroup> room = MakeCloakRoom();
    if (!room->SaveTree((folder / "CloakRoom.tre").string().c_str(), kWriteMask)) {
        error = "cannot write CloakRoom.tre";
        return false;
    }
    const std::vector<StrongPtr<XoEntity>> frames = MakeWalkingBody();
    std::vector<XoStreamed*> roots;
    for (const StrongPtr<XoEntity>& frame : frames)
        roots.push_back(frame.get());
    if (!SaveRoots(folder / "man.tre", roots, error))
        return false;
    roots.clear();
    const std::vector<StrongPtr<XoEntity>> odd = MakeOddBody();
    for (const StrongPtr<XoEntity>& frame : odd)
        roots.push_back(frame.get());
    if (!SaveRoots(folder / "oddman.tre", roots, error))
        return false;
    StrongPtr<XoEntity> skinned = MakeSkinnedBody();
    return SaveRoots(folder / "skinman.tre", {skinned.get()}, error);
}

} // namespace mksample
