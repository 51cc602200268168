// The closed volume keeps the results of the rule it implements (count every
// edge's net orientation over all triangles, list the open edges, remove
// duplicates with the last edge filling each hole, chain the loops by
// taking the first edge in list order, cap each loop with a fan) but finds
// each thing through a table instead of a search of the whole list: the
// welding through a grid of cells, the orientations through the edges
// sorted by their corners, and the list operations through ordered
// position sets, so that a mesh of n triangles costs about n log n rather
// than n^2.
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

// Cells of the weld grid, 16 weld distances wide: a partner of a vertex lies
// in the vertex's own cell, or in the next one along an axis only when the
// vertex is within the weld distance of that side, so most vertices look
// into their own cell alone.
constexpr double kCell = 16.0 * kWeldDistance;

struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey&) const = default;
};

uint64_t Mix(uint64_t h)
{
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

uint64_t HashCell(const CellKey& k)
{
    return Mix(static_cast<uint64_t>(k.x) ^ Mix(static_cast<uint64_t>(k.y) ^ Mix(static_cast<uint64_t>(k.z))));
}

// Open addressing from a cell to its run of vertices in the sorted order.
class CellTable {
public:
    explicit CellTable(size_t cells)
    {
        size_t capacity = 16;
        while (capacity < cells * 2)
            capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }
    void Insert(const CellKey& key, int32_t begin, int32_t end)
    {
        size_t at = HashCell(key) & mask_;
        while (slots_[at].begin >= 0)
            at = (at + 1) & mask_;
        slots_[at] = Slot{key, begin, end};
    }
    // The run of the cell; begin -1 when it holds no vertex.
    std::pair<int32_t, int32_t> Find(const CellKey& key) const
    {
        for (size_t at = HashCell(key) & mask_; slots_[at].begin >= 0; at = (at + 1) & mask_)
            if (slots_[at].key == key)
                return {slots_[at].begin, slots_[at].end};
        return {-1, -1};
    }

private:
    struct Slot {
        CellKey key{0, 0, 0};
        int32_t begin = -1;
        int32_t end = -1;
    };
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

// For every vertex the lowest earlier vertex within the weld distance in
// every axis, or itself.
std::vector<uint16_t> WeldMap(const Mesh& mesh)
{
    const int32_t n = mesh.vertex_count;
    std::vector<uint16_t> weld(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        weld[static_cast<size_t>(i)] = static_cast<uint16_t>(i);

    // Coordinates far outside any model (or not finite) take no part. The
    // cells are shifted by half a cell, so that round coordinates lie in the
    // middle of theirs.
    auto cell_of = [](float v, int64_t& cell) {
        const double c = std::floor((static_cast<double>(v) + kCell / 2) / kCell);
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
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const CellKey& ka = keys[static_cast<size_t>(a)];
        const CellKey& kb = keys[static_cast<size_t>(b)];
        if (ka.x != kb.x)
            return ka.x < kb.x;
        if (ka.y != kb.y)
            return ka.y < kb.y;
        if (ka.z != kb.z)
            return ka.z < kb.z;
        return a < b;
    });
    // The runs of equal cells in `order`.
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (size_t at = 0; at < order.size();) {
        const CellKey& k = keys[static_cast<size_t>(order[at])];
        size_t end = at + 1;
        while (end < order.size() && keys[static_cast<size_t>(order[end])] == k)
            ++end;
        runs.emplace_back(static_cast<int32_t>(at), static_cast<int32_t>(end));
        at = end;
    }
    CellTable cells(runs.size());
    for (const auto& [begin, end] : runs)
        cells.Insert(keys[static_cast<size_t>(order[static_cast<size_t>(begin)])], begin, end);

    // The lowest vertex of a run below `best` that is a partner of p.
    auto lowest = [&](const Vector3& p, int32_t begin, int32_t end, int32_t best) {
        for (int32_t at = begin; at < end; ++at) {
            const int32_t j = order[static_cast<size_t>(at)];
            if (j >= best)
                break;
            const Vector3& q = mesh.positions[j];
            if (std::fabs(p.x - q.x) < kWeldDistance && std::fabs(p.y - q.y) < kWeldDistance &&
                std::fabs(p.z - q.z) < kWeldDistance)
                return j;
        }
        return best;
    };
    // -1 or +1 when a partner may lie in the cell below or above, else 0.
    auto side = [](float v, int64_t cell) {
        const double offset = static_cast<double>(v) - (static_cast<double>(cell) * kCell - kCell / 2);
        return offset < kWeldDistance ? -1 : offset > kCell - kWeldDistance ? 1 : 0;
    };
    for (const auto& [begin, end] : runs) {
        for (int32_t at = begin; at < end; ++at) {
            const int32_t i = order[static_cast<size_t>(at)];
            const Vector3& p = mesh.positions[i];
            const CellKey& k = keys[static_cast<size_t>(i)];
            int32_t best = lowest(p, begin, at, i);
            const int dx = side(p.x, k.x), dy = side(p.y, k.y), dz = side(p.z, k.z);
            for (int c = 1; c < 8 && (dx || dy || dz); ++c) {
                if (((c & 1) && !dx) || ((c & 2) && !dy) || ((c & 4) && !dz))
                    continue;
                const CellKey probe{k.x + ((c & 1) ? dx : 0), k.y + ((c & 2) ? dy : 0),
                                    k.z + ((c & 4) ? dz : 0)};
                const auto [nb, ne] = cells.Find(probe);
                best = lowest(p, nb, ne, best);
            }
            weld[static_cast<size_t>(i)] = static_cast<uint16_t>(best);
        }
    }
    return weld;
}

// The undirected edge of two different corners, lower corner first.
uint32_t EdgeKey(uint32_t a, uint32_t b) { return a < b ? (a << 16) | b : (b << 16) | a; }

struct OpenEdge {
    uint16_t from, to;
    uint32_t Key() const { return EdgeKey(from, to); }
};

// For every edge occurrence (3 per triangle, in order) the number of its
// undirected edge, equal occurrences sharing one; kNoEdge for an edge from
// a corner to itself. The occurrences are sorted by their edge (a radix sort
// of the 32-bit keys), so that the whole costs linear time in sequential
// passes.
constexpr uint32_t kNoEdge = 0xFFFFFFFFu;

uint32_t NumberEdges(const std::vector<uint16_t>& corners, std::vector<uint32_t>& edge_of)
{
    const size_t n = corners.size();
    edge_of.assign(n, kNoEdge);
    struct Item {
        uint32_t key;
        uint32_t at;
    };
    std::vector<Item> items;
    items.reserve(n);
    for (size_t e = 0; e < n; ++e) {
        const uint16_t x = corners[e];
        const uint16_t y = corners[e % 3 == 2 ? e - 2 : e + 1];
        if (x != y)
            items.push_back(Item{EdgeKey(x, y), static_cast<uint32_t>(e)});
    }
    std::vector<Item> other(items.size());
    std::vector<uint32_t> count(65536);
    for (int shift : {0, 16}) {
        std::fill(count.begin(), count.end(), 0u);
        for (const Item& item : items)
            ++count[(item.key >> shift) & 0xFFFF];
        uint32_t sum = 0;
        for (uint32_t& c : count) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (const Item& item : items)
            other[count[(item.key >> shift) & 0xFFFF]++] = item;
        items.swap(other);
    }
    uint32_t edges = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0 && items[i].key != items[i - 1].key)
            ++edges;
        edge_of[items[i].at] = edges;
    }
    return items.empty() ? 0 : edges + 1;
}

