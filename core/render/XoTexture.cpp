/*
 * Keeps the pixels of a texture, which come either from a bitmap handed over or, on demand, from a
 * named file, and builds cube textures out of other textures. Load only notes a name; the reading
 * happens in DoCache, and load_state_ tells it whether to load, to use given pixels or to give up
 * after a failure. While a lock is held, a texture's pixels can be neither replaced, removed nor
 * detached. The stored form is a set of chunks chosen by flag bits, and what WriteBitmapChunk
 * writes must match value for value what ReadData reads. Reading an info chunk can also make a
 * texture step aside for another of the same name.
 */
#include "core/render/XoTexture.h"

#include <strings.h>

#include <algorithm>
#include <string>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephResources.h"
#include "core/stream/XoStream.h"

using zephTypes::Color32;
using zephTypes::DBitmap;

ZEPH_IMPLEMENT_CLASS(XoTexture, XoCached, "Texture", "zeph")
ZEPH_IMPLEMENT_CLASS(XoCubeTexture, XoTexture, "Cube texture", "")

constinit zephTypes::IDBroker XoTexture::texture_ids;

namespace {

ServicePtr<XoTextureManager> g_textures{zeph::kCoreCache};

// Info flags word.
constexpr int32_t kFiltered = 0x4;
// Bits 0 and 1 of the same word carry u_mode_ and v_mode_ in a kInfo1Chunk, so a further flag must
// not use them.
constexpr int32_t kGrayscale = 0x8;

// The largest thumbnail side.
constexpr int32_t kThumbnail = 8;

// Pixel bytes a data chunk may claim when its chunk has no size to check
// them against (written through a stream that could not seek).
constexpr int64_t kMaxUnsizedPixelBytes = int64_t{256} << 20;

// The order is width, height, row length, fill colour, three flags, then the pixels; ReadData
// depends on it. A null or empty bitmap becomes two zeros, which ReadData takes as "no pixels".
bool WriteBitmapChunk(XoStream* stream, uint32_t id, const char* description, const DBitmap* bitmap)
{
    if (!stream->StartChunk(id, description))
        return false;
    bool ok = true;
    // The write has already run when its answer is combined, so a failure is remembered but does
    // not skip the later writes.
    const auto step = [&ok](bool done) { ok = done && ok; };
    if (bitmap && bitmap->HasPixels()) {
        const int32_t stride = bitmap->GetStride();
        step(stream->WriteInt(bitmap->GetWidth()));
        step(stream->WriteInt(bitmap->GetHeight()));
        step(stream->WriteInt(stride));
        step(stream->WriteInt(static_cast<int32_t>(static_cast<uint32_t>(bitmap->GetFillColour()))));
        step(stream->WriteInt(bitmap->GetKeepStride() ? 1 : 0));
        step(stream->WriteInt(bitmap->IsColour() ? 1 : 0));
        step(stream->WriteInt(bitmap->HasAlpha() ? 1 : 0));
        // Rows one after another, each row length x 4 bytes.
        const auto* bytes = reinterpret_cast<const unsigned char*>(bitmap->GetPixels());
        // Counted in 64 bits: rows of 32768 pixels and a height of 32768 make 4 GiB, too much for
        // an int32_t.
        int64_t left = int64_t{stride} * bitmap->GetHeight() * 4;
        while (left > 0) {
            // The block size is passed as an int32_t, so large images go out in pieces of at most
            // 1 GiB; 2.5 GiB takes three.
            const int32_t piece = static_cast<int32_t>(std::min<int64_t>(left, 1 << 30));
            step(stream->WriteBlock(bytes, piece));
            bytes += piece;
            left -= piece;
        }
    } else {
        step(stream->WriteInt(0));
        step(stream->WriteInt(0));
    }
    step(stream->EndChunk());
    return ok;
}

} // namespace

XoTexture::~XoTexture()
{
    // A negative id means that RequestID was never called, so there is nothing to give back.
    if (tex_id_ >= 0)
        texture_ids.ReleaseID(tex_id_);
}

