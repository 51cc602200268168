/*
 * Turns toolkit textures into OpenGL texture objects, kept in a vector indexed by request id.
 * FindOrMake returns the stored entry while its change stamp matches; otherwise it drops the
 * entry, and CreateGLTexture locks the texture, chooses a format and sends the pixels through
 * Upload, which asks UploadSize for the size. Video textures are not judged by the stamp: their
 * newest frame is written into the existing GL texture. MakeRef ties a stored entry to its texture
 * until Drop breaks the tie. Only Drop makes the context current itself; creating and binding need
 * one already current.
 */
#include "plugins/opengl/TextureCache.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>

#include "core/render/XoAVTexture.h"
#include "core/render/XoAnimatedTexture.h"
#include "core/render/XoTexture.h"
#include "core/types/DBitmap.h"
#include "plugins/opengl/GLCaps.h"
#include "plugins/opengl/GLLog.h"
#include "plugins/opengl/RT_GL.h"
#include "plugins/opengl/XoDShowMediaPlayer.h"

using zephTypes::Color32;
using zephTypes::DBitmap;

RTGL_IMPLEMENT_CLASS(ngl_GeneralCache, XoAggregated, "OpenGL device cache", false)
RTGL_IMPLEMENT_CLASS(rtGL_TextureCacheClass, ngl_GeneralCache, "OpenGL texture cache", false)

