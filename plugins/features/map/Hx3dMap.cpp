/*
 * Draws a small top-down map around the user's avatar as 2D geometry in the spectator's viewport:
 * a square frame, an arrow per avatar and a line per upright scene triangle. Walls are gathered
 * once into walls_ in world space, and each frame only moves them into the avatar's own space,
 * scales them and clips them to the frame. OnFrame drives this: it creates the geometry when it is
 * absent, refreshes the wall list if needed, fills the two fillers and swaps their output in
 * behind the frame. Messages and "3DMAP" text lines only rebuild the wall list or change the
 * scale, so their effect shows at the next frame.
 */
#include "plugins/features/map/Hx3dMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoProcess.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/puppetviz/HxPuppetViz.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"
#include "plugins/features/CommandText.h"

using zephTypes::DColorA;
using zephTypes::DTransform;
using zephTypes::Vector3;

HXFEATURES_IMPLEMENT_CLASS(Hx3dMap, HxUserInputHandler, "Skylume 3dMap", "HxFeatures", CR_Lume)

namespace hxfeatures {

// With min_height 2 and shade 0.5, an upright triangle 3 high gives (3 - 2) * 0.5 = 0.5 and counts
// as a wall, while one exactly 2 high gives 0 and does not.
bool IsMapWall(const Vector3& a, const Vector3& b, const Vector3& c, float min_height, float shade)
{
    const Vector3 normal = zephTypes::Cross(a - b, a - c);
    const float length = normal.Length();
    // The negated comparison turns away NaN as well as zero length, so collinear or coinciding
    // corners never reach the division below.
    if (!(length > 0.0f))
        return false;
    // A unit normal with almost no y part means that the triangle stands upright; floors, ceilings
    // and slopes fail here.
    if (!(std::fabs(normal.y / length) < 1.0f / 65536.0f))
        return false;
    const float height = std::max({a.y, b.y, c.y}) - std::min({a.y, b.y, c.y});
    return (height - min_height) * shade > 0.0f;
}

// Changes both ends in place. A segment wholly beyond one edge returns false with its ends
// untouched.
bool ClipToSquare(Vector3& a, Vector3& b, float h)
{
    if ((a.x < -h && b.x < -h) || (a.y < -h && b.y < -h) || (a.x > h && b.x > h) || (a.y > h && b.y > h))
        return false;
    // An end beyond the edge moves along the segment onto it; the other end
    // is on the inner side, so the divisor is never 0.
    auto clip = [](Vector3& p, const Vector3& q, float Vector3::*axis, float edge, bool below) {
        // With h = 1, p.x = -3 and q.x = 1, the left edge gives the fraction (-1 + 3) / (1 + 3) =
        // 0.5, so p moves halfway to q and lands on x = -1. The other coordinates move by the same
        // fraction, which keeps the slope.
        if (below ? p.*axis < edge : p.*axis > edge)
            p = p + (q - p) * ((edge - p.*axis) / (q.*axis - p.*axis));
    };
    for (auto [axis, edge, below] : {std::tuple{&Vector3::x, -h, true}, std::tuple{&Vector3::y, -h, true},
                                     std::tuple{&Vector3::x, h, false}, std::tuple{&Vector3::y, h, false}}) {
        clip(a, b, axis, edge, below);
        clip(b, a, axis, edge, below);
    }
    return true;
}

} // namespace hxfeatures

namespace {

// Lower bound for the number given to SCALE: it keeps zero and negative numbers out of the
// division and limits the map scale to 10.
constexpr float kMinScaleArgument = 0.1f;

// The map's drawable: its parts are the frame and, while they hold
// something, this frame's arrows and wall lines.
class MapGeometry : public XoGeometry {
public:
    explicit MapGeometry(const char* name) : XoGeometry(name) {}
    // The frame is added first, so cutting the count back to 1 drops the previous frame's arrows
    // and lines and keeps the frame.
    void KeepParts(int32_t count) { parts_.SetCount(count); }
};

// Every geometry in the subtree, depth first.
void CollectGeometry(XoEntity* entity, std::vector<XoGeometry*>& found)
{
    if (auto* geometry = zeph_cast<XoGeometry>(entity))
        found.push_back(geometry);
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            CollectGeometry(group->GetChildNo(i), found);
}

// Null when the handler has no scene, so callers must check the result.
XoGroup* WorldOf(const HxUserInputHandler& handler)
{
    HxScene* scene = handler.GetScene();
    return scene ? scene->GetWorld() : nullptr;
}

} // namespace