// The id is taken on the first call and stays the same until the destructor releases it.
int32_t XoTexture::RequestID()
{
    if (tex_id_ < 0)
        tex_id_ = texture_ids.RequestID();
    return tex_id_;
}

uint32_t XoTexture::GetSizeEstimate() const
{
    uint32_t size = XoNamed::GetSizeEstimate();
    // Counts the row length rather than the width, since padding at the end of rows takes memory
    // too.
    if (bitmap_ && bitmap_->HasPixels())
        size += static_cast<uint32_t>(bitmap_->GetStride()) * static_cast<uint32_t>(bitmap_->GetHeight()) * 4u;
    return size;
}

// --- data ---

bool XoTexture::_SetData(std::unique_ptr<DBitmap>&& bitmap, bool take_format)
{
    if (!bitmap)
        return RemoveData();
    // Refused before the bitmap is moved from, so the caller still owns it after a false answer.
    if (GetLockCount() > 0)
        return false;
    SetCached(true);
    Invalidate();
    bitmap_ = std::move(bitmap);
    // Takes the settings from the pixels: alpha gives quality 8 and mode 2. Without alpha the
    // quality drops to 0 and only mode 2 is reset to 0; other modes stay.
    if (take_format) {
        grayscale_ = !bitmap_->IsColour();
        if (bitmap_->HasAlpha()) {
            alpha_quality_ = 8;
            alpha_mode_ = 2;
        } else {
            alpha_quality_ = 0;
            if (alpha_mode_ == 2)
                alpha_mode_ = 0;
        }
        color_quality_ = 8;
    }
    // From here on DoCache answers from bitmap_ and does not turn to the file.
    load_state_ = kDataGiven;
    return true;
}

bool XoTexture::RemoveData()
{
    if (GetLockCount() > 0)
        return false;
    if (IsCached()) {
        SetCached(false);
        Invalidate();
    }
    RemoveRestorePoint();
    bitmap_.reset();
    // Also clears an earlier kLoadFailed, so the next DoCache tries the file again.
    load_state_ = kNotLoaded;
    return true;
}

// The caller becomes the owner and the texture is left without pixels. Null means either that the
// texture is locked or that it had no bitmap.
std::unique_ptr<DBitmap> XoTexture::DetachData()
{
    if (GetLockCount() > 0)
        return nullptr;
    if (IsCached()) {
        SetCached(false);
        Invalidate();
    }
    RemoveRestorePoint();
    load_state_ = kNotLoaded;
    return std::move(bitmap_);
}

bool XoTexture::Load(const char* file_name)
{
    const char* name = file_name ? file_name : "";
    // Only a file that was really loaded is skipped, compared without regard to case. After a
    // failed load the same name passes through and resets the state, which allows another try.
    if (load_state_ == kLoadedFromFile && strcasecmp(name, filename_.c_str()) == 0)
        return true;
    filename_ = name;
    SetSwappable(false);
    load_state_ = kNotLoaded;
    return true;
}

bool XoTexture::DoCache()
{
    if (load_state_ == kDataGiven)
        return bitmap_ != nullptr;
    // A failure is remembered so that a missing file is not tried on every request. Load,
    // RemoveData, DetachData or a new bitmap ends this state.
    if (load_state_ == kLoadFailed)
        return false;
    if (zeph_LoadTexture(this, filename_.c_str())) {
        // Set after the call, so it also replaces kDataGiven if the loader hands its pixels over
        // through _SetData.
        load_state_ = kLoadedFromFile;
        return true;
    }
    load_state_ = kLoadFailed;
    return false;
}

void XoTexture::DoFlush()
{
    // Pixels without a file can come back from nowhere else.
    if (!filename_.IsEmpty())
        bitmap_.reset();
}

// --- settings ---

