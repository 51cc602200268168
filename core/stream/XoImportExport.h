// The import and export framework. An importer or exporter is an
// XoImportExport with the list of file extensions it handles; importers
// (XoImport) load by URL, 3D importers (Xo3DImport) put what they load under
// a group. Concrete ones come from plug-ins and register their classes; the
// dispatchers XoSceneIO and XoBitmapIO pick one at run time.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "core/object/StrongPtr.h"
#include "core/object/XoLogged.h"
#include "core/types/Array.h"
#include "core/types/String.h"

class XoGroup;
class XoStream;
class XoStreamed;
class XoSceneIO;

ZEPH_CLASS_DESC(XoImportExport)

class ZEPH_EXPORT XoImportExport : public XoLogged {
    ZEPH_DECLARE_CLASS(XoImportExport)

    XoImportExport() = default;

    // Lower-cases the extension (given without the dot) and looks it up.
    virtual bool HandlesExtension(const char* extension);
    // True for no text and for any text that begins with "file".
    virtual bool HandlesProtocol(const char* url);

    // The result of the last import or export.
    bool GetSuccess() const { return success_; }
    int32_t GetExtensionCount() const { return extensions_.Count(); }
    // Null beyond the list.
    const char* GetExtensionNo(int32_t i) const;

protected:
    // Called before every import or export: clears the success flag.
    virtual void SetDefaults();

    // Stored lower-cased (at most 255 characters), duplicates kept.
    void AddExtension(const char* extension);
    void ClearExtensions() { extensions_.RemoveAll(); }

    bool success_ = false;

private:
    zephTypes::ArrayVal<zephTypes::String> extensions_;
};

ZEPH_CLASS_DESC(XoImport)

class ZEPH_EXPORT XoImport : public XoImportExport {
    ZEPH_DECLARE_CLASS(XoImport)

    // Resets the importer, strips a leading "file://" and runs DoImport; on
    // success the last error is cleared. Returns the success flag.
    bool Import(const char* url);

    // No importer of the core reads from a stream.
    virtual bool ImportFromStream(XoStream*) { return false; }

protected:
    virtual bool DoImport(const char* url) = 0;
};

ZEPH_CLASS_DESC(Xo3DImport)

class ZEPH_EXPORT Xo3DImport : public XoImport {
    ZEPH_DECLARE_CLASS(Xo3DImport)

    Xo3DImport() = default;
    ~Xo3DImport() override;

    // The group that receives the imported top-level entities (not counted).
    void SetRoot(XoGroup* root) { root_ = root; }
    void SetScaling(double scaling) { scaling_ = scaling; }
    // Replaces the low 8 bits of the mask only.
    void SetImportMask(uint32_t mask) { import_mask_ = (import_mask_ & ~0xFFu) | (mask & 0xFFu); }
    uint32_t GetImportMask() const { return import_mask_; }

    int32_t GetImportedObjectCount() const { return imported_.Count(); }
    // Null beyond the list.
    XoStreamed* GetImportedObjectNo(int32_t i) const { return imported_.GetNo(i); }
    // Lets go of the imported objects (a caller that keeps the importer for
    // later files need not hold them).
    void ReleaseImportedObjects();

protected:
    // Releases the imported objects and clears the success flag, so that
    // every import starts with an empty list.
    void SetDefaults() override;

    XoGroup* GetRoot() const { return root_; }
    double GetScaling() const { return scaling_; }
    // Appends an object once, taking a reference; null is ignored.
    void AddImportedObject(XoStreamed* object);

    // Default 0xFF; what the bits mean is each importer's own affair.
    uint32_t import_mask_ = 0xFF;

private:
    ArrayStrong<XoStreamed> imported_{64};
    std::unordered_set<XoStreamed*> imported_set_;
    double scaling_ = 1.0;
    XoGroup* root_ = nullptr;
};

namespace zeph {

// The dispatchers' fallback for a file no importer took: the URL without
// its extension plus ".*" is searched through the file service (packages
// included) and each file found other than the URL itself is tried until
// one import succeeds.
ZEPH_EXPORT bool ImportSibling(const char* url, const std::function<bool(const char*)>& import);

// The text after the last dot of the URL, or null without a dot.
ZEPH_EXPORT const char* UrlExtension(const char* url);

} // namespace zeph