Hx3dMap::~Hx3dMap() { ReleaseMap(); }

// Can be called repeatedly, since a null map_ ends it at once. The drawable leaves the viewport
// before the reference to it is given up.
void Hx3dMap::ReleaseMap()
{
    if (!map_)
        return;
    if (XoBasicSpectator* spectator = GetUser() ? GetUser()->GetSpectator() : nullptr)
        spectator->GetViewport().RemoveDrawable(map_.get());
    map_->SetParent(nullptr);
    map_ = nullptr;
}

void Hx3dMap::OnMessage(int32_t msg, void* data)
{
    // The check on data matters because WorldOf may return null: without it, a message with null
    // data would match a handler that has no world.
    if (msg == XoEntityManager::MSG_ROOT_CONTENT_CHANGED && data && data == static_cast<void*>(WorldOf(*this))) {
        RebuildWalls();
        return;
    }
    HxUserInputHandler::OnMessage(msg, data);
}

// Any line starting with "3DMAP " returns true, even when the rest is not understood; a loaded
// scene triggers a rebuild but returns false.
bool Hx3dMap::OnInput(int32_t id, const void* data)
{
    if (id == MSG_SCENE_LOADED) {
        RebuildWalls();
        return false;
    }
    if (id != HXMSG_TEXT || !data)
        return false;
    const std::string_view text(static_cast<const char*>(data));
    if (!text.starts_with("3DMAP "))
        return false;
    std::string rest(text.substr(6, hxfeatures::kMaxCommandText));
    if (rest.size() == 6 && hxfeatures::StartsWithNoCase(rest, "update")) {
        RebuildWalls();
    } else if (rest.starts_with("SCALE ")) {
        rest.erase(0, 6);
        // The argument is a divisor: 50 gives a scale of 0.02 map units per world unit, and 0 is
        // raised to 0.1 and gives 10.
        map_scale_ = 1.0f / std::max(hxfeatures::ParseNumber(rest, 1.0f), kMinScaleArgument);
    }
    return true;
}

// Without a spectator this leaves map_ null, and OnFrame tries again at the next frame.
void Hx3dMap::CreateMapGeometry()
{
    HxUser* user = GetUser();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    if (!spectator)
        return;
    if (auto* entities = zeph_cast<XoEntityManager>(zeph_FindService(&XoEntityManager::_CD)))
        MakeRef(entities);
    map_ = new MapGeometry("3d Map Geom");
    const Vector3& at = map_->GetPosition();
    zeph_Debug("Made at %f %f %f", static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(at.z));

    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlags(0);
    flags->SetFlag(RF_DOUBLE_SIDED);
    flags->SetFlag(RF_VIEWPORT_2D);
    StrongPtr<XoAlphaProperty> alpha = new XoAlphaProperty;
    // Blending adds to the picture, so a darker colour shows as a fainter line and overlapping
    // shapes grow brighter.
    alpha->Set_Additive();
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->Push(flags.get());
    state->Push(alpha.get());
    map_->SetRenderState(state);

    const float h = frame_half_size_;
    frame_filler_.Initialize();
    const Vector3 corners[4] = {{-h, -h, 0.0f}, {-h, h, 0.0f}, {h, h, 0.0f}, {h, -h, 0.0f}};
    for (const Vector3& corner : corners)
        frame_filler_.AddVertex(corner, frame_color_);
    // The modulo closes the square by joining corner 3 to corner 0.
    for (int32_t i = 0; i < 4; ++i)
        frame_filler_.AddLine(i, (i + 1) % 4);
    frame_filler_.Finalize();
    // This must stay the first part, because OnFrame keeps exactly one part when it replaces the
    // rest.
    map_->Add(frame_filler_.GetVertexData());
    spectator->GetViewport().AddDrawable(map_.get(), XoProcess::PASS_LAST);
}