void XoTexture::SetUVMode(tex_mode_t u, tex_mode_t v)
{
    u_mode_ = u;
    // The value 4 for v means "same as u": SetUVMode(1, 4) stores 1 for both.
    v_mode_ = v == 4 ? u : v;
}

// Keeps the quality in step with the mode: 0 and 1 serve as the quality themselves, and 3 copies
// the colour quality, so with color_quality_ 5 the alpha quality becomes 5. Mode 2 leaves the
// quality alone.
void XoTexture::SetAlphaMode(alpha_mode_t mode)
{
    alpha_mode_ = mode;
    if (mode == 0 || mode == 1)
        alpha_quality_ = mode;
    else if (mode == 3)
        alpha_quality_ = color_quality_;
}

void XoTexture::SetACG(int32_t alpha_quality, int32_t color_quality, bool grayscale)
{
    alpha_quality_ = std::clamp(alpha_quality, 0, 8);
    color_quality_ = std::clamp(color_quality, 0, 8);
    grayscale_ = grayscale;
    // The mode follows from the clamped quality: 0 gives 0, 1 gives 1, and 2 to 8 give 2.
    // SetACG(12, 5, false) thus stores qualities 8 and 5 and mode 2. Mode 3 can only be set
    // elsewhere.
    alpha_mode_ = alpha_quality_ == 0 ? 0 : (alpha_quality_ == 1 ? 1 : 2);
}

// Leaves out aspect_, the file name, the pixels and the load state, which belong to the single
// texture.
void XoTexture::CopySettings(const XoTexture& other)
{
    mipmaps_ = other.mipmaps_;
    alpha_mode_ = other.alpha_mode_;
    alpha_quality_ = other.alpha_quality_;
    color_quality_ = other.color_quality_;
    grayscale_ = other.grayscale_;
    filtered_ = other.filtered_;
    u_mode_ = other.u_mode_;
    v_mode_ = other.v_mode_;
}

// --- service and properties ---

bool XoTexture::DoRegisterWithService()
{
    if (XoTextureManager* service = g_textures)
        service->AddTexture(this);
    return true;
}

// Answers true even without a service; GiveWayToNamesake negates this answer to clear the
// registered flag.
bool XoTexture::DoUnregisterWithService()
{
    if (XoTextureManager* service = g_textures.Peek())
        service->RemoveTexture(this);
    return true;
}

void XoTexture::DoAddProperties()
{
    XoCached::DoAddProperties();
    AddProperty("Mode_u")->_Set(u_mode_);
    AddProperty("Mode_v")->_Set(v_mode_);
    AddProperty("Filtered")->_Set(filtered_);
    AddProperty("MipMaps")->_Set(mipmaps_);
    AddProperty("AlphaQuality")->_Set(alpha_quality_);
    AddProperty("ColorQuality")->_Set(color_quality_);
    AddProperty("Grayscale")->_Set(grayscale_);
    AddProperty("AspectRatio")->_Set(aspect_);
    AddProperty("FileName")->_Set(filename_);
    AddPropertyRO("TexID")->_Set(static_cast<const int&>(tex_id_));
}

void XoTexture::OnPropertyChanged(DProperty* property)
{
    // The property is recognised by the address of the member it is bound to, not by its name. A
    // new file name makes the present pixels obsolete, so they go and the next DoCache loads the
    // new file.
    if (property && property->GetPointer() == &filename_) {
        // A locked texture keeps its data and the change stays marked.
        if (!RemoveData())
            return;
        load_state_ = kNotLoaded;
    }
    XoCached::OnPropertyChanged(property);
}

// --- stored form ---

