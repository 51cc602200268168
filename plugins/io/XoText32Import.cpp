/*
 * Draws text into a texture, taking the text from the URL itself or from a file, and keeps
 * finished textures in a cache shared by all importers. An import first asks the cache for a
 * texture with the same name, dimensions, font and colours. On a miss it gets the text, measures
 * it, renders a bitmap, wraps that in a texture and puts it in the cache. The cache subscribes to
 * its textures, so that OnDelete can drop the entries of one that goes away; a mutex guards the
 * map.
 */
#include "plugins/io/XoText32Import.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "core/types/Crc32.h"
#include "plugins/io/ImageCodec.h"
#include "plugins/io/TextRender.h"
#include "plugins/io/ZephIO.h"

ZEPHIO_IMPLEMENT_CLASS(XoText32Import, XoBitmapImport, "Text Importer")
ZEPH_IMPLEMENT_CLASS_EX(XoText32Cache, XoBasic, "Text texture cache", "zeph IO", false, &CR_Brix::instance,
                        zephio::kPlugInBuild, &zephIO::library)

using namespace zephio;

namespace {

// Text files larger than this are not drawn.
constexpr int64_t kMaxTextFileBytes = int64_t{1} << 20;

// Grey means three equal colour bytes: 0x808080 passes, 0x808081 does not. The top byte is
// ignored.
bool IsGrey(uint32_t rgb) { return ((rgb >> 16) & 0xFF) == ((rgb >> 8) & 0xFF) && ((rgb >> 8) & 0xFF) == (rgb & 0xFF); }

} // namespace

// ---- XoText32Cache -----------------------------------------------------------

XoText32Cache& XoText32Cache::Instance()
{
    static XoText32Cache cache;
    return cache;
}

XoText32Cache::~XoText32Cache()
{
    std::unordered_map<uint32_t, Entry> entries;
    {
        // The entries are moved out under the lock and unsubscribed after it is released, because
        // std::mutex is not recursive and OnDelete takes it too.
        std::lock_guard<std::mutex> hold(lock_);
        entries.swap(entries_);
    }
    for (auto& [key, entry] : entries)
        entry.texture->RemoveSubscriber(this);
}

uint32_t XoText32Cache::Key(const char* name)
{
    // The terminating zero is hashed as well, so "abc" covers four bytes. The name must not be
    // null.
    return zephTypes::Crc32(name, std::strlen(name) + 1);
}

StrongPtr<XoTexture> XoText32Cache::Find(const char* name, int32_t font_size, const char* face, const char* face_wide,
                                         int32_t dim_x, int32_t dim_y, uint32_t text_colour, uint32_t back_colour)
{
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = entries_.find(Key(name));
    if (it == entries_.end())
        return nullptr;
    const Entry& e = it->second;
    // Different names can share a CRC, so the full name is compared too. The entry's wide flag
    // decides which of the two faces it is held against, ignoring case.
    if (e.name != name || e.dim_x != dim_x || e.dim_y != dim_y || e.font_size != font_size ||
        e.text_colour != text_colour || e.back_colour != back_colour ||
        strcasecmp(e.face.c_str(), e.wide ? face_wide : face) != 0)
        return nullptr;
    return StrongPtr<XoTexture>(e.texture);
}

void XoText32Cache::Put(Entry entry)
{
    XoTexture* replaced = nullptr;
    XoTexture* added = entry.texture;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A new name gets an empty slot here; a name with the same key takes over the old slot,
        // and the last one put wins.
        Entry& slot = entries_[Key(entry.name.c_str())];
        replaced = slot.texture;
        slot = std::move(entry);
    }
    // Putting the same texture again leaves its existing subscription alone. As in the destructor,
    // subscribers change only after the lock is released.
    if (replaced != added) {
        if (replaced)
            replaced->RemoveSubscriber(this);
        added->AddSubscriber(this);
    }
}

int32_t XoText32Cache::GetCount()
{
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int32_t>(entries_.size());
}

void XoText32Cache::OnDelete(XoAggregated* object)
{
    std::lock_guard<std::mutex> hold(lock_);
    // The map is keyed by name and not by texture, so all of it is searched; one texture may sit
    // under several names.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.texture == object)
            it = entries_.erase(it);
        else
            ++it;
    }
}

// ---- XoText32Import ----------------------------------------------------------

