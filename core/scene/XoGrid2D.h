// XoGrid2D: a square line grid in the plane y = 0 of its own frame, drawn as
// one line list: 2n + 1 lines along each axis, `spacing` apart and centred
// on the origin, the two centre lines one spacing longer. It snaps points to
// its intersections, moves itself onto the one nearest to a point, and
// answers ray picks against its plane (once its no-pick hint is cleared).
// Line colour, width and a polygon offset come from render properties.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoEntity.h"
#include "core/types/Color.h"

ZEPH_CLASS_DESC(XoGrid2D)

class ZEPH_EXPORT XoGrid2D : public XoEntity {
    ZEPH_DECLARE_CLASS(XoGrid2D)

    // "Grid2D data".
    static constexpr uint32_t kDataChunk = _ID;
    // The most lines per side whose vertices a vertex data can count.
    static constexpr int32_t kMaxLineCount = (0x7FFFFFFF - 4) / 8;

    explicit XoGrid2D(const char* name = nullptr, XoGroup* parent = nullptr);
    // Line count and spacing; vertices of its own.
    XoGrid2D(const XoGrid2D& src);
    ~XoGrid2D() override;

    XoEntity* Copy() const override { return new XoGrid2D(*this); }
    void Process(ProcessInfo_t& pi) override;
    // Kind 0: a flat box over the whole grid, made anew on each call.
    XoShape* UpdateBoundingVolume(int32_t kind) override;
    bool CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    float GetSpacing() const { return spacing_; }
    int32_t GetLineCount() const { return line_count_; }
    // From the centre to the outermost lines.
    float GetExtent() const { return static_cast<float>(line_count_) * spacing_; }
    // A spacing of 0 (or no number) and line counts whose vertices cannot be
    // counted are refused, with an error; each answers whether the value
    // is the grid's now.
    bool SetSpacing(float spacing);
    bool SetLineCount(int32_t count);
    bool Setup(float spacing, int32_t count);
    // The line count that reaches the extent, rounded (halves to even).
    bool SetExtent(float extent);
    void UpdateGrid();
    XoVertexData* GetGridVertices() const { return vertices_.get(); }

    // Fills v with the line list of a grid; nothing for no lines or too many.
    static void GenerateGridXZ(XoVertexData* v, float spacing, int32_t count);

    // The lines' width and colour, and whether they are drawn with a polygon
    // offset towards the viewer.
    void SetState(float width, const zephTypes::DColorA& color, bool offset);

    // The intersection nearest to p, both in the grid's frame.
    zephTypes::Vector3 SnapToGrid(const zephTypes::Vector3& p) const;
    // Moves the grid so that its intersection nearest to the world point
    // lands on its origin.
    void SnappedMoveTo(const zephTypes::Vector3& p);

protected:
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;

private:
    static bool UsableSpacing(float spacing);
    static bool UsableCount(int32_t count) { return count <= kMaxLineCount; }
    void Refuse(const char* what, double value);

    int32_t line_count_ = 10;
    float spacing_ = 1.0f;
    StrongPtr<XoVertexData> vertices_;
    // The values before a property change, to go back to when it is refused.
    int32_t accepted_count_ = 10;
    float accepted_spacing_ = 1.0f;
};
