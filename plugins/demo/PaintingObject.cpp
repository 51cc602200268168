/*
 * Builds a painting from stored settings as one entity with up to five parts: picture, border, and
 * the front, back and sides of the frame. Text commands and layout XML fill the settings, and
 * Update discards the old entity and builds a new one from them. Colours, textures, position,
 * rotation and visibility are also applied to the existing entity at once, through the render
 * states kept for each part, while sizes and properties wait for the next Update. WriteXml saves
 * the settings in the units the commands use, and ReadXml takes them back and finishes with
 * Update.
 */
#include "plugins/demo/PaintingObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoGroup.h"
#include "core/types/DBitmap.h"
#include "plugins/demo/ArgScan.h"
#include "plugins/demo/PictureUpload.h"

namespace hxdemo {

using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

// Layout files and pages rely on this factor rather than pi.
constexpr float kRadiansPerDegree = 3.14f / 180.0f;

// One vertex with its texture coordinates. Four in a row make a quad, so lists given to MakeQuads
// need a length divisible by four.
struct Corner {
    float x, y, z;
    float u, v;
};

// A quad list with one normal for every vertex and one two-float texture
// set.
StrongPtr<XoVertexData> MakeQuads(std::initializer_list<Corner> corners, const Vector3& normal)
{
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetVertexCount(static_cast<int32_t>(corners.size()));
    Vector3* at = data->GetVectors();
    Vector3* normals = data->CreateNormals();
    float* uv = data->CreateTextureSet(0, 2);
    for (const Corner& c : corners) {
        *at++ = Vector3(c.x, c.y, c.z);
        *normals++ = normal;
        *uv++ = c.u;
        *uv++ = c.v;
    }
    data->SetGeomType(VD_GEOM_QUADS);
    return data;
}

XoMaterialProperty* NewMaterial(const DColor& colour, const DColor& specular)
{
    auto* material = new XoMaterialProperty;
    material->SetColor(colour);
    material->SetSpecular(specular);
    return material;
}

// Null both for a part that was not built and for one without a texture, so callers need only one
// test.
XoTextureProperty* TextureOf(XoRenderState* state)
{
    return state ? static_cast<XoTextureProperty*>(state->FindRenderProperty(&XoTextureProperty::_CD)) : nullptr;
}

std::string Printf(const char* format, auto... values)
{
    // Results longer than 255 characters are cut, so this suits formatted numbers, not file names;
    // the dialog's reply appends its name separately.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

} // namespace

DColor NextColour(std::string& argument)
{
    // Each call takes a number off the front of the argument. Separate statements fix the order;
    // as arguments of one call the three could be read in any order. A channel of 128 becomes
    // about 0.502.
    const float r = NextNumber(argument);
    const float g = NextNumber(argument);
    const float b = NextNumber(argument);
    return DColor(r / 255.0f, g / 255.0f, b / 255.0f);
}

// Runs one command and returns the reply, which is empty where a command has none. The space at
// the end of a prefix is part of the match: it keeps "CHANGEPAINT " from taking "CHANGEPAINTSIZE "
// and "CHANGEFRAME " from taking "CHANGEFRAMECOLOR ".
std::string PaintingObject::Execute(std::string text)
{
    if (TakePrefix(text, "UPDATE")) {
        Update();
    } else if (TakePrefix(text, "CHANGEBKSIZE ")) {
        // Only stored; the geometry follows with the next "UPDATE". The sizes of frame and picture
        // work the same way.
        background_width = NextNumber(text);
    } else if (TakePrefix(text, "CHANGEBKCOLOR ")) {
        background_colour = NextColour(text);
        ApplyColour(kBackground, background_colour);
    } else if (TakePrefix(text, "CHANGEFRAME ")) {
        // Image and colour exclude each other: an image resets the colour to white, and a colour
        // puts kEmptyFrame in place of the image. WriteXml relies on this to decide which of the
        // two to save.
        frame_file = Cut255(text);
        frame_colour = DColor(1.0f, 1.0f, 1.0f);
        RetextureFrame();
    } else if (TakePrefix(text, "CHANGEFRAMECOLOR ")) {
        frame_colour = NextColour(text);
        frame_file = kEmptyFrame;
        RetextureFrame();
    } else if (TakePrefix(text, "CHANGEFRAMESIZE ")) {
        frame_width = NextNumber(text);
        frame_depth = NextNumber(text);
    } else if (TakePrefix(text, "CHANGEFRAMECOLORBACK ")) {
        back_colour = NextColour(text);
        ApplyColour(kFrameBack, back_colour);
    } else if (TakePrefix(text, "CHANGEFRAMECOLORSIDE ")) {
        side_colour = NextColour(text);
        ApplyColour(kFrameSides, side_colour);
    } else if (TakePrefix(text, "CHANGEFRAMEUV ")) {
        SetFrameRepeat(NextNumber(text));
    } else if (TakePrefix(text, "CHANGEPAINT ")) {
        // Checked before picture_file is assigned, so a refused picture leaves the old one in
        // place. The reply carries the pixel sizes as they were last read.
        if (!CheckPicture(text))
            return Printf("PAINTSIZE ERROR %d %d", pixel_width, pixel_height);
        picture_file = Cut255(text);
        RetexturePicture();
        return Printf("PAINT %d %d", pixel_width, pixel_height);
    } else if (TakePrefix(text, "CHANGEPAINTDIALOG")) {
        // A cancelled dialog changes nothing and gives an empty reply.
        const std::optional<std::string> chosen = SelectPictureFile();
        if (!chosen)
            return {};
        if (!CheckPicture(*chosen))
            return Printf("PAINTSIZE ERROR %d %d", pixel_width, pixel_height);
        picture_file = Cut255(*chosen);
        RetexturePicture();
        return Printf("PAINT %d %d ", pixel_width, pixel_height) + UrlEncode(*chosen);
    } else if (TakePrefix(text, "CHANGEPAINTSIZE ")) {
        picture_width = NextNumber(text);
        picture_height = NextNumber(text);
    } else if (TakePrefix(text, "CHANGEPAINTMAXSIZE ")) {
        // Applies to pictures chosen from now on; the current one is not checked again.
        max_size = static_cast<int32_t>(NextInteger(text));
    } else if (TakePrefix(text, "CHANGEPROPERTIES ")) {
        properties = Cut255(text);
    } else if (TakePrefix(text, "MOVETO ")) {
        MoveTo(text);
    } else if (TakePrefix(text, "ROTATETO ")) {
        RotateTo(text);
    } else if (TakePrefix(text, "SHOW")) {
        // Remembered as well as applied, because Update creates a new entity and hides it again if
        // this is false.
        visible = true;
        if (entity_)
            entity_->Show();
    } else if (TakePrefix(text, "HIDE")) {
        visible = false;
        if (entity_)
            entity_->Hide();
    } else if (TakePrefix(text, "UPLOAD ")) {
        if (text.empty())
            return {};
        // Sends the file of the current picture. Results above 0 mean success; 0 and negative
        // numbers go into the error reply.
        const int32_t result = PostFile(UploadRequest::FromApplication(text, picture_file));
        return result > 0 ? std::string("PAINT UPLOAD OK") : Printf("PAINT UPLOAD ERROR %d", result);
    }
    return {};
}

void PaintingObject::MoveTo(std::string& argument)
{
    const float a = NextNumber(argument);
    const float b = NextNumber(argument);
    const float c = NextNumber(argument);
    // Pages give x, depth, height; the scene's up axis is y.
    position = Vector3(a, c, b);
    // Without an entity the position is only kept, and Update applies it. An argument of 1, 2, 3
    // is stored as x 1, y 3, z 2.
    if (entity_) {
        entity_->MoveTo(position);
        UpdateGroupVolume();
    }
}

void PaintingObject::RotateTo(std::string& argument)
{
    // The command gives elevation, twist and azimuth, whereas SetEuler takes azimuth first. 90
    // degrees become 1.57.
    elevation = NextNumber(argument) * kRadiansPerDegree;
    twist = NextNumber(argument) * kRadiansPerDegree;
    azimuth = NextNumber(argument) * kRadiansPerDegree;
    if (entity_) {
        entity_->SetEuler(azimuth, elevation, twist);
        UpdateGroupVolume();
    }
}

bool PaintingObject::SetFrameRepeat(float length)
{
    // The frame front's coordinates divide by the length (see Update).
    const float outer = 2 * background_width + 2 * frame_width;
    // How often the texture repeats along the outer edge. A picture 1 wide with a border of 0.1
    // and a frame of 0.05 measures 1.3 outside, so a length of 0.5 gives 2.6 repeats.
    const float lu = (picture_width + outer) / length, lv = (picture_height + outer) / length;
    const float t = frame_width / length;
    // A length of 0, or one so small that a quotient overflows, would put infinite or undefined
    // texture coordinates into the frame. Such a value is refused and the old one kept.
    if (!std::isfinite(length) || !std::isfinite(lu) || !std::isfinite(lv) || !std::isfinite(t)) {
        zeph_Debug("PAINTING %s: frame texture repeat %g refused", name.c_str(), static_cast<double>(length));
        return false;
    }
    frame_repeat = length;
    return true;
}

void PaintingObject::UpdateGroupVolume() const
{
    // Called after the entity is placed or turned, so that the group's bounds take in its new
    // extent.
    if (group_)
        group_->UpdateBoundingVolume(0);
}

void PaintingObject::ApplyColour(Part part, const DColor& colour) const
{
    // Recolours a part without rebuilding it. A part that is not built, or has no material, is
    // left alone; the callers have already stored the colour, so the next Update uses it.
    XoRenderState* state = states_[part].get();
    if (auto* material =
            state ? static_cast<XoMaterialProperty*>(state->FindRenderProperty(&XoMaterialProperty::_CD)) : nullptr)
        material->SetColor(colour);
}

bool PaintingObject::ReadPicture(const std::string& file)
{
    StrongPtr<XoTexture> texture = zeph_LoadTexture(file.c_str());
    // When the file does not load or lock, the pixel sizes keep the values of the last picture
    // read.
    if (!texture || !texture->Lock())
        return false;
    const zephTypes::DBitmap* bitmap = texture->GetData();
    // A texture that locks but has no bitmap counts as read, with size 0 by 0; ReadXml tests the
    // sizes for this case.
    pixel_width = bitmap ? bitmap->GetWidth() : 0;
    pixel_height = bitmap ? bitmap->GetHeight() : 0;
    texture->Unlock();
    return true;
}

bool PaintingObject::CheckPicture(const std::string& file)
{
    // The order matters: the sizes belong to this file only once ReadPicture has succeeded. The
    // limit itself is allowed, so with max_size 1024 a width of 1024 passes and 1025 does not.
    return ReadPicture(file) && pixel_width <= max_size && pixel_height <= max_size;
}

void PaintingObject::RetexturePicture()
{
    XoTextureProperty* property = TextureOf(states_[kPicture].get());
    if (!property)
        return;
    // A file that does not load leaves the shown picture as it is, and a picture part without a
    // texture does not get one here.
    XoTexture* texture = zeph_LoadTexture(picture_file.c_str());
    if (texture && property->GetMap(0))
        property->SetMap(0, texture);
}

void PaintingObject::RetextureFrame()
{
    // Without a built frame only the stored file and colour count, and Update uses them later.
    XoRenderState* state = states_[kFrameFront].get();
    if (!state)
        return;
    if (frame_file.empty())
        frame_file = kEmptyFrame;
    // A frame built without a texture gets one now.
    XoTextureProperty* property = TextureOf(state);
    // Owns a newly made property until the render state has been given it; the plain pointer used
    // below would not keep it alive.
    StrongPtr<XoTextureProperty> made = property ? nullptr : new XoTextureProperty;
    if (!property)
        property = made.get();
    // If the file does not load, a map set earlier stays.
    if (XoTexture* texture = zeph_LoadTexture(frame_file.c_str()))
        property->SetMap(0, texture);
    state->SetRenderProperty(property);
    ApplyColour(kFrameFront, frame_colour);
}

void PaintingObject::Update()
{
    // The old entity is taken out of the scene before its reference is dropped, so that a rebuild
    // does not leave two paintings.
    if (entity_) {
        entity_->RemoveFromWorld(0);
        entity_ = nullptr;
    }
    entity_ = new XoMultiMtlGeometry;
    // Sizes of zero, near zero or below become 1. The member itself is changed, so WriteXml saves
    // the corrected value.
    if (picture_width < 0.0001f)
        picture_width = 1.0f;
    if (picture_height < 0.0001f)
        picture_height = 1.0f;
    const float W = picture_width, H = picture_height, B = background_width, F = frame_width, D = frame_depth;
    // Three nested rectangles around the origin: the picture in small letters, the border's outer
    // edge in X and Y, the frame's in P and Q. With W 2, B 0.1 and F 0.05 the right edges are x1 =
    // 1, X1 = 1.1 and P1 = 1.15.
    const float x0 = -W / 2, x1 = W / 2, y0 = -H / 2, y1 = H / 2;
    const float X0 = x0 - B, X1 = x1 + B, Y0 = y0 - B, Y1 = y1 + B;
    const float P0 = X0 - F, P1 = X1 + F, Q0 = Y0 - F, Q1 = Y1 + F;
    // The painting faces negative z. The picture and border lie at z 0 and the frame's front at
    // -D, so the frame stands out before them by its depth.
    const Vector3 front(0.0f, 0.0f, -1.0f);

    states_[kPicture] = new XoRenderState;
    auto* picture_map = new XoTextureProperty;
    data_[kPicture] =
        MakeQuads({{x1, y1, 0, 1, 0}, {x0, y1, 0, 0, 0}, {x0, y0, 0, 0, 1}, {x1, y0, 0, 1, 1}}, front);
    picture_map->SetMap(0, zeph_LoadTexture(picture_file.c_str()));
    states_[kPicture]->SetRenderProperty(picture_map);
    entity_->Add(data_[kPicture].get(), states_[kPicture].get());

    if (background_width > 0.001f) {
        // Four quads in the order left, bottom, right, top. Each is cut slantwise from the inner
        // to the outer corner, so neighbours meet along the diagonal and do not overlap.
        data_[kBackground] = MakeQuads({{x0, y1, 0, 0, 0}, {X0, Y1, 0, 1, 0}, {X0, Y0, 0, 1, 1}, {x0, y0, 0, 0, 1},
                                        {x1, y0, 0, 0, 0}, {x0, y0, 0, 1, 0}, {X0, Y0, 0, 1, 1}, {X1, Y0, 0, 0, 1},
                                        {X1, Y1, 0, 0, 0}, {x1, y1, 0, 1, 0}, {x1, y0, 0, 1, 1}, {X1, Y0, 0, 0, 1},
                                        {X1, Y1, 0, 0, 0}, {X0, Y1, 0, 1, 0}, {x0, y1, 0, 1, 1}, {x1, y1, 0, 0, 1}},
                                       front);
        states_[kBackground] = new XoRenderState;
        // With 255, 250, 245 the channels are 1.0, 0.98 and 0.96, all above 0.95, and no material
        // is set. One channel of 240 is about 0.941 and brings one in.
        const DColor& c = background_colour;
        // A near-white border shows without a material.
        if (c.r <= 0.95f || c.g <= 0.95f || c.b <= 0.95f)
            states_[kBackground]->SetRenderProperty(NewMaterial(c, DColor(0.0f, 0.0f, 0.0f)));
        entity_->Add(data_[kBackground].get(), states_[kBackground].get());
    }

    // Both measures are needed: a frame without width or without depth gets no front, back or
    // sides.
    if (frame_width > 0.001f && frame_depth > 0.001f) {
        const float U = frame_repeat;
        // Texture coordinates along the frame: Lu and Lv are the outer lengths in repeats and T is
        // the inset of the inner corners. With an outer width of 1.3, F 0.05 and U 0.5, Lu is 2.6
        // and T is 0.1, so the inner edge runs from 0.1 to 2.5. That matches its real length, and
        // the pattern is not slanted at the corners.
        const float Lu = (W + 2 * B + 2 * F) / U, Lv = (H + 2 * B + 2 * F) / U, T = std::max(F / U, 0.0f);
        const float z = -D;
        // Left, bottom, right and top strips, joined diagonally like the border's. The first
        // coordinate follows the strip, the second goes from 0 at the inner edge to 1 at the
        // outer.
        data_[kFrameFront] =
            MakeQuads({{X0, Y1, z, Lv - T, 0}, {P0, Q1, z, Lv, 1}, {P0, Q0, z, 0, 1}, {X0, Y0, z, T, 0},
                       {X1, Y0, z, Lu - T, 0}, {X0, Y0, z, T, 0}, {P0, Q0, z, 0, 1}, {P1, Q0, z, Lu, 1},
                       {P1, Q1, z, Lv, 1}, {X1, Y1, z, Lv - T, 0}, {X1, Y0, z, T, 0}, {P1, Q0, z, 0, 1},
                       {P1, Q1, z, Lu, 1}, {P0, Q1, z, 0, 1}, {X0, Y1, z, T, 0}, {X1, Y1, z, Lu - T, 0}},
                      front);
        states_[kFrameFront] = new XoRenderState;
        // A frame without a file still gets its render state, which RetextureFrame needs to add a
        // texture later.
        if (!frame_file.empty()) {
            auto* frame_map = new XoTextureProperty;
            frame_map->SetMap(0, zeph_LoadTexture(frame_file.c_str()));
            states_[kFrameFront]->SetRenderProperty(frame_map);
        }
        const DColor white(1.0f, 1.0f, 1.0f);
        // Set for white too, unlike the border's, so that ApplyColour finds a material on a built
        // frame whatever its colour.
        states_[kFrameFront]->SetRenderProperty(NewMaterial(frame_colour, white));
        entity_->Add(data_[kFrameFront].get(), states_[kFrameFront].get());

        // One quad over the whole outer rectangle at z 0. Its corners run the opposite way round
        // to the picture's, which turns it to the other side.
        data_[kFrameBack] =
            MakeQuads({{P1, Q1, 0, 0, 0}, {P1, Q0, 0, 1, 0}, {P0, Q0, 0, 1, 1}, {P0, Q1, 0, 0, 1}}, front);
        states_[kFrameBack] = new XoRenderState;
        states_[kFrameBack]->SetRenderProperty(NewMaterial(back_colour, white));
        entity_->Add(data_[kFrameBack].get(), states_[kFrameBack].get());

        // Eight walls joining z 0 to the frame's front at -D: four along the outer edge and four
        // along the border's edge, where the frame's opening is.
        data_[kFrameSides] = MakeQuads(
            {// outer left, right, bottom, top
             {P0, Q1, 0, 0, 0}, {P0, Q0, 0, 1, 0}, {P0, Q0, z, 1, 1}, {P0, Q1, z, 0, 1},
             {P1, Q1, 0, 0, 0}, {P1, Q1, z, 1, 0}, {P1, Q0, z, 1, 1}, {P1, Q0, 0, 0, 1},
             {P1, Q0, z, 0, 0}, {P0, Q0, z, 1, 0}, {P0, Q0, 0, 1, 1}, {P1, Q0, 0, 0, 1},
             {P0, Q1, z, 0, 0}, {P1, Q1, z, 1, 0}, {P1, Q1, 0, 1, 1}, {P0, Q1, 0, 0, 1},
             // inner left, right, bottom, top
             {X0, Y1, 0, 0, 0}, {X0, Y1, z, 1, 0}, {X0, Y0, z, 1, 1}, {X0, Y0, 0, 0, 1},
             {X1, Y1, 0, 0, 0}, {X1, Y0, 0, 1, 0}, {X1, Y0, z, 1, 1}, {X1, Y1, z, 0, 1},
             {X1, Y0, z, 0, 0}, {X1, Y0, 0, 1, 0}, {X0, Y0, 0, 1, 1}, {X0, Y0, z, 0, 1},
             {X0, Y1, z, 0, 0}, {X0, Y1, 0, 1, 0}, {X1, Y1, 0, 1, 1}, {X1, Y1, z, 0, 1}},
            Vector3(0.0f, 0.0f, 1.0f));
        states_[kFrameSides] = new XoRenderState;
        states_[kFrameSides]->SetRenderProperty(NewMaterial(side_colour, white));
        entity_->Add(data_[kFrameSides].get(), states_[kFrameSides].get());
    }

    entity_->SetName(name.c_str());
    entity_->SetParent(group_);
    entity_->SetProperty(("HxDBRecord=" + name).c_str(), nullptr);
    entity_->SetProperty("HxTrigger select", nullptr);
    // Sets one property for each piece between ";" signs, with the text as its name and no value.
    // "a;b;" gives two: after the last ";" start equals the length and the loop ends.
    size_t start = 0;
    while (start < properties.size()) {
        const size_t end = properties.find(';', start);
        const std::string piece = properties.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty piece between two ";" is set as well, as the list gives it.
        if (end != std::string::npos || !piece.empty())
            entity_->SetProperty(piece.c_str(), nullptr);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Position and angles may have been set before there was an entity, so they are applied at
    // each build. The group's bounds are updated after that, when the extent is final.
    entity_->MoveTo(position);
    entity_->SetEuler(azimuth, elevation, twist);
    UpdateGroupVolume();
    if (!visible)
        entity_->Hide();
}

XmlDom::Node PaintingObject::WriteXml(XmlDom& dom) const
{
    XmlDom::Node object = dom.CreateElement("Object");
    XmlDom::SetAttribute(object, "Name", name.c_str());
    auto text = [&](const char* element, const std::string& value) {
        XmlDom::SetText(object.append_child(element), value.c_str());
    };
    auto attribute = [&](const char* element, const char* key, const std::string& value) {
        XmlDom::SetAttribute(object.append_child(element), key, value.c_str());
    };
    auto rgb = [](const DColor& c) {
        // Rounding to whole numbers undoes the division by 255, so a channel read as 128 is
        // written as 128 again.
        return Printf("%.0f,%.0f,%.0f", static_cast<double>(c.r * 255.0f), static_cast<double>(c.g * 255.0f),
                      static_cast<double>(c.b * 255.0f));
    };
    // The factor is 1 / 3.14, the inverse of kRadiansPerDegree. With pi instead, an angle entered
    // as 180 would be saved as 179.9 and drift with each load and save.
    auto degrees = [](float radians) { return static_cast<double>(radians) * 180.0 * 0.3184713375796178; };
    text("Type", "Painting");
    text("Bksize", Printf("%.3f", static_cast<double>(background_width)));
    attribute("Bkcolor", "RGB", rgb(background_colour));
    // Either the image or the colour is written, not both; ReadXml takes a missing "Framecolor" as
    // white.
    if (frame_file != kEmptyFrame)
        text("Frame", frame_file);
    else
        attribute("Framecolor", "RGB", rgb(frame_colour));
    attribute("Framecolorback", "RGB", rgb(back_colour));
    attribute("Framecolorside", "RGB", rgb(side_colour));
    text("Frameuv", Printf("%.3f", static_cast<double>(frame_repeat)));
    attribute("Framesize", "WD",
              Printf("%.3f,%.3f", static_cast<double>(frame_width), static_cast<double>(frame_depth)));
    text("Paint", picture_file);
    attribute("Paintsize", "WH",
              Printf("%.3f,%.3f", static_cast<double>(picture_width), static_cast<double>(picture_height)));
    if (!properties.empty())
        text("Prop", properties);
    // Written as x, z, y, which is the order "MOVETO " takes: a stored position of x 1, y 3, z 2
    // becomes "1.000,2.000,3.000".
    attribute("Position", "XYZ",
              Printf("%.3f,%.3f,%.3f", static_cast<double>(position.x), static_cast<double>(position.z),
                     static_cast<double>(position.y)));
    attribute("Rotation", "DIR", Printf("%.1f,%.1f,%.1f", degrees(elevation), degrees(twist), degrees(azimuth)));
    text("Visible", visible ? "1" : "0");
    return object;
}

} // namespace hxdemo

namespace hxdemo {

namespace {

// The numbers of a comma-separated attribute such as "RGB" or "XYZ": how
// many could be read, at most `count`.
int32_t ScanNumbers(const std::string& text, float* values, int32_t count)
{
    if (text.empty())
        return 0;
    // "1,2" read with a count of 3 returns 2 and leaves the third value unset, so callers may use
    // only the first n values. A count other than 3 is read as 2, and the negative result of
    // sscanf at the end of the text becomes 0.
    const int read = count == 3 ? std::sscanf(text.c_str(), "%f,%f,%f", &values[0], &values[1], &values[2])
                                : std::sscanf(text.c_str(), "%f,%f", &values[0], &values[1]);
    return read > 0 ? read : 0;
}

// A colour attribute divided by 255; channels that could not be read keep
// their value.
void ReadColour(XmlDom::Node object, const char* element, DColor& colour)
{
    float v[3];
    const int32_t n = ScanNumbers(XmlDom::AttributeText(XmlDom::FindChild(object, element), "RGB"), v, 3);
    float* channels[3] = {&colour.r, &colour.g, &colour.b};
    for (int32_t i = 0; i < n; ++i)
        *channels[i] = v[i] / 255.0f;
}

float TextNumber(const std::string& text)
{
    // NextNumber changes the string it reads from, so it works on a copy.
    std::string argument = text;
    return NextNumber(argument);
}

} // namespace

// Loads a saved painting into this object. An element that is missing or empty mostly leaves its
// setting alone; the exceptions are the frame's image and colour and the picture, which go back to
// their defaults. Name and type are not read here.
void PaintingObject::ReadXml(XmlDom::Node object)
{
    if (const std::string size = XmlDom::ChildText(object, "Bksize"); !size.empty())
        background_width = TextNumber(size);
    ReadColour(object, "Bkcolor", background_colour);
    // Starts from a frame without an image; a "Frame" element then names one.
    frame_file = kEmptyFrame;
    const std::string frame = Cut255(XmlDom::ChildText(object, "Frame"));
    if (!frame.empty()) {
        frame_file = frame;
        frame_colour = DColor(1.0f, 1.0f, 1.0f);
    }
    if (XmlDom::AttributeText(XmlDom::FindChild(object, "Framecolor"), "RGB").empty())
        frame_colour = DColor(1.0f, 1.0f, 1.0f);
    else
        ReadColour(object, "Framecolor", frame_colour);
    ReadColour(object, "Framecolorback", back_colour);
    ReadColour(object, "Framecolorside", side_colour);
    if (const std::string uv = XmlDom::ChildText(object, "Frameuv"); !uv.empty())
        SetFrameRepeat(TextNumber(uv));
    float v[3];
    // A partial "WD" changes only what it gives: "0.05" sets the width and keeps the depth.
    int32_t n = ScanNumbers(XmlDom::AttributeText(XmlDom::FindChild(object, "Framesize"), "WD"), v, 2);
    if (n > 0)
        frame_width = v[0];
    if (n > 1)
        frame_depth = v[1];
    // A named image must read as one, as for "CHANGEPAINT ", else the
    // picture keeps its file: a layout names no other kind of file.
    const std::string paint = Cut255(XmlDom::ChildText(object, "Paint"));
    if (paint.empty() || paint == kDefaultPicture)
        picture_file = kDefaultPicture;
    else if (ReadPicture(paint) && pixel_width > 0 && pixel_height > 0)
        picture_file = paint;
    else
        zeph_Debug("PAINTING %s: the layout's picture %s is no image, kept %s", name.c_str(), paint.c_str(),
                   picture_file.c_str());
    n = ScanNumbers(XmlDom::AttributeText(XmlDom::FindChild(object, "Paintsize"), "WH"), v, 2);
    if (n > 0)
        picture_width = v[0];
    if (n > 1)
        picture_height = v[1];
    if (const std::string prop = Cut255(XmlDom::ChildText(object, "Prop")); !prop.empty())
        properties = prop;
    // Position x, depth, height; angles elevation, twist, azimuth, as the
    // "MOVETO " and "ROTATETO " commands give them.
    n = ScanNumbers(XmlDom::AttributeText(XmlDom::FindChild(object, "Position"), "XYZ"), v, 3);
    // The pointers put the second number into z and the third into y, as MoveTo does; numbers that
    // are absent keep their axis.
    float* axes[3] = {&position.x, &position.z, &position.y};
    for (int32_t i = 0; i < n; ++i)
        *axes[i] = v[i];
    n = ScanNumbers(XmlDom::AttributeText(XmlDom::FindChild(object, "Rotation"), "DIR"), v, 3);
    // The same order as WriteXml writes, and the same 3.14 as the commands, so angles come back
    // unchanged but for rounding.
    float* angles[3] = {&elevation, &twist, &azimuth};
    for (int32_t i = 0; i < n; ++i)
        *angles[i] = v[i] / 180.0f * 3.14f;
    // Only the first character counts: "0" hides, other text shows, and a missing element keeps
    // the state.
    if (const std::string shown = XmlDom::ChildText(object, "Visible"); !shown.empty())
        visible = shown.front() != '0';
    // Comes last because the steps above only store settings; this call turns them into the
    // entity.
    Update();
}

} // namespace hxdemo