namespace {

int32_t NextPowerOfTwo(int32_t v)
{
    int32_t p = 1;
    // The cap at 2^30 stops the shift before p would leave the signed 32-bit range. 300 gives 512,
    // 256 stays 256, and zero or a negative value gives 1.
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// A texture without filtering is enlarged or shrunk by taking the nearest
// texel: its texels stay sharp-edged, as the nearest filter then shows them.
std::unique_ptr<DBitmap> NearestCopy(const DBitmap& bitmap, int32_t width, int32_t height)
{
    auto copy = std::make_unique<DBitmap>();
    if (!copy->Create(width, height))
        return nullptr;
    copy->SetAlpha(bitmap.HasAlpha());
    copy->SetColour(bitmap.IsColour());
    for (int32_t y = 0; y < height; ++y) {
        // The product is taken in 64 bits so that it cannot overflow. Dividing rounds down, so 3
        // rows enlarged to 4 read rows 0, 0, 1 and 2.
        const Color32* in = bitmap.GetRow(static_cast<int32_t>(int64_t{y} * bitmap.GetHeight() / height));
        Color32* out = copy->GetRow(y);
        for (int32_t x = 0; x < width; ++x)
            out[x] = in[int64_t{x} * bitmap.GetWidth() / width];
    }
    return copy;
}

} // namespace

rtGL_TextureCacheClass::rtGL_TextureCacheClass(const rtgl::GLCaps& caps, const rtgl::GLLog& log)
    : caps_(caps), log_(log)
{
}

// The entries are dropped before the members are destroyed, so placeholder_ still holds its
// texture while Drop breaks the link to it.
rtGL_TextureCacheClass::~rtGL_TextureCacheClass() { RemoveAll(); }

void rtGL_TextureCacheClass::UploadSize(int32_t width, int32_t height, int32_t max_size, bool keep,
                                        int32_t& out_width, int32_t& out_height)
{
    const int32_t W = NextPowerOfTwo(width);
    const int32_t H = NextPowerOfTwo(height);
    const int32_t w2 = IsPowerOfTwo(width) ? width : W / 2;
    const int32_t h2 = IsPowerOfTwo(height) ? height : H / 2;
    out_width = W;
    out_height = H;
    if (!keep) {
        // Signed 32-bit, the quarter by an arithmetic shift.
        const int32_t lost = width * height - w2 * h2;
        const int32_t excess = (W * H - 1024 - w2 * h2) >> 2;
        // For 260 x 260 the smaller size loses 67600 - 65536 = 2064 texels and the limit is
        // (262144 - 1024 - 65536) >> 2 = 48896, so 256 x 256 is taken. For 300 x 200 the loss of
        // 27232 is above the limit of 24320, and 512 x 256 stays.
        if (lost < excess) {
            out_width = w2;
            out_height = h2;
        }
    }
    // The floor of 16 is applied last and so wins over max_size. An 8 x 8 bitmap comes out as 16 x
    // 16.
    out_width = std::max(16, std::min(out_width, max_size));
    out_height = std::max(16, std::min(out_height, max_size));
}

int32_t rtGL_TextureCacheClass::EntryMemory(const GLDEVTEXTURE& e)
{
    // bpp counts bits, hence the division by 8. At 24 bits, 256 x 256 gives 196608 bytes, 49152
    // when compressed, and 65372 when mip-mapped as well.
    int32_t bytes = static_cast<int32_t>(static_cast<int64_t>(e.bpp) * e.width * e.height / 8);
    if (e.compressed)
        bytes >>= 2;
    if (e.mipmapped)
        bytes = static_cast<int32_t>(static_cast<double>(bytes) * 1.33);
    return bytes;
}

int32_t rtGL_TextureCacheClass::GetEntryCount() const
{
    return static_cast<int32_t>(std::count_if(entries_.begin(), entries_.end(), [](auto& e) { return e != nullptr; }));
}

GLDEVTEXTURE* rtGL_TextureCacheClass::FindOrMake(XoTexture* texture, uint32_t target)
{
    // An animated texture draws with its current frame's device texture.
    if (auto* animated = zeph_cast<XoAnimatedTexture>(texture))
        texture = animated->GetCurrentFrameTexture();
    if (!texture)
        return nullptr;
    const int32_t slot = texture->RequestID();
    if (slot < 0)
        return nullptr;
    auto* video = zeph_cast<XoAVTexture>(texture);
    if (slot < static_cast<int32_t>(entries_.size())) {
        if (GLDEVTEXTURE* e = entries_[slot].get()) {
            // A video is judged by whether its frame still fits, and the check itself uploads a
            // new frame. An entry of another texture in the same slot, or one with an old stamp,
            // falls through to Drop and is made again.
            if (e->texture == texture && video && RefreshVideo(*e))
                return e;
            if (e->texture == texture && !video && e->stamp == texture->LastChange())
                return e;
            Drop(slot);
        }
    }
    if (video) {
        // Frames replace the pixels in place: no filtering surprises, no
        // mip-maps to rebuild, no alpha, clamped at the edges.
        video->SetFiltered(true);
        video->SetMipMaps(1);
        video->SetACG(0, video->GetColorQuality(), video->IsGrayscale());
        video->SetUVMode(1, video->GetVMode());
    }
    auto entry = std::make_unique<GLDEVTEXTURE>();
    entry->texture = texture;
    entry->target = target ? target : GL_TEXTURE_2D;
    if (!CreateGLTexture(*entry))
        return nullptr;
    if (video)
        RefreshVideo(*entry);
    // Loading may have stamped the texture: the stamp after the upload is
    // the one that later lookups compare.
    entry->stamp = texture->LastChange();
    MakeRef(texture);
    memory_ += EntryMemory(*entry);
    // Growing the vector moves only the unique_ptrs, so entry pointers handed out earlier stay
    // valid until their slot is dropped.
    if (slot >= static_cast<int32_t>(entries_.size()))
        entries_.resize(static_cast<size_t>(slot) + 1);
    entries_[slot] = std::move(entry);
    return entries_[slot].get();
}

int32_t rtGL_TextureCacheClass::InternalFormat(const XoTexture& t, const DBitmap& bitmap, bool& compressed) const
{
    const int32_t cq = t.GetColorQuality();
    const int32_t aq = t.GetAlphaQuality();
    const bool alpha = aq > 0;
    compressed = false;
    // A threshold below 0 turns the size rule off, leaving low quality as the only reason to
    // compress. With 256, a 512 x 128 bitmap fails the size rule because both sides must reach it.
    if (caps_.Has(rtgl::GLCaps::kTextureCompression) &&
        ((cq <= 3 && aq <= 3) ||
         (threshold_ >= 0 && bitmap.GetWidth() >= threshold_ && bitmap.GetHeight() >= threshold_))) {
        compressed = true;
        if (t.IsGrayscale())
            return alpha ? GL_COMPRESSED_LUMINANCE_ALPHA_ARB : GL_COMPRESSED_LUMINANCE_ARB;
        return alpha ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB;
    }
    if (t.IsGrayscale()) {
        if (cq <= 4)
            return alpha ? (aq < 3 ? GL_LUMINANCE6_ALPHA2 : GL_LUMINANCE4_ALPHA4) : GL_LUMINANCE4;
        if (cq <= 8)
            return alpha ? (aq < 5 ? GL_LUMINANCE12_ALPHA4 : GL_LUMINANCE8_ALPHA8) : GL_LUMINANCE8;
        return alpha ? GL_LUMINANCE_ALPHA : GL_LUMINANCE;
    }
    if (cq > 5)
        return alpha ? GL_RGBA : GL_RGB;
    return alpha ? GL_RGBA4 : GL_RGB16;
}

// Both failure returns come before glGenTextures, so a failed entry owns no GL name and can simply
// be discarded.
bool rtGL_TextureCacheClass::CreateGLTexture(GLDEVTEXTURE& e)
{
    XoTexture* texture = e.texture;
    if (!texture->Lock())
        return false;
    auto* cube = zeph_cast<XoCubeTexture>(texture);
    // A cube takes its format from its first face.
    XoTexture* format = cube ? cube->GetFace(0) : texture;
    DBitmap* bitmap = format ? format->GetData() : nullptr;
    if (!bitmap || !bitmap->HasPixels()) {
        texture->Unlock();
        return false;
    }
    e.bitmapWidth = bitmap->GetWidth();
    e.bitmapHeight = bitmap->GetHeight();
    // An estimate from the quality settings, used by EntryMemory, not the size of the format the
    // driver chose. Colour quality 8 with alpha quality 8 gives 3 * 8 + 8 = 32.
    e.bpp = static_cast<uint8_t>(format->IsGrayscale() ? format->GetAlphaQuality() + 8
                                                       : 3 * format->GetColorQuality() + format->GetAlphaQuality());
    // Textures with alpha are never mip-mapped.
    e.mipmapped = texture->GetMipMaps() != 1 && format->GetAlphaQuality() == 0;
    e.internalFormat = InternalFormat(*format, *bitmap, e.compressed);

    // Without cube map support a cube is uploaded as a plain 2D texture showing its first face.
    const uint32_t target = cube && caps_.Has(rtgl::GLCaps::kCubeMaps) ? caps_.targetCube : GL_TEXTURE_2D;
    e.target = target;
    SwitchTargets(target);
    GLuint name = 0;
    glGenTextures(1, &name);
    e.name = name;
    glBindTexture(target, name);

    const GLint wrap = texture->GetUMode() == 1 ? static_cast<GLint>(caps_.clampMode) : GL_REPEAT;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, texture->IsFiltered() ? GL_LINEAR : GL_NEAREST);
    // A texture with a single level needs a minifying filter that uses no mip-maps: GL's default
    // does use them and would leave the texture incomplete.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, e.mipmapped ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    if (caps_.Has(rtgl::GLCaps::kAnisotropy) && e.mipmapped)
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, caps_.maxAnisotropy);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    if (cube && target == caps_.targetCube && target != GL_TEXTURE_2D) {
        if (caps_.Has(rtgl::GLCaps::k3DTextures))
            glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap);
        // The toolkit's faces in the order the device's cube targets take them.
        static constexpr int kFaceTarget[6] = {2, 3, 1, 0, 5, 4}; // index into +X -X +Y -Y +Z -Z
        // Face 0 goes to cubeFaces[2], +Y, and face 3 to cubeFaces[0], +X. Faces without pixels
        // are skipped.
        for (int32_t face = 0; face < XoCubeTexture::kFaces; ++face) {
            XoTexture* t = cube->GetFace(face);
            const DBitmap* b = t ? t->GetData() : nullptr;
            if (b && b->HasPixels())
                Upload(e, caps_.cubeFaces[kFaceTarget[face]], *b, false);
        }
        e.target = caps_.targetCube;
    } else {
        // A video keeps the rounded-up size: its frames are written into a
        // corner of it.
        Upload(e, target, *bitmap, zeph_cast<XoAVTexture>(texture) != nullptr);
    }
    texture->Unlock();
    // A texture with a file can load its pixels again: keep only the GL copy.
    if (*texture->GetFilename())
        texture->Flush();
    return true;
}

