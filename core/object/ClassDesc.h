// Class descriptors: one static record per class, filled at load time and
// constant afterwards (but for the instance count and the cached depth).
// Type tests, creation by id or name, streams and plug-ins all rest on them.
//
// A class X declares its descriptor with ZEPH_CLASS_DESC(X) before the class,
// ZEPH_DECLARE_CLASS(X) inside it, and defines it with ZEPH_IMPLEMENT_CLASS
// (or ZEPH_IMPLEMENT_ABSTRACT_CLASS) in its source file.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/object/Export.h"
#include "core/types/Crc32.h"
#include "core/types/String.h"

class XoBasic;
class XoPlugInLib;

// The authors' record of a module.
class ZEPH_EXPORT Copyright {
public:
    virtual uint32_t GetID() const = 0;
    virtual zephTypes::String GetOwner() const = 0;
    virtual zephTypes::String GetEmail() const = 0;
    virtual zephTypes::String GetCompany() const = 0;
    virtual zephTypes::String GetURL() const = 0;

protected:
    ~Copyright() = default;
};

// The core's authors' record.
class ZEPH_EXPORT CR_Brix final : public Copyright {
public:
    uint32_t GetID() const override;
    zephTypes::String GetOwner() const override;
    zephTypes::String GetEmail() const override;
    zephTypes::String GetCompany() const override;
    zephTypes::String GetURL() const override;
    static const CR_Brix instance;
};

// Build number of every class of the core library.
inline constexpr int32_t ZEPH_CORE_BUILD = 2000;

class ZEPH_EXPORT ClassDesc {
public:
    constexpr ClassDesc() = default;
    constexpr ClassDesc(ClassDesc* base, const Copyright* copyright, uint32_t size, uint32_t id,
                        const char* name, int32_t build, const char* build_date, const char* desc,
                        const char* product, bool abstract)
        : base_(base), copyright_(copyright), size_(size), id_(id), name_(name), build_(build),
          build_date_(build_date), desc_(desc), product_(product), abstract_(abstract)
    {
    }
    ClassDesc(const ClassDesc&) = default;
    ClassDesc& operator=(const ClassDesc&) = default;

    // Makes a new object of the class (null for abstract classes).
    virtual void* Create();
    // Called by XoBasic::Delete just before an object of the class goes.
    virtual void Delete(XoBasic* object);
    // The plug-in library that defines the class; null in the core.
    virtual XoPlugInLib* GetPlugInLib() const;

    ClassDesc* GetInheritedCD() const { return base_; }
    const Copyright* GetCopyright() const { return copyright_; }
    uint32_t GetSize() const { return size_; }
    uint32_t GetID() const { return id_; }
    zephTypes::String GetName() const { return zephTypes::String(name_); }
    const char* GetNameText() const { return name_; }
    int32_t GetBuild() const { return build_; }
    const char* GetBuildDate() const { return build_date_; }
    zephTypes::String GetDesc() const { return zephTypes::String(desc_); }
    const char* GetProductName() const { return product_; }
    int32_t GetInstances() const { return instances_; }
    bool IsAbstract() const { return abstract_; }

    int32_t GetLevel();
    int32_t _GetLevel();

    bool CheckID(uint32_t id) const { return id_ == id; }
    bool CheckName(const char* name) const;
    bool IsKindOf(ClassDesc* other);
    bool IsKindOfID(uint32_t id) const;
    bool IsKindOfName(const char* name) const;

protected:
    // For Create/Delete of the per-class descriptors.
    void AddInstance() { ++instances_; }
    void RemoveInstance()
    {
        if (instances_ > 0)
            --instances_;
    }

private:
    ClassDesc* base_ = nullptr;
    const Copyright* copyright_ = nullptr;
    uint32_t size_ = 0;
    uint32_t id_ = 0;
    const char* name_ = nullptr;
    int32_t build_ = 0;
    const char* build_date_ = __TIMESTAMP__;
    const char* desc_ = nullptr;
    const char* product_ = "zeph";
    int32_t instances_ = 0;
    int32_t level_ = 0;
    bool abstract_ = true;