XoText32Import::XoText32Import()
{
    AddExtension("txt");
    ReadProperties();
}

void XoText32Import::DoAddProperties()
{
    XoBitmapImport::DoAddProperties();
    AddPropertyReg("DimX")->_Set(dim_x_);
    AddPropertyReg("DimY")->_Set(dim_y_);
    AddPropertyReg("FontSize")->_Set(font_size_);
    AddPropertyReg("FontName")->_Set(font_name_);
    AddPropertyReg("FontNameW")->_Set(font_name_w_);
    AddPropertyReg("WordBreak")->_Set(word_break_);
    AddPropertyReg("Power2")->_Set(power2_);
    AddPropertyReg("MarginX")->_Set(margin_x_);
    AddPropertyReg("MarginY")->_Set(margin_y_);
    AddProperty("TextColor")->_SetDWord(text_colour_);
    AddProperty("BackColor")->_SetDWord(back_colour_);
}

bool XoText32Import::HandlesProtocol(const char* url)
{
    return url && (std::strncmp(url, "text://", 7) == 0 || std::strncmp(url, "itext://", 8) == 0);
}

bool XoText32Import::DoImport(const char* url)
{
    if (!url)
        return false;
    XoText32Cache& cache = XoText32Cache::Instance();
    if (StrongPtr<XoTexture> hit = cache.Find(url, font_size_, font_name_, font_name_w_, dim_x_, dim_y_, text_colour_,
                                              back_colour_)) {
        SetTexture(hit);
        // A cached texture that has lost its pixels does not count as a hit: the text is drawn
        // again and Put replaces the entry.
        if (hit->GetData())
            return NoError();
    }

    const bool inverse = std::strncmp(url, "itext://", 8) == 0;
    std::string text;
    bool wide = false;
    if (inverse || std::strncmp(url, "text://", 7) == 0) {
        text = ValidUtf8(UnescapeUrlText(url + (inverse ? 8 : 7)));
    } else {
        CodecError error;
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(url, FileSource::Disk, bytes, error))
            return false;
        // The limit is 1048576 bytes, and a file of exactly that size is still drawn.
        if (static_cast<int64_t>(bytes.size()) > kMaxTextFileBytes)
            return ErrorCode(kFileIsCorrupt, (std::string(url) + ": text file too large").c_str());
        text = DecodeTextFile(bytes.data(), bytes.size(), wide);
    }

    // A font without a face cannot be made: the previous one stays.
    const char* face = wide ? font_name_w_.c_str() : font_name_.c_str();
    if (*face) {
        // Face and size are stored together, so falling back to the previous font brings back its
        // size as well.
        current_face_ = face;
        current_size_ = font_size_;
    } else if (current_face_.empty()) {
        return false;
    }
    TextFont font{current_face_, current_size_, wide};

    // Measuring and rendering must use the same text, font and word break, or the drawn lines
    // would not match the texture's size.
    const TextSize measured = MeasureText(text, font, word_break_, dim_x_);
    const TextSize size = TextureSize(measured, margin_x_, margin_y_, power2_);
    const uint32_t fore = inverse ? back_colour_ : text_colour_;
    const uint32_t back = inverse ? text_colour_ : back_colour_;
    std::unique_ptr<zephTypes::DBitmap> bitmap =
        RenderText(text, font, word_break_, size, margin_x_, margin_y_, fore, back);
    if (!bitmap)
        return false;
    // One coloured side is enough: black on white gives a grey texture, 0xFF0000 on white a colour
    // one.
    const bool colour = !(IsGrey(fore) && IsGrey(back));
    bitmap->SetColour(colour);

    XoTexture* texture = NewTexture(url, std::move(bitmap));
    if (!texture)
        return false;
    texture->SetACG(0, 3, !colour);
    texture->SetMipMaps(1);
    texture->SetUVMode(1, 1);
    SetTexture(texture);

    XoText32Cache::Entry entry;
    entry.texture = texture;
    entry.name = url;
    entry.font_size = font_size_;
    entry.face = current_face_;
    entry.wide = wide;
    entry.dim_x = dim_x_;
    entry.dim_y = dim_y_;
    entry.text_colour = text_colour_;
    entry.back_colour = back_colour_;
    // The failure paths have all returned by now, so only finished textures are cached.
    cache.Put(std::move(entry));
    return NoError();
}
