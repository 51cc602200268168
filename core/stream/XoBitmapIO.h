// Bitmap import and export. XoBitmapImport is the abstract bitmap importer
// (its result is a texture), XoBitmapExport the abstract exporter (it
// writes a texture's bitmap). XoBitmapIO is the dispatcher the texture
// service loads every image file through: it collects an instance of every
// registered bitmap importer and hands each file to the first one that can
// load it.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/stream/XoImportExport.h"

class XoTexture;

// Last-error word of an export whose texture data cannot be made present.
inline constexpr int32_t ZEPH_EXPORT_LOCK_ERROR_WORD = 0x22000001;

ZEPH_CLASS_DESC(XoBitmapImport)

class ZEPH_EXPORT XoBitmapImport : public XoImport {
    ZEPH_DECLARE_CLASS(XoBitmapImport)

    XoBitmapImport();
    ~XoBitmapImport() override;

    // The texture of the last successful import, or null.
    XoTexture* GetTexture() const;

protected:
    // Releases the texture and clears the success flag.
    void SetDefaults() override;
    void SetTexture(XoTexture* texture);

private:
    StrongPtr<XoTexture> texture_;
};

ZEPH_CLASS_DESC(XoBitmapExport)

class ZEPH_EXPORT XoBitmapExport : public XoImportExport {
    ZEPH_DECLARE_CLASS(XoBitmapExport)

    // Writes the texture's bitmap to the file, with the texture locked
    // around DoExport. False, with the last error set, on failure.
    bool Export(const char* file, XoTexture* texture);

protected:
    virtual bool DoExport(const char* file, XoTexture* texture) = 0;
};

ZEPH_CLASS_DESC(XoBitmapIO)

class ZEPH_EXPORT XoBitmapIO : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(XoBitmapIO)

    // Collects the importers at once.
    XoBitmapIO();
    ~XoBitmapIO() override;

    // Adds an instance of every registered bitmap importer class not yet
    // collected (run it again after loading plug-ins).
    void RescanImporters();

    // Every protocol: an importer may read "res://" style URLs.
    bool HandlesProtocol(const char*) override { return true; }

    int32_t GetImporterCount() const { return importers_.Count(); }
    XoBitmapImport* GetImporterNo(int32_t i) const { return importers_.GetNo(i); }

protected:
    bool DoImport(const char* url) override;

private:
    bool _Import(const char* url);
    void PassPropertiesTo(XoBitmapImport* importer);

    ArrayStrong<XoBitmapImport> importers_{16};
};