bool XoTexture::WriteToStream(XoStream* stream, uint32_t flags)
{
    // Every part is written whatever an earlier one answered.
    bool ok = XoCached::WriteToStream(stream, flags);
    const auto step = [&ok](bool done) { ok = done && ok; };
    if (flags & 2) {
        step(stream->StartChunk(kInfoChunk, "Texture Info 3"));
        step(stream->WriteFloat(aspect_));
        step(stream->WriteInt((filtered_ ? kFiltered : 0) | (grayscale_ ? kGrayscale : 0)));
        step(stream->WriteInt(alpha_quality_));
        step(stream->WriteInt(color_quality_));
        step(stream->WriteInt(mipmaps_));
        step(stream->WriteInt(u_mode_));
        step(stream->WriteInt(v_mode_));
        step(stream->WriteInt(alpha_mode_));
        step(stream->EndChunk());
    }
    if (flags & 0x20) {
        if (!filename_.IsEmpty()) {
            step(stream->StartChunk(kImportFileChunk, "Texture Importfile"));
            step(stream->WriteString(filename_.c_str()));
            step(stream->EndChunk());
        } else {
            // Without a file name there is nothing to refer to, so the pixels themselves are
            // stored by the next block.
            flags |= 0x10;
        }
    }
    if (flags & 0x10) {
        if (_CacheData()) {
            // Locked while writing, because _SetData, RemoveData and DetachData refuse a locked
            // texture and bitmap_ therefore stays in place.
            Lock();
            step(SetRestorePoint(stream));
            step(WriteBitmapChunk(stream, kDataChunk, "Texture Data", bitmap_.get()));
            Unlock();
        } else {
            // No pixels could be had, so a name is stored instead: the file name, else the
            // texture's own name, else an empty string.
            const char* name = !filename_.IsEmpty() ? filename_.c_str() : (GetOwnName() ? GetOwnName() : "");
            step(stream->StartChunk(kImportFileChunk, "Texture Importfile"));
            step(stream->WriteString(name));
            step(stream->EndChunk());
        }
    } else if ((flags & 0x40) && _CacheData()) {
        // Reached only if full pixels were neither asked for nor chosen above for want of a file
        // name.
        Lock();
        std::unique_ptr<DBitmap> small;
        const DBitmap* thumb = bitmap_.get();
        if (thumb && thumb->HasPixels() && (thumb->GetWidth() > kThumbnail || thumb->GetHeight() > kThumbnail)) {
            // Each side is limited by itself, so proportions may change: 64x4 becomes 8x4. A
            // bitmap within 8x8 is written as it is.
            small = thumb->Resample(std::min(thumb->GetWidth(), kThumbnail), std::min(thumb->GetHeight(), kThumbnail));
            thumb = small.get();
        }
        step(WriteBitmapChunk(stream, kThumbnailChunk, "Texture Thumbnail", thumb));
        Unlock();
    }
    return ok;
}

// Reads both full data and thumbnails. The present pixels are replaced only once the new bitmap is
// complete. False is answered only for a bad size in a chunk of unknown length.
bool XoTexture::ReadData(XoStream* stream)
{
    SetSwappable(false);
    const int32_t width = stream->ReadInt();
    const int32_t height = stream->ReadInt();
    if (width == 0 || height == 0) {
        RemoveData();
        return true;
    }
    const int32_t row = stream->ReadInt();
    // The size is checked against the bytes the chunk holds before anything
    // is allocated: after the row length come four values and the rows.
    const int64_t left = stream->GetChunkBytesLeft();
    // A row may be longer than the width but not shorter, or the pixels of a line would run into
    // the next.
    const bool positive = width > 0 && height > 0 && row >= width;
    const uint64_t pixel_bytes = positive ? uint64_t(uint32_t(row)) * uint32_t(height) * 4u : 0;
    // The 16 bytes are the four values still to come. A 4x2 image with rows of 4 has 32 pixel
    // bytes and needs at least 48 left. A negative count means the chunk length is unknown, and
    // the fixed limit applies.
    const bool fits = positive && (left >= 0 ? pixel_bytes + 16 <= uint64_t(left)
                                             : pixel_bytes <= uint64_t(kMaxUnsizedPixelBytes));
    auto bitmap = std::make_unique<DBitmap>();
    if (!fits || !bitmap->Create(width, height, row)) {
        const std::string text = "Texture data of " + std::to_string(width) + "x" + std::to_string(height) +
                                 " pixels (rows of " + std::to_string(row) + ") does not fit its chunk";
        zeph_Error(text.c_str(), this);
        if (left < 0)
            return false; // nothing after a bad size can be trusted
        // Moves to the end of the chunk, so that reading can go on with the next one.
        stream->Skip(left);
        return true;
    }
    bitmap->SetFillColour(Color32(static_cast<uint32_t>(stream->ReadInt())));
    stream->ReadInt(); // keep-stride flag: the rows keep their length anyway
    bitmap->SetColour(stream->ReadInt() != 0);
    bitmap->SetAlpha(stream->ReadInt() != 0);
    auto* bytes = reinterpret_cast<unsigned char*>(bitmap->GetPixels());
    int64_t rest = static_cast<int64_t>(pixel_bytes);
    while (rest > 0) {
        const int32_t piece = static_cast<int32_t>(std::min<int64_t>(rest, 1 << 30));
        // On a short read the unfinished bitmap is dropped on return and the texture keeps what it
        // had.
        if (stream->ReadBlock(bytes, piece) != piece) {
            zeph_Error("Texture data cut short", this);
            return true;
        }
        bytes += piece;
        rest -= piece;
    }
    // Takes the format along, so alpha and colour settings read from an earlier info chunk give
    // way to those of the pixels.
    _SetData(std::move(bitmap), true);
    return true;
}