void rtGL_TextureCacheClass::Upload(GLDEVTEXTURE& e, uint32_t target, const DBitmap& bitmap, bool keep_size)
{
    const int32_t w = bitmap.GetWidth();
    const int32_t h = bitmap.GetHeight();
    int32_t uw = 0, uh = 0;
    UploadSize(w, h, caps_.maxTextureSize, keep_size, uw, uh);

    std::unique_ptr<DBitmap> resized;
    const DBitmap* source = &bitmap;
    if (uw != w || uh != h) {
        if (e.mipmapped || target == caps_.targetRect) {
            // Uploaded as they are: mip-map building scales by itself.
            uw = w;
            uh = h;
        } else {
            resized = e.texture->IsFiltered() ? bitmap.Resample(uw, uh) : NearestCopy(bitmap, uw, uh);
            if (resized) {
                source = resized.get();
                e.resized = true;
            } else {
                // When the copy cannot be made, the bitmap goes up at its own size.
                uw = w;
                uh = h;
            }
        }
    }
    // GL takes a row length of 0 to mean rows as wide as the image, so the stride, counted in
    // pixels, is set only when it differs from the width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, source->GetStride() != source->GetWidth() ? source->GetStride() : 0);
    const void* pixels = source->GetPixels();
    if (e.mipmapped) {
        gluBuild2DMipmaps(target, e.internalFormat, uw, uh, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(target, 0, e.internalFormat, uw, uh, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        GLint got = 0;
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &got);
        if (got != e.internalFormat)
            log_.Debug("GL: tex internalformat: requested 0x%x, got 0x%x.", e.internalFormat, got);
    }
    // Back to the default, since RefreshVideo sends its frames without setting a row length.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    e.width = uw;
    e.height = uh;
    // RefreshVideo later changes width and height to the frame's size, so the allocated size is
    // kept apart to test frames against.
    e.allocWidth = uw;
    e.allocHeight = uh;
}

bool rtGL_TextureCacheClass::RefreshVideo(GLDEVTEXTURE& e)
{
    auto* video = static_cast<XoAVTexture*>(e.texture);
    auto* player = zeph_cast<XoDShowMediaPlayer>(video->GetAVPlayer());
    // Returning true keeps the GL texture as it is, here and below when the size is unknown or no
    // new frame has come.
    if (!player)
        return true;
    int32_t w = 0, h = 0;
    player->GetVideoSize(w, h);
    if (w <= 0 || h <= 0)
        return true;
    if (w > e.allocWidth || h > e.allocHeight)
        return false;
    e.width = w;
    e.height = h;
    const uint8_t* frame = player->GetNewFrame();
    if (!frame)
        return true;
    glBindTexture(e.target, e.name);
    // Rows of 3-byte pixels are read without padding. At a width of 322 a row is 966 bytes, and
    // GL's default alignment of 4 would step 968.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(e.target, 0, 0, 0, w, h, GL_BGR, GL_UNSIGNED_BYTE, frame);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    player->ReleaseFrame();
    return true;
}

void rtGL_TextureCacheClass::Drop(int32_t slot)
{
    // Moving the entry out first empties the slot, so a removal reached from the calls below would
    // find nothing to drop twice.
    std::unique_ptr<GLDEVTEXTURE> e = std::move(entries_[slot]);
    if (!e)
        return;
    memory_ -= EntryMemory(*e);
    BreakRef(e->texture);
    // Names are deleted in the current context, so when it cannot be made current only the
    // bookkeeping is undone.
    if (e->name && MakeCurrent()) {
        GLuint name = e->name;
        glDeleteTextures(1, &name);
    }
}

void rtGL_TextureCacheClass::Remove(XoTexture* texture)
{
    if (!texture)
        return;
    const int32_t slot = texture->GetID();
    if (slot >= 0 && slot < static_cast<int32_t>(entries_.size()) && entries_[slot] &&
        entries_[slot]->texture == texture)
        Drop(slot);
}

void rtGL_TextureCacheClass::RemoveAll()
{
    for (size_t i = 0; i < entries_.size(); ++i)
        Drop(static_cast<int32_t>(i));
    entries_.clear();
    memory_ = 0;
}

void rtGL_TextureCacheClass::OnDelete(XoAggregated* object)
{
    if (auto* texture = zeph_cast<XoTexture>(object))
        Remove(texture);
    XoAggregated::OnDelete(object);
}

GLDEVTEXTURE* rtGL_TextureCacheClass::Placeholder()
{
    if (!placeholder_) {
        auto bitmap = std::make_unique<DBitmap>();
        if (!bitmap->Create(8, 8))
            return nullptr;
        // Single-pixel squares, blue at the top left.
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                bitmap->SetPixel(x, y, ((x + y) & 1) == 0 ? Color32(0xFF0000FFu) : Color32(0xFFFFFFFFu));
        auto* texture = new XoTexture("rtgl's placeholder");
        placeholder_ = texture;
        texture->SetData(std::move(bitmap));
        // Crisp at any distance: no filtering, no mip-maps (and so no
        // anisotropic filtering).
        texture->SetFiltered(false);
        texture->SetMipMaps(1);
    }
    // Looked up like other textures, so it is uploaded again if its entry was dropped. The floor
    // in UploadSize makes it 16 x 16, and NearestCopy turns each pixel into a 2 x 2 block.
    return FindOrMake(placeholder_.get());
}

void rtGL_TextureCacheClass::SwitchTargets(uint32_t target)
{
    // The order is fixed-function GL's own precedence among enabled targets, highest first. Those
    // after `target` may stay enabled because they lose to it. A target that is not listed
    // disables all five.
    const uint32_t list[5] = {caps_.targetCube, caps_.target3D, caps_.targetRect, caps_.target2D, caps_.target1D};
    for (uint32_t t : list) {
        if (t == target) {
            glEnable(t);
            return;
        }
        glDisable(t);
    }
}

void rtGL_TextureCacheClass::Bind(const GLDEVTEXTURE* entry)
{
    if (!entry)
        return;
    SwitchTargets(entry->target);
    glBindTexture(entry->target, entry->name);
}
