// Text rendered into textures: "text://" URLs (the text follows, with "\n"
// and "\t" escapes), "itext://" URLs (the same with text and background
// colours exchanged) and ".txt" files. Rendered textures are kept in one
// process-wide cache, so that the same text with the same look is drawn
// once; tool tips use it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/stream/XoBitmapIO.h"
#include "core/types/String.h"
#include "plugins/io/IOErrors.h"

ZEPH_CLASS_DESC(XoText32Cache)

// Knows the textures it holds without owning them: it listens for their
// deletion and drops their entries.
class XoText32Cache : public XoBasic {
    ZEPH_DECLARE_CLASS(XoText32Cache)

    struct Entry {
        XoTexture* texture = nullptr;
        std::string name; // two names may share a CRC-32: never one texture
        int32_t font_size = 0;
        std::string face;
        bool wide = false;
        int32_t dim_x = 0;
        int32_t dim_y = 0;
        uint32_t text_colour = 0;
        uint32_t back_colour = 0;
    };

    static XoText32Cache& Instance();

    XoText32Cache() = default;
    ~XoText32Cache() override;

    // The entry's texture (with a reference for the caller) when the name
    // and the look match; null otherwise. `face` and `face_wide` are the
    // importer's two font names, compared without regard to case.
    StrongPtr<XoTexture> Find(const char* name, int32_t font_size, const char* face, const char* face_wide,
                              int32_t dim_x, int32_t dim_y, uint32_t text_colour, uint32_t back_colour);
    // Enters the texture under its name's key, replacing what was there.
    void Put(Entry entry);
    int32_t GetCount();

    void OnDelete(XoAggregated* object) override;

    // The key: the CRC-32 of the name with its terminating zero byte.
    static uint32_t Key(const char* name);

private:
    std::mutex lock_;
    std::unordered_map<uint32_t, Entry> entries_;
};

ZEPH_CLASS_DESC(XoText32Import)

class XoText32Import : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(XoText32Import)

    XoText32Import();
    // "text://" and "itext://".
    bool HandlesProtocol(const char* url) override;
    ZEPHIO_ERROR_TEXTS

protected:
    void DoAddProperties() override;
    bool DoImport(const char* url) override;

private:
    int32_t dim_x_ = 256;
    int32_t dim_y_ = 256;
    int32_t font_size_ = 40;
    zephTypes::String font_name_{"Arial"};
    zephTypes::String font_name_w_{"SimHei"};
    bool word_break_ = false;
    bool power2_ = false;
    int32_t margin_x_ = 0;
    int32_t margin_y_ = 0;
    uint32_t text_colour_ = 0x000000;
    uint32_t back_colour_ = 0xFFFFFF;

    // The font in use, kept while face and size stay the same.
    std::string current_face_;
    int32_t current_size_ = 0;
};