// If another texture already bears this name, references in the stream are turned to that one and
// this one leaves the service without a name. Otherwise only Invalidate takes effect.
void XoTexture::GiveWayToNamesake(XoStream* stream)
{
    if (IsRegistered() && GetOwnName()) {
        // A copy, because the name is taken away next. Without a name this texture cannot be the
        // one the search finds.
        const std::string name = GetOwnName();
        SetName(nullptr);
        XoTexture* other = zeph_FindTexture(name.c_str());
        if (other && other != this) {
            stream->ReplaceReferences(this, other);
            // Holds the object until RemoveRef below, as unregistering and invalidating could
            // otherwise outlive its last reference.
            AddRef();
            SetRegisteredFlag(!DoUnregisterWithService());
            Invalidate();
            RemoveRef();
            return;
        }
        // No namesake was found, so the texture gets its name back.
        SetName(name.c_str());
    }
    Invalidate();
}

bool XoTexture::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    switch (chunk_id) {
    case kInfoChunk:
    case kInfo2Chunk: {
        // The two layouts differ only in this leading value; a kInfo2Chunk leaves aspect_ as it
        // is.
        if (chunk_id == kInfoChunk)
            aspect_ = stream->ReadFloat();
        const int32_t bits = stream->ReadInt();
        filtered_ = (bits & kFiltered) != 0;
        grayscale_ = (bits & kGrayscale) != 0;
        alpha_quality_ = stream->ReadInt();
        color_quality_ = stream->ReadInt();
        mipmaps_ = stream->ReadInt();
        u_mode_ = stream->ReadInt();
        v_mode_ = stream->ReadInt();
        alpha_mode_ = stream->ReadInt();
        // Must stay the last step: all values have been read by then, and the call may give up the
        // last reference to this texture.
        GiveWayToNamesake(stream);
        return true;
    }
    case kInfo1Chunk: {
        // Here the modes share the word with the flags: 6 means u mode 0, v mode 1, filtered, not
        // grayscale. Aspect ratio and alpha mode are not stored in this layout and keep their
        // values.
        const int32_t bits = stream->ReadInt();
        u_mode_ = bits & 1;
        v_mode_ = (bits >> 1) & 1;
        filtered_ = (bits & kFiltered) != 0;
        grayscale_ = (bits & kGrayscale) != 0;
        alpha_quality_ = stream->ReadInt();
        color_quality_ = stream->ReadInt();
        mipmaps_ = stream->ReadInt();
        GiveWayToNamesake(stream);
        return true;
    }
    case kDataChunk:
        return ReadData(stream);
    case kImportFileChunk: {
        const zephTypes::DynString name = stream->ReadString();
        Load(name.get());
        return true;
    }
    case kThumbnailChunk:
        // A thumbnail must not replace pixels that are already there, such as those of a full data
        // chunk read before it.
        if (bitmap_)
            return false;
        return ReadData(stream);
    default:
        return XoCached::ProcessChunk(stream, chunk_id);
    }
}