// The child count is noted even if no wall is found, since OnFrame compares against it. It covers
// direct children of the world only, so a change deeper down does not show in it.
void Hx3dMap::RebuildWalls()
{
    ++rebuilds_;
    walls_.clear();
    XoGroup* world = WorldOf(*this);
    world_child_count_ = world ? world->GetChildCount() : 0;
    if (!world)
        return;
    std::vector<XoGeometry*> geometries;
    CollectGeometry(world, geometries);
    for (XoGeometry* geometry : geometries) {
        // The world transform is brought up to date before it is read, because the corners are
        // stored in world space. Geometry that moves later keeps its old lines until the next
        // rebuild.
        geometry->UpdateWorldSpace();
        const DTransform& to_world = geometry->GetWorldTransform();
        for (int32_t part = 0; part < geometry->GetVertexDataCount(); ++part) {
            const XoVertexData* vd = geometry->GetVertexDataNo(part);
            if (!vd || vd->GetGeomType() != VD_GEOM_TRIANGLES || !vd->GetVectors())
                continue;
            const Vector3* vectors = vd->GetVectors();
            const uint16_t* indices = vd->GetIndices();
            const int32_t vertices = vd->GetVertexCount();
            const int32_t count = indices ? vd->GetIndexCount() : vertices;
            // k is the last corner of each triangle, so one or two left-over entries are ignored:
            // a count of 7 gives k = 2 and 5, two triangles.
            for (int32_t k = 2; k < count; k += 3) {
                Triangle corner;
                bool named = true;
                for (int32_t i = 0; i < 3; ++i) {
                    const int32_t v = indices ? indices[k - 2 + i] : k - 2 + i;
                    // A block that names a vertex it does not have is damaged:
                    // the triangle is left out.
                    named = named && v < vertices;
                    if (named)
                        corner[static_cast<size_t>(i)] = to_world.TransformPoint(vectors[v]);
                }
                if (named && hxfeatures::IsMapWall(corner[0], corner[1], corner[2], min_wall_height_, wall_shade_))
                    walls_.push_back(corner);
            }
        }
    }
}

void Hx3dMap::OnFrame(float)
{
    HxUser* user = GetUser();
    if (!user)
        return;
    if (!map_)
        CreateMapGeometry();
    // An empty list is gathered again before giving up; if the scene still has no wall, the
    // handler takes itself off the user.
    if (walls_.empty()) {
        RebuildWalls();
        if (walls_.empty()) {
            // The user's walk keeps this handler alive until the frame is
            // over; nothing of it is touched after this.
            user->RemoveInputHandler(this);
            return;
        }
    }
    XoGroup* world = WorldOf(*this);
    // If this rebuild leaves no walls, the frame is still drawn with its arrows, and removal is
    // decided at the next frame.
    if (world && world->GetChildCount() != world_child_count_)
        RebuildWalls();
    // map_ is still null if the user had no spectator, and DrawWalls reads the spectator without a
    // check.
    if (!map_)
        return;

    HxPuppet* puppet = user->GetPuppet();
    const DTransform own = puppet ? puppet->GetWorldTransform() : DTransform();
    marker_filler_.Initialize();
    wall_line_filler_.Initialize();
    DrawAvatars(own);
    DrawWalls(own);
    marker_filler_.Finalize();
    wall_line_filler_.Finalize();

    auto* map = static_cast<MapGeometry*>(map_.get());
    map->KeepParts(1);
    if (marker_filler_.CanRender())
        map->Add(marker_filler_.GetVertexData());
    if (wall_line_filler_.CanRender())
        map->Add(wall_line_filler_.GetVertexData());
}

void Hx3dMap::DrawAvatars(const DTransform& own)
{
    // The avatars the user's avatar display handler shows, then the own
    // avatar (once).
    std::vector<HxPuppet*> avatars;
    if (auto* viz = static_cast<HxPuppetViz*>(FindHandler(&HxPuppetViz::_CD)))
        avatars = viz->GetPuppets();
    HxPuppet* mine = GetUser()->GetPuppet();
    // The own avatar is added only if the display handler did not list it; drawn twice, its arrow
    // would be too bright under additive blending.
    if (mine && std::find(avatars.begin(), avatars.end(), mine) == avatars.end())
        avatars.push_back(mine);
    for (HxPuppet* avatar : avatars)
        if (avatar)
            DrawArrow(own, avatar->GetWorldTransform());
}