// The open-edge list of step 3: for each triangle and each of its edges in
// order, |f| records of the edge in its net direction. A mesh whose edges
// are shared by many same-facing triangles would list each of them once per
// triangle and copy: past a budget, an edge gets one record per triangle.
std::vector<OpenEdge> OpenEdges(const std::vector<uint16_t>& corners)
{
    const size_t occurrences = corners.size() - corners.size() % 3;
    std::vector<uint32_t> edge_of;
    const uint32_t edges = NumberEdges(corners, edge_of);
    // The net count of each edge's lower corner followed by its higher one.
    std::vector<int32_t> net(edges, 0);
    auto next = [&](size_t e) { return corners[e % 3 == 2 ? e - 2 : e + 1]; };
    for (size_t e = 0; e < occurrences; ++e)
        if (edge_of[e] != kNoEdge)
            net[edge_of[e]] += corners[e] < next(e) ? 1 : -1;
    size_t records = 0;
    for (size_t e = 0; e < occurrences; ++e)
        if (edge_of[e] != kNoEdge)
            records += static_cast<size_t>(std::abs(net[edge_of[e]]));
    if (records == 0)
        return {};
    const bool copies = records <= 16 * occurrences + 4096;

    std::vector<OpenEdge> list;
    list.reserve(copies ? records : occurrences);
    for (size_t e = 0; e < occurrences; ++e) {
        if (edge_of[e] == kNoEdge)
            continue;
        const uint16_t x = corners[e];
        const uint16_t y = next(e);
        const int32_t f = x < y ? net[edge_of[e]] : -net[edge_of[e]];
        if (f == 0)
            continue;
        const OpenEdge edge = f > 0 ? OpenEdge{x, y} : OpenEdge{y, x};
        const int32_t copies_of_it = copies ? std::abs(f) : 1;
        for (int32_t k = 0; k < copies_of_it; ++k)
            list.push_back(edge);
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
