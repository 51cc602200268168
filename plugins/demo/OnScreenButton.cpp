/*
 * Puts an image into the user's viewport as a screen quad and turns a click on its grid into text
 * commands for that user. Commands mostly store settings; "UPDATE" loads the image, replaces the
 * drawn group, builds the quad and then shows it. Showing creates the pick zone, and the layout
 * places the group and writes the zone's rectangle from the viewport's size. The hit test uses the
 * same position and scale to find the cell, then sends its function piece by piece to the user.
 */
#include "plugins/demo/OnScreenButton.h"

#include <algorithm>

#include "core/kernel/ZephResources.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "framework/HxMessages.h"
#include "framework/user/HxUser.h"
#include "plugins/demo/ArgScan.h"
#include "plugins/demo/DemoBitmap.h"

using zephTypes::Vector3;

namespace hxdemo {

namespace {

constexpr uint32_t kOverlayPass = 0x8000;
// Set on a texture once its first pixel's colour is keyed out.
constexpr const char* kKeyedProperty = "OSB_KEYED";

// The clamp works on the unsigned value, before the cast, so the result stays positive: 0 gives 1,
// 250 gives 100 and 4294967295 also gives 100.
int32_t Clamp100(uint32_t n) { return static_cast<int32_t>(std::clamp<uint32_t>(n, 1, 100)); }

} // namespace

OnScreenButton::~OnScreenButton()
{
    // The zone points at the face, so it goes first.
    pick_zone = nullptr;
    if (face)
        if (DViewport* viewport = Viewport())
            viewport->RemoveDrawable(face.get());
}

// Null when the user is gone or has no spectator. The result is fetched anew for each use, so
// callers have to test it every time.
DViewport* OnScreenButton::Viewport() const
{
    HxUser* owner = user.get();
    XoBasicSpectator* spectator = owner ? owner->GetSpectator() : nullptr;
    return spectator ? &spectator->GetViewport() : nullptr;
}

void OnScreenButton::Command(std::string argument)
{
    // TakePrefix leaves the rest of the text in argument. "LEFTTOP" may be followed by more text,
    // the other three corners must match exactly, and an unknown corner keeps the old one. The
    // anchor is only stored here and takes effect in a later Layout.
    if (TakePrefix(argument, "POSITION ")) {
        if (argument.starts_with("LEFTTOP"))
            anchor = LeftTop;
        else if (argument == "LEFTBOTTOM")
            anchor = LeftBottom;
        else if (argument == "RIGHTTOP")
            anchor = RightTop;
        else if (argument == "RIGHTBOTTOM")
            anchor = RightBottom;
    } else if (TakePrefix(argument, "UPDATE")) {
        if (Update())
            SetVisible(true);
    } else if (TakePrefix(argument, "HIDE")) {
        SetVisible(false);
    } else if (TakePrefix(argument, "SHOW")) {
        SetVisible(true);
    } else if (TakePrefix(argument, "FUNCTION ")) {
        // Reading the index removes it from the argument, so it has to come before the remaining
        // text is stored as the function.
        const uint32_t index = NextInteger(argument);
        SetFunction(index, argument);
    } else if (TakePrefix(argument, "COLUMN ")) {
        // After a failed "UPDATE" both counts are 0, so "COLUMN 4" alone gives 4 * 0 = 0 cells and
        // the next build is refused until "ROW " has been sent too.
        columns = Clamp100(NextInteger(argument));
        cells = columns * rows;
    } else if (TakePrefix(argument, "ROW ")) {
        rows = Clamp100(NextInteger(argument));
        cells = columns * rows;
    } else if (TakePrefix(argument, "FILENAME ")) {
        // An empty name keeps the old file. The new image is loaded by the next "UPDATE".
        if (!argument.empty())
            image_file = Cut255(argument);
    }
}

void OnScreenButton::SetFunction(uint32_t index, const std::string& text)
{
    const HxOrigin origin = user ? user->GetOrigin() : HxOrigin::Local;
    // Functions and origins are parallel arrays, so both branches change both. Gaps are not
    // allowed: with two functions stored, index 1 replaces, index 2 appends and index 5 is
    // dropped.
    if (index < static_cast<uint32_t>(functions.Count())) {
        functions.Set(static_cast<int32_t>(index), text);
        function_origins[index] = origin;
    } else if (index == static_cast<uint32_t>(functions.Count())) {
        functions.Append(text);
        function_origins.push_back(origin);
    }
}

bool OnScreenButton::Update()
{
    // Refused before anything changes, so a face built earlier stays as it is.
    if (cells <= 0 || columns <= 0 || rows <= 0)
        return false;
    const int32_t kept_columns = columns, kept_rows = rows, kept_cells = cells;
    columns = rows = cells = 0;

    texture = nullptr;
    texture = zeph_LoadTexture(image_file.c_str());
    const bool locked = texture && texture->Lock();
    zephTypes::DBitmap* bitmap = locked ? texture->GetData() : nullptr;
    // The image must be at least 4 by 4 pixels; 3 by 100 is refused like a file that did not load.
    if (!bitmap || bitmap->GetWidth() <= 3 || bitmap->GetHeight() <= 3) {
        // Columns, rows and cells stay 0: a later build needs them anew.
        // The old face goes out of sight with its zone, so that it neither
        // covers the scene nor takes its clicks.
        if (locked)
            texture->Unlock();
        texture = nullptr;
        SetVisible(false);
        return false;
    }
    // The colour of the first pixel in row 0 is the key. The mark stays on the texture object, so
    // a later build that gets the same object does not key it again. This has to happen before
    // Unlock, while the bitmap may be written.
    if (!texture->_GetPropertyByName(kKeyedProperty)) {
        KeyColorToAlpha(*bitmap, bitmap->GetRow(0)[0]);
        texture->SetAlphaMode(1);
        texture->SetProperty(kKeyedProperty, 1);
    }
    texture->Unlock();
    columns = kept_columns;
    rows = kept_rows;
    cells = kept_cells;

    DViewport* viewport = Viewport();
    // The viewport was given the old group, which must be taken out before face is overwritten, or
    // it would remain among the drawables.
    if (face && viewport)
        viewport->RemoveDrawable(face.get());
    face = new XoGroup("OSB_TreeRoot");
    visible ? face->Show() : face->Hide();
    if (viewport)
        viewport->AddDrawable(face.get(), kOverlayPass);
    BuildQuad();
    // No real viewport size equals -1, so the next Layout sets both position and scale of the new
    // group. While the button is hidden Layout returns early and the -1 waits for SetVisible.
    laid_out_width = laid_out_height = -1;
    Layout();
    return true;
}

void OnScreenButton::BuildQuad()
{
    face->DeleteChildren();
    // Cleared first, so that a texture that cannot be locked leaves 0 by 0 and no quad is made.
    image_width = image_height = 0;
    if (texture && texture->Lock()) {
        if (const zephTypes::DBitmap* bitmap = texture->GetData()) {
            image_width = bitmap->GetWidth();
            image_height = bitmap->GetHeight();
        }
        texture->Unlock();
    }
    if (image_width < 1 || image_height < 1)
        return;
    // One unit is one image pixel, with the origin at the lower left corner; fitting to the view
    // is left to the group's scale.
    const float w = static_cast<float>(image_width), h = static_cast<float>(image_height);
    auto* geometry = new XoGeometry("OSB_Quad", face.get());
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetVertexCount(4);
    Vector3* corner = data->GetVectors();
    corner[0] = Vector3(0.0f, 0.0f, 0.0f);
    corner[1] = Vector3(w, 0.0f, 0.0f);
    corner[2] = Vector3(w, h, 0.0f);
    corner[3] = Vector3(0.0f, h, 0.0f);
    float* uv = data->CreateTextureSet(0, 2);
    // The v coordinate runs against y: the lower corners get 1 and the upper ones 0, so the image
    // stands upright.
    const float coordinates[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    std::copy(coordinates, coordinates + 8, uv);
    data->CreateColors();
    data->SetColors(colour);
    data->SetGeomType(VD_GEOM_QUADS);
    geometry->Add(data);

    XoRenderState* state = geometry->CreateRenderState();
    auto* flags = new XoRenderFlagsProperty;
    flags->SetFlag(RF_SCREEN_2D);
    flags->SetFlag(RF_NO_BUFFER_OBJECT);
    state->Push(flags);
    auto* alpha = new XoAlphaProperty;
    alpha->Set_Standard();
    state->Push(alpha);
    auto* map = new XoTextureProperty;
    map->SetMap(0, texture.get());
    state->Push(map);
}

void OnScreenButton::Layout()
{
    DViewport* viewport = Viewport();
    if (!face || !visible || !viewport)
        return;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    viewport->GetDeviceRect(x0, y0, x1, y1);
    const int32_t w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0)
        return;
    // The stored size and anchor make repeated calls cheap: with neither changed, nothing is moved
    // or scaled.
    const bool resized = w != laid_out_width || h != laid_out_height;
    if (anchor != laid_out_anchor || resized) {
        const float right = static_cast<float>(x1 - image_width), top = static_cast<float>(y1 - image_height);
        switch (anchor) {
        case LeftTop: face->MoveTo(0.0f, top, 0.0f); break;
        case LeftBottom: face->MoveTo(0.0f, 0.0f, 0.0f); break;
        case RightTop: face->MoveTo(right, top, 0.0f); break;
        default: face->MoveTo(right, 0.0f, 0.0f); break;
        }
        laid_out_anchor = anchor;
    }
    if (!resized)
        return;
    laid_out_width = w;
    laid_out_height = h;
    // Neither factor falls below 1, so an image is shrunk but not enlarged, and the larger one
    // keeps its proportions. An image of 400 by 100 in a view of 200 by 300 gives fx 2, fy 1 and
    // scale 0.5.
    const float fx = w < image_width ? static_cast<float>(image_width) / w : 1.0f;
    const float fy = h < image_height ? static_cast<float>(image_height) / h : 1.0f;
    scale = 1.0f / std::max(fx, fy);
    face->ScaleTo(Vector3(scale, scale, 1.0f));
    if (pick_zone) {
        const Vector3& p = face->GetPosition();
        // Pixels become the range -1 to 1 of the view. At x 0 in a view 800 wide, an image 200
        // wide at scale 1 runs from -1 to 200 / 800 * 2 - 1 = -0.5.
        pick_zone->min_x = p.x / w * 2.0f - 1.0f;
        pick_zone->max_x = std::max(pick_zone->min_x, (image_width * scale + p.x) / w * 2.0f - 1.0f);
        pick_zone->min_y = p.y / h * 2.0f - 1.0f;
        pick_zone->max_y = std::max(pick_zone->min_y, (image_height * scale + p.y) / h * 2.0f - 1.0f);
    }
}

void OnScreenButton::SetVisible(bool on)
{
    // Hiding always works; showing needs a built button.
    if (on && !texture)
        return;
    // Set before Layout is called below, which does nothing for a hidden button.
    visible = on;
    if (face)
        on ? face->Show() : face->Hide();
    if (!on) {
        pick_zone = nullptr;
        scale = -1.0f;
        laid_out_width = laid_out_height = -1;
        return;
    }
    pick_zone = new Hx2DPickZone;
    pick_zone->entity = face.get();
    if (user)
        user->AddPickZone(pick_zone.get());
    // The zone is placed by the layout, which must run anew for it.
    laid_out_width = laid_out_height = -1;
    Layout();
}

bool OnScreenButton::HitTest(float mx, float my)
{
    DViewport* viewport = Viewport();
    if (!visible || !face || !viewport || !user)
        return false;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    viewport->GetDeviceRect(x0, y0, x1, y1);
    const float w = static_cast<float>(x1 - x0), h = static_cast<float>(y1 - y0);
    // The reverse of the zone's conversion: mx 0 in a view 800 wide is pixel 400.
    const float X = (mx + 1.0f) * w / 2.0f, Y = (my + 1.0f) * h / 2.0f;
    // Before the first layout scale is -1, which makes both sizes negative, so the range test
    // below cannot succeed.
    const int32_t bw = static_cast<int32_t>(image_width * scale), bh = static_cast<int32_t>(image_height * scale);
    const Vector3& p = face->GetPosition();
    if (!(p.x < X && X < p.x + bw && p.y < Y && Y < p.y + bh))
        return false;
    if (columns <= 0 || rows <= 0)
        return false;
    // A grid finer than the scaled image gives cells of 0 pixels; the test below keeps that from
    // becoming a division by zero.
    const int32_t cell_width = bw / columns, cell_height = bh / rows;
    if (cell_width < 1 || cell_height < 1)
        return false;
    // Pixels left over when the size is no multiple of the grid belong to
    // the last column or row.
    const int32_t column = std::min(static_cast<int32_t>((X - p.x) / cell_width), columns - 1);
    const int32_t row = std::min(static_cast<int32_t>((Y - p.y) / cell_height), rows - 1);
    // Rows are counted from the bottom here, functions from the top left. With 3 columns and 2
    // rows the lower left cell is 3 * (2 - 0 - 1) + 0 = 3 and the upper left one is 0.
    const int32_t index = columns * (rows - row - 1) + column;
    // A cell without a function still counts as hit.
    if (index < 0 || index >= functions.Count())
        return true;
    // Copies: a command may change this button's functions.
    const std::string text = functions[index];
    const HxOrigin origin = function_origins[static_cast<size_t>(index)];
    // The member is weak, so this strong reference keeps the user alive while its own commands
    // run.
    StrongPtr<HxUser> hold(user.get());
    size_t start = 0;
    while (true) {
        // "A;B" sends "A" and then "B"; a ";" at the end is followed by one empty command.
        const size_t end = text.find(';', start);
        const std::string command = Cut255(text.substr(start, end == std::string::npos ? end : end - start));
        user->OnText(command.c_str(), origin);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

} // namespace hxdemo