void Hx3dMap::DrawArrow(const DTransform& own, const DTransform& avatar)
{
    // In the user's own space the own avatar falls on the map's centre. Own x becomes map x, own z
    // becomes map y, and height is dropped.
    const Vector3 p = own.BackTransformPoint(avatar.GetPosition());
    const Vector3 d = own.BackTransformNormal(avatar.GetDirection());
    const Vector3 at(p.x * map_scale_, p.z * map_scale_, 0.0f);
    // The tip lies marker_size_ from the centre, so this margin keeps it inside the frame: with
    // 0.5 and 0.05, centres up to 0.45 are drawn. Avatars farther out are left out, not pinned to
    // the edge.
    const float reach = frame_half_size_ - marker_size_;
    if (std::fabs(at.x) > reach || std::fabs(at.y) > reach)
        return;
    Vector3 u(d.x, d.z, 0.0f);
    // An avatar facing straight up or down has no direction on the map; u stays zero and its arrow
    // shrinks to a point.
    if (u.Length() > 0.0f)
        u.Normalize();
    const Vector3 forward = u * marker_size_;
    const Vector3 side = Vector3(u.y, -u.x, 0.0f) * marker_size_;
    // Only the first arrow of a frame is logged, while the filler is still empty.
    if (marker_filler_.GetVertexFillCount() == 0)
        zeph_Debug("p %f %f %f d %f %f %f", static_cast<double>(at.x), static_cast<double>(at.y),
                   static_cast<double>(at.z), static_cast<double>(forward.x), static_cast<double>(forward.y),
                   static_cast<double>(forward.z));
    const DColorA dark(marker_color_.r * 0.5f, marker_color_.g * 0.5f, marker_color_.b * 0.5f, 1.0f);
    // Two triangles share the edge from tip to centre. For u = (0, 1) and size 1 the bright one
    // ends at (-1, -1) and the dark one at (1, -1), which makes a notched arrowhead with a shaded
    // right half.
    marker_filler_.AddTri(at + forward, at, at - forward - side, marker_color_);
    marker_filler_.AddTri(at + forward, at, at - forward + side, dark);
}

void Hx3dMap::DrawWalls(const DTransform& own)
{
    const float s = map_scale_;
    const float s_aspect = static_cast<float>(GetUser()->GetSpectator()->GetViewport().GetAspectRatio()) * s;
    for (const Triangle& wall : walls_) {
        const float height = std::max({wall[0].y, wall[1].y, wall[2].y}) -
                             std::min({wall[0].y, wall[1].y, wall[2].y});
        // Taller walls are brighter, up to full colour: with a minimum of 2 and a shade of 0.5,
        // height 3 gives 0.5 and heights from 4 up give 1.
        const float brightness = std::min((height - min_wall_height_) * wall_shade_, 1.0f);
        if (!(brightness > 0.0f))
            continue;
        // The footprint: from the corner with the smallest x to the far end
        // of the other two.
        size_t first = 0;
        for (size_t i = 1; i < 3; ++i)
            if (wall[i].x < wall[first].x)
                first = i;
        const Vector3& o1 = wall[(first + 1) % 3];
        const Vector3& o2 = wall[(first + 2) % 3];
        // Tells whether z rises or falls away from the first corner. Ties must count as lowest:
        // for x, z corners (0, 0), (0, 0) and (4, 2) the line runs from (0, 0) to (4, 2), whereas
        // a strict comparison would pick the smaller z and end it at (4, 0).
        const bool lowest_z = wall[first].z <= o1.z && wall[first].z <= o2.z;
        const Vector3 a(wall[first].x, 0.0f, wall[first].z);
        const Vector3 b(std::max(o1.x, o2.x), 0.0f, lowest_z ? std::max(o1.z, o2.z) : std::min(o1.z, o2.z));
        const Vector3 la = own.BackTransformPoint(a);
        const Vector3 lb = own.BackTransformPoint(b);
        Vector3 ma(la.x * s, la.z * s_aspect, 0.0f);
        Vector3 mb(lb.x * s, lb.z * s_aspect, 0.0f);
        if (!hxfeatures::ClipToSquare(ma, mb, frame_half_size_))
            continue;
        const DColorA colour(wall_color_.r * brightness, wall_color_.g * brightness, wall_color_.b * brightness, 1.0f);
        wall_line_filler_.AddLine(ma, mb, colour);
    }
}
