// The property interface of configurable objects: typed properties that each
// class declares lazily in DoAddProperties, access by name, text or number,
// custom name=value properties for names the object does not declare (they
// travel with the object in streams), persistence in the settings file, and
// the chain of extra data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/DProperty.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoAggregated.h"
#include "core/types/Array.h"
#include "core/types/String.h"

class XoExtraData;

ZEPH_CLASS_DESC(XoInterface)

class ZEPH_EXPORT XoInterface : public XoAggregated {
    ZEPH_DECLARE_CLASS(XoInterface)

    XoInterface();
    XoInterface(const XoInterface&) : XoInterface() {}
    XoInterface& operator=(const XoInterface&) { return *this; }
    ~XoInterface() override;

    virtual zephTypes::String GetConfigName() const;
    virtual void ReadProperties();
    virtual void WriteProperties();
    virtual const char* GetPropertyDescription(const DProperty* property) const;

    uint32_t GetSizeEstimate() const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // Declaration.
    int32_t CreateProperties();
    void RemoveProperties();

    // Lookup.
    int32_t GetPropertyCount() const { return props_.Count(); }
    DProperty* GetPropertyNo(int32_t i) const { return props_.GetNo(i); }
    DProperty* _GetPropertyByName(const char* name) const;
    DProperty* GetPropertyByName(const char* name);
    DProperty* FindPropertyPrefix(const char* prefix) const;
    DProperty* GetPropertyByPtr(const void* member);

    // Setting.
    bool SetProperty(const char* name, const char* value);
    bool SetProperty(const char* name, int32_t value);
    bool _SetProperty(const char* name, const char* value);
    bool RemoveProperty(const char* name);
    DProperty* ApplyPtr(const void* member);
    void ApplyChanges();

    // Copying.
    void CopyPropertiesTo(XoInterface* other, bool custom_only) const;
    void CopyPropertiesFrom(const XoInterface* other, bool custom_only);
    bool HasCustomProperties() const;

    // Extra data.
    // False, and nothing changed, for no item or an item already in the
    // chain (adding it would close a loop).
    bool AddExtraData(XoExtraData* item);
    bool RemoveExtraData(XoExtraData* item);
    XoExtraData* FindExtraData(uint32_t id) const;
    XoExtraData* GetExtraData() const;

    // Chunk ids of this level.
    static constexpr uint32_t kStreamedPropertiesChunk = _ID;
    static constexpr uint32_t kExtraDataChunk = _ID + 1;

protected:
    virtual void DoAddProperties();
    virtual void OnPropertyChanged(DProperty* property);

    DProperty* AddProperty(const char* name, ClassDesc* cd = nullptr);
    DProperty* AddPropertyRO(const char* name, ClassDesc* cd = nullptr);
    DProperty* AddPropertyReg(const char* name, ClassDesc* cd = nullptr);

private:
    DProperty* NewCustom(const char* name, const char* value);
    bool SetDeclared(DProperty* p, const char* value);

    // A custom record whose name a declaration claims: the record is handed
    // to the class under the plain name, and its value goes to the bound
    // member once the declaration is over.
    struct Rebinding {
        DProperty* record;
        std::string value;
    };
    void Rebind(DProperty* record, const char* name, ClassDesc* cd);
    void FinishRebinding(std::vector<Rebinding>& list);
    // Set while CreateProperties runs the declaration.
    std::vector<Rebinding>* rebinding_ = nullptr;

    StrongPtr<XoExtraData> extra_;
    zephTypes::ArrayPtr<DProperty> props_;
    int32_t state_ = 0; // 0 undeclared, 1 declaring, 2 declared
};