// --- cube texture ---

XoCubeTexture::~XoCubeTexture()
{
    // The cube owns one reference for each face that is set.
    for (XoTexture*& face : faces_)
        if (face) {
            face->RemoveRef();
            face = nullptr;
        }
}

void XoCubeTexture::SetFace(int32_t direction, XoTexture* texture)
{
    if (direction < 0 || direction >= kFaces)
        return;
    // The new reference is taken before the old one is dropped; setting the same texture again
    // could otherwise destroy it in between. Null clears the face.
    if (texture)
        texture->AddRef();
    XoTexture* old = faces_[direction];
    faces_[direction] = texture;
    if (old)
        old->RemoveRef();
    Invalidate();
}

uint32_t XoCubeTexture::GetSizeEstimate() const
{
    uint32_t size = XoTexture::GetSizeEstimate();
    // A texture used for several faces is counted once for each.
    for (const XoTexture* face : faces_)
        if (face)
            size += face->GetSizeEstimate();
    return size;
}

// For a cube the data are its faces, so this lets go of the textures themselves instead of only
// freeing their pixels.
bool XoCubeTexture::RemoveData()
{
    for (XoTexture*& face : faces_)
        if (face) {
            XoTexture* old = face;
            // Emptied before the release, so nothing that runs during it finds the old pointer in
            // the slot.
            face = nullptr;
            old->RemoveRef();
        }
    return true;
}

// Empty faces are skipped, but a single face that cannot be cached fails the whole cube, and so
// does a cube without faces.
bool XoCubeTexture::DoCache()
{
    bool any = false;
    for (XoTexture* face : faces_) {
        if (!face)
            continue;
        if (!face->_CacheData())
            return false;
        any = true;
    }
    return any;
}

void XoCubeTexture::DoFlush()
{
    // Faces are textures of their own and may be locked by another user; those keep their pixels.
    for (XoTexture* face : faces_)
        if (face && face->IsCached() && face->GetLockCount() == 0)
            face->Flush();
}

void XoCubeTexture::DoAddProperties()
{
    XoTexture::DoAddProperties();
    // The order gives the meaning of the direction number in SetFace: 0 is PosX, 5 is NegZ.
    static const char* const names[kFaces] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
    for (int i = 0; i < kFaces; ++i)
        AddPropertyRO(names[i])->_Set(faces_[i]);
}

bool XoCubeTexture::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoTexture::WriteToStream(stream, flags);
    // The faces as objects come first, ahead of the chunk that refers to them.
    if (flags & 4)
        for (XoTexture* face : faces_)
            if (face)
                ok = stream->WriteObject(face) && ok;
    if (flags & 2) {
        ok = stream->StartChunk(_ID, "CubeTexture Data") && ok;
        // Empty faces are written too, because ProcessChunk tells the faces apart only by their
        // position.
        for (XoTexture* face : faces_)
            ok = stream->WriteReference(face) && ok;
        ok = stream->EndChunk() && ok;
    }
    return ok;
}

bool XoCubeTexture::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoTexture::ProcessChunk(stream, chunk_id);
    // Reads one reference per face in the order written; one that yields no texture clears that
    // face. As in SetFace, the new reference is taken before the old one goes.
    for (XoTexture*& face : faces_) {
        // A reference to anything but a texture is dropped.
        XoTexture* texture = zeph_cast<XoTexture>(stream->ReadReference());
        if (texture)
            texture->AddRef();
        XoTexture* old = face;
        face = texture;
        if (old)
            old->RemoveRef();
    }
    Invalidate();
    return true;
}
