// The closed volume keeps the results of the rule it implements (count every
// edge's net orientation over all triangles, list the open edges, remove
// duplicates with the last edge filling each hole, chain the loops by
// taking the first edge in list order, cap each loop with a fan) but finds
// each thing through a table instead of a search of the whole list: the
// welding through a grid of cells, the orientations through a hash of
// edges, and the list operations through ordered position sets, so that a
// mesh of n triangles costs about n log n rather than n^2.
#include "plugins/utils/tools/CalcVolume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/kernel/ZephErrors.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"

using zephTypes::Vector3;

namespace {

constexpr float kThird = 0.33333334f;
// Corners closer than this in every axis are one corner.
constexpr float kWeldDistance = 1.0f / 65536.0f;

// -(1/3) A (N . P) of the triangle P, Q, R; 0 for one without area.
float TriangleVolume(const Vector3& p, const Vector3& q, const Vector3& r)
{
    const Vector3 c = (q - p) % (r - p);
    const float length = c.Length();
    if (length == 0.0f)
        return 0.0f;
    const float area = length * 0.5f;
    const Vector3 n = c * (1.0f / length);
    return -kThird * area * (n ^ p);
}

// The vertex data's triangles: positions, the usable index count (whole
// triangles whose corners exist), and whether anything is wrong with them.
struct Mesh {
    const Vector3* positions = nullptr;
    const uint16_t* indices = nullptr;
    int32_t vertex_count = 0;
    int32_t index_count = 0; // a multiple of 3
};

// False, with an error logged, for indices that name missing vertices.
bool ReadMesh(const XoVertexData* data, Mesh& mesh, bool need_indices)
{
    if (!data || data->GetGeomType() != VD_GEOM_TRIANGLES)
        return false;
    mesh.positions = data->GetVectors();
    mesh.vertex_count = mesh.positions ? data->GetVertexCount() : 0;
    mesh.indices = data->GetIndices();
    if (need_indices && !mesh.indices)
        return false;
    if (!mesh.positions)
        return false;
    if (mesh.indices) {
        const int32_t stored = static_cast<int32_t>(data->_GetSize(VD_INDICES) / 2);
        const int32_t n = std::min(data->GetIndexCount(), stored);
        mesh.index_count = n - n % 3;
        for (int32_t i = 0; i < mesh.index_count; ++i) {
            if (mesh.indices[i] >= mesh.vertex_count) {
                zeph_Error("CalcVolume: vertex indices beyond the vertices of the vertex data");
                return false;
            }
        }
    } else {
        mesh.index_count = mesh.vertex_count - mesh.vertex_count % 3;
    }
    return true;
}

int32_t Corner(const Mesh& mesh, int32_t i) { return mesh.indices ? mesh.indices[i] : i; }

float MeshVolume(const Mesh& mesh)
{
    float sum = 0.0f;
    for (int32_t t = 0; t < mesh.index_count; t += 3)
        sum += TriangleVolume(mesh.positions[Corner(mesh, t)], mesh.positions[Corner(mesh, t + 1)],
                              mesh.positions[Corner(mesh, t + 2)]);
    return sum;
}

// For every vertex the lowest earlier vertex within the weld distance in
// every axis, or itself. Cells twice the weld distance wide: a partner lies
// in the vertex's cell or in the one next to it on the near side of each
// axis, eight cells in all.
std::vector<uint16_t> WeldMap(const Mesh& mesh)
{
    const int32_t n = mesh.vertex_count;
    std::vector<uint16_t> weld(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        weld[static_cast<size_t>(i)] = static_cast<uint16_t>(i);

    constexpr double kCell = 2.0 * kWeldDistance;
    struct CellKey {
        int64_t x, y, z;
        bool operator==(const CellKey&) const = default;
    };
    struct CellHash {
        size_t operator()(const CellKey& k) const
        {
            uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
            h ^= static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
            h ^= static_cast<uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
            return static_cast<size_t>(h);
        }
    };
    // Coordinates far outside any model (or not finite) take no part.
    auto cell_of = [](float v, int64_t& cell) {
        const double c = std::floor(static_cast<double>(v) / kCell);
        if (!(std::fabs(c) < 4.0e18))
            return false;
        cell = static_cast<int64_t>(c);
        return true;
    };

    std::vector<CellKey> keys(static_cast<size_t>(n));
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const Vector3& p = mesh.positions[i];
        CellKey& k = keys[static_cast<size_t>(i)];
        if (cell_of(p.x, k.x) && cell_of(p.y, k.y) && cell_of(p.z, k.z))
            order.push_back(i);
    }
    auto by_cell = [&](int32_t a, int32_t b) {
        const CellKey& ka = keys[static_cast<size_t>(a)];
        const CellKey& kb = keys[static_cast<size_t>(b)];
        if (ka.x != kb.x)
            return ka.x < kb.x;
        if (ka.y != kb.y)
            return ka.y < kb.y;
        if (ka.z != kb.z)
            return ka.z < kb.z;
        return a < b;
    };
    std::sort(order.begin(), order.end(), by_cell);
    // Each cell's run of vertices in `order`, lowest vertex number first.
    std::unordered_map<CellKey, std::pair<int32_t, int32_t>, CellHash> cells;
    cells.reserve(order.size());
    for (size_t at = 0; at < order.size();) {
        const CellKey k = keys[static_cast<size_t>(order[at])];
        size_t end = at + 1;
        while (end < order.size() && keys[static_cast<size_t>(order[end])] == k)
            ++end;
        cells.emplace(k, std::make_pair(static_cast<int32_t>(at), static_cast<int32_t>(end)));
        at = end;
    }

    auto near_side = [](float v, int64_t cell) {
        // -1 when a partner may lie in the cell below, +1 above.
        return static_cast<double>(v) - static_cast<double>(cell) * kCell < kCell * 0.5 ? -1 : 1;
    };
    for (int32_t i : order) {
        const Vector3& p = mesh.positions[i];
        const CellKey& k = keys[static_cast<size_t>(i)];
        const int dx = near_side(p.x, k.x), dy = near_side(p.y, k.y), dz = near_side(p.z, k.z);
        int32_t best = i;
        for (int c = 0; c < 8; ++c) {
            const CellKey probe{k.x + ((c & 1) ? dx : 0), k.y + ((c & 2) ? dy : 0), k.z + ((c & 4) ? dz : 0)};
            auto found = cells.find(probe);
            if (found == cells.end())
                continue;
            for (int32_t at = found->second.first; at < found->second.second; ++at) {
                const int32_t j = order[static_cast<size_t>(at)];
                if (j >= best)
                    break;
                const Vector3& q = mesh.positions[j];
                if (std::fabs(p.x - q.x) < kWeldDistance && std::fabs(p.y - q.y) < kWeldDistance &&
                    std::fabs(p.z - q.z) < kWeldDistance) {
                    best = j;
                    break;
                }
            }
        }
        weld[static_cast<size_t>(i)] = static_cast<uint16_t>(best);
    }
    return weld;
}

// Open addressing from a 32-bit edge key to its net orientation.
class EdgeTable {
public:
    explicit EdgeTable(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        keys_.assign(capacity, kEmpty);
        values_.assign(capacity, 0);
        mask_ = capacity - 1;
    }
    int32_t& operator[](uint32_t key)
    {
        size_t at = Hash(key) & mask_;
        while (keys_[at] != kEmpty && keys_[at] != key)
            at = (at + 1) & mask_;
        keys_[at] = key;
        return values_[at];
    }
    int32_t Get(uint32_t key) const
    {
        size_t at = Hash(key) & mask_;
        while (keys_[at] != kEmpty) {
            if (keys_[at] == key)
                return values_[at];
            at = (at + 1) & mask_;
        }
        return 0;
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu; // never a key: corners differ
    static size_t Hash(uint32_t key) { return (static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20; }
    std::vector<uint32_t> keys_;
    std::vector<int32_t> values_;
    size_t mask_ = 0;
};

// The undirected edge of two different corners, lower corner first.
uint32_t EdgeKey(uint32_t a, uint32_t b) { return a < b ? (a << 16) | b : (b << 16) | a; }

struct OpenEdge {
    uint16_t from, to;
    uint32_t Key() const { return EdgeKey(from, to); }
};

// The open-edge list of step 3: for each triangle and each of its edges in
// order, |f| records of the edge in its net direction. A mesh whose edges
// are shared by many same-facing triangles would list each of them once per
// triangle and copy: past a budget, an edge gets one record per triangle.
std::vector<OpenEdge> OpenEdges(const std::vector<uint16_t>& corners)
{
    const size_t triangles = corners.size() / 3;
    EdgeTable net(triangles * 3);
    for (size_t t = 0; t < triangles; ++t) {
        for (int e = 0; e < 3; ++e) {
            const uint16_t x = corners[3 * t + e];
            const uint16_t y = corners[3 * t + (e + 1) % 3];
            if (x != y)
                net[EdgeKey(x, y)] += x < y ? 1 : -1;
        }
    }
    size_t records = 0;
    for (size_t t = 0; t < triangles; ++t)
        for (int e = 0; e < 3; ++e) {
            const uint16_t x = corners[3 * t + e];
            const uint16_t y = corners[3 * t + (e + 1) % 3];
            if (x != y)
                records += static_cast<size_t>(std::abs(net.Get(EdgeKey(x, y))));
        }
    const bool copies = records <= 16 * triangles * 3 + 4096;

    std::vector<OpenEdge> list;
    list.reserve(copies ? records : triangles * 3);
    for (size_t t = 0; t < triangles; ++t) {
        for (int e = 0; e < 3; ++e) {
            const uint16_t x = corners[3 * t + e];
            const uint16_t y = corners[3 * t + (e + 1) % 3];
            if (x == y)
                continue;
            // The net count of x followed by y.
            const int32_t stored = net.Get(EdgeKey(x, y));
            const int32_t f = x < y ? stored : -stored;
            if (f == 0)
                continue;
            const OpenEdge edge = f > 0 ? OpenEdge{x, y} : OpenEdge{y, x};
            const int32_t n = copies ? std::abs(f) : 1;
            for (int32_t k = 0; k < n; ++k)
                list.push_back(edge);
        }
    }
    return list;
}

// A list whose removals put the last entry into the freed place, with the
// positions of each group of entries (by a key) kept in order.
class PositionIndex {
public:
    void Insert(uint32_t key, int32_t at) { sets_[key].insert(at); }
    void Erase(uint32_t key, int32_t at)
    {
        auto found = sets_.find(key);
        if (found != sets_.end())
            found->second.erase(at);
    }
    // The lowest position above `after` in the group; -1 when none.
    int32_t FirstAbove(uint32_t key, int32_t after) const
    {
        auto found = sets_.find(key);
        if (found == sets_.end())
            return -1;
        auto it = found->second.upper_bound(after);
        return it == found->second.end() ? -1 : *it;
    }

private:
    std::unordered_map<uint32_t, std::set<int32_t>> sets_;
};

// Step 5: for each edge in list order, every later edge between the same
// two corners is removed, the last edge of the list taking its place.
void RemoveDuplicates(std::vector<OpenEdge>& list)
{
    PositionIndex index;
    for (size_t i = 0; i < list.size(); ++i)
        index.Insert(list[i].Key(), static_cast<int32_t>(i));
    for (size_t i = 0; i < list.size(); ++i) {
        const uint32_t key = list[i].Key();
        for (int32_t p = index.FirstAbove(key, static_cast<int32_t>(i)); p >= 0;
             p = index.FirstAbove(key, p)) {
            // The place is filled from the end until it holds another edge.
            while (static_cast<size_t>(p) < list.size() && list[static_cast<size_t>(p)].Key() == key) {
                const auto last = static_cast<int32_t>(list.size() - 1);
                index.Erase(key, p);
                if (p != last) {
                    const uint32_t moved = list.back().Key();
                    index.Erase(moved, last);
                    index.Insert(moved, p);
                    list[static_cast<size_t>(p)] = list.back();
                }
                list.pop_back();
            }
        }
    }
}

// Steps 6 and 7: the loops of the open edges, their caps' volume added to
// the running sum in loop order.
void AddCaps(std::vector<OpenEdge>& list, const Mesh& mesh, float& sum)
{
    PositionIndex starting; // positions of the edges by their start corner
    for (size_t i = 0; i < list.size(); ++i)
        starting.Insert(list[i].from, static_cast<int32_t>(i));
    auto take = [&](int32_t at) {
        const OpenEdge edge = list[static_cast<size_t>(at)];
        const auto last = static_cast<int32_t>(list.size() - 1);
        starting.Erase(edge.from, at);
        if (at != last) {
            starting.Erase(list.back().from, last);
            starting.Insert(list.back().from, at);
            list[static_cast<size_t>(at)] = list.back();
        }
        list.pop_back();
        return edge;
    };

    std::vector<OpenEdge> chain;
    std::vector<uint16_t> polygon;
    std::vector<char> present(static_cast<size_t>(mesh.vertex_count), 0);
    while (!list.empty()) {
        chain.clear();
        chain.push_back(take(static_cast<int32_t>(list.size() - 1)));
        bool closed = false;
        for (;;) {
            if (chain.back().to == chain.front().from) {
                closed = true;
                break;
            }
            if (list.empty())
                break;
            const int32_t next = starting.FirstAbove(chain.back().to, -1);
            if (next < 0)
                break;
            chain.push_back(take(next));
        }
        if (!closed)
            continue;
        polygon.clear();
        for (const OpenEdge& edge : chain)
            for (uint16_t v : {edge.from, edge.to})
                if (!present[v]) {
                    present[v] = 1;
                    polygon.push_back(v);
                }
        for (uint16_t v : polygon)
            present[v] = 0;
        const size_t k = polygon.size();
        for (size_t i = 0; k >= 3 && i + 2 < k; ++i)
            sum += TriangleVolume(mesh.positions[polygon[k - 1]], mesh.positions[polygon[i + 1]],
                                  mesh.positions[polygon[i]]);
    }
}

float GeometryVolume(XoGeometry* geometry)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < geometry->GetVertexDataCount(); ++i)
        sum += zephutils::CalcClosedVolume(geometry->GetVertexDataNo(i));
    return sum;
}

} // namespace