    template <class T, bool Creatable>
    friend void* zeph_CreateInstance(ClassDesc& cd);
    friend void zeph_DeleteInstance(ClassDesc& cd);
};

// Shared bodies of the per-class descriptors' Create and Delete.
template <class T, bool Creatable>
void* zeph_CreateInstance(ClassDesc& cd)
{
    if constexpr (Creatable && !std::is_abstract_v<T>) {
        cd.AddInstance();
        return static_cast<void*>(static_cast<XoBasic*>(new T));
    } else {
        return nullptr;
    }
}
inline void zeph_DeleteInstance(ClassDesc& cd) { cd.RemoveInstance(); }

// Before the class: its descriptor class and the by-name exports.
#define ZEPH_CLASS_DESC(X)                                                   \
    class X;                                                                 \
    class ZEPH_EXPORT CD_##X final : public ClassDesc {                      \
    public:                                                                  \
        using ClassDesc::ClassDesc;                                          \
        void* Create() override;                                             \
        void Delete(XoBasic* object) override;                               \
        XoPlugInLib* GetPlugInLib() const override;                          \
    };                                                                       \
    ZEPH_C_EXPORT ClassDesc* GetClassDesc_##X();                             \
    ZEPH_C_EXPORT const uint32_t CDID_##X;

// Inside the class (public section): its id, descriptor and GetCD.
#define ZEPH_DECLARE_CLASS_ID(X, ID)                                         \
public:                                                                      \
    static constexpr uint32_t _ID = (ID);                                    \
    static CD_##X _CD;                                                       \
    ClassDesc* GetCD() const override { return &_CD; }

#define ZEPH_DECLARE_CLASS(X) ZEPH_DECLARE_CLASS_ID(X, zeph::ClassId(#X))

// In the source file. `copyright`, `build` and `plugin` name the module that
// defines the class; the core's classes use ZEPH_IMPLEMENT_CLASS below.
// A class whose build date is fixed (it keeps the date its users know)
// takes ZEPH_IMPLEMENT_DESC_DATED; the others carry their compile time.
#define ZEPH_IMPLEMENT_DESC(X, base_cd, desc, product, creatable, copyright, build, plugin) \
    ZEPH_IMPLEMENT_DESC_DATED(X, base_cd, desc, product, creatable, copyright, build, plugin, __TIMESTAMP__)

#define ZEPH_IMPLEMENT_DESC_DATED(X, base_cd, desc, product, creatable, copyright, build, plugin, date) \
    constinit CD_##X X::_CD(base_cd, copyright, sizeof(X), X::_ID, #X, build, date,            \
                            desc, product, !(creatable));                                    \
    void* CD_##X::Create() { return zeph_CreateInstance<X, creatable>(*this); }             \
    void CD_##X::Delete(XoBasic*) { zeph_DeleteInstance(*this); }                           \
    XoPlugInLib* CD_##X::GetPlugInLib() const { return plugin; }                            \
    ClassDesc* GetClassDesc_##X() { return &X::_CD; }                                       \
    const uint32_t CDID_##X = X::_ID;

#define ZEPH_IMPLEMENT_CLASS_EX(X, Base, desc, product, creatable, copyright, build, plugin) \
    ZEPH_IMPLEMENT_DESC(X, &Base::_CD, desc, product, creatable, copyright, build, plugin)

#define ZEPH_IMPLEMENT_CLASS(X, Base, desc, product) \
    ZEPH_IMPLEMENT_CLASS_EX(X, Base, desc, product, true, &CR_Brix::instance, ZEPH_CORE_BUILD, nullptr)
#define ZEPH_IMPLEMENT_ABSTRACT_CLASS(X, Base, desc, product) \
    ZEPH_IMPLEMENT_CLASS_EX(X, Base, desc, product, false, &CR_Brix::instance, ZEPH_CORE_BUILD, nullptr)