namespace zephutils {

float CalcClosedVolume(const XoVertexData* data)
{
    Mesh mesh;
    if (!ReadMesh(data, mesh, true))
        return 0.0f;
    const std::vector<uint16_t> weld = WeldMap(mesh);
    std::vector<uint16_t> corners(static_cast<size_t>(mesh.index_count));
    for (int32_t i = 0; i < mesh.index_count; ++i)
        corners[static_cast<size_t>(i)] = weld[mesh.indices[i]];

    std::vector<OpenEdge> open = OpenEdges(corners);
    float volume = MeshVolume(mesh);
    if (open.empty())
        return volume;
    RemoveDuplicates(open);
    AddCaps(open, mesh, volume);
    return volume;
}

} // namespace zephutils

float CalcVolume(XoVertexData* data)
{
    Mesh mesh;
    if (!ReadMesh(data, mesh, false))
        return 0.0f;
    return MeshVolume(mesh);
}

float CalcVolume(XoGeometry* geometry) { return geometry ? GeometryVolume(geometry) : 0.0f; }

float CalcVolume(XoGroup* group)
{
    if (!group)
        return 0.0f;
    // The subtree in child order, without recursion: scene trees from files
    // may be deep.
    float sum = 0.0f;
    std::vector<XoEntity*> pending{group};
    while (!pending.empty()) {
        XoEntity* entity = pending.back();
        pending.pop_back();
        if (auto* geometry = zeph_cast<XoGeometry>(entity))
            sum += GeometryVolume(geometry);
        if (auto* g = zeph_cast<XoGroup>(entity))
            for (int32_t i = g->GetChildCount(); i-- > 0;)
                pending.push_back(g->GetChildNo(i));
    }
    return sum;
}

float CalcVolume(XoEntity* entity)
{
    if (auto* group = zeph_cast<XoGroup>(entity))
        return CalcVolume(group);
    if (auto* geometry = zeph_cast<XoGeometry>(entity))
        return GeometryVolume(geometry);
    return 0.0f;
}
