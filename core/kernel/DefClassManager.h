// The default class manager. Its start registers every class of the core
// (CoreClasses.cpp); plug-ins register theirs when they load.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/kernel/XoClassManager.h"
#include "core/types/HashMap.h"

ZEPH_CLASS_DESC(DefClassManager)

class ZEPH_EXPORT DefClassManager : public XoClassManager {
    ZEPH_DECLARE_CLASS(DefClassManager)

    DefClassManager() = default;
    ~DefClassManager() override;

    void RegisterClass(ClassDesc* cd) override;
    void UnregisterClass(ClassDesc* cd) override;
    ClassDesc* FindClassDesc(uint32_t class_id) override;
    ClassDesc* FindClassDescByName(const char* name) override;
    ClassDesc* FindClassDescByNameIC(const char* name) override;
    int32_t GetDerivedClasses(uint32_t class_id, zephTypes::ArrayPtr<ClassDesc>& out) override;
    XoBasic* CreateClass(uint32_t class_id) override;
    XoBasic* CreateClassByName(const char* name) override;
    XoBasic* CreateClassByNameIC(const char* name) override;
    int32_t GetClassDescCount() override;
    ClassDesc* GetClassDescNo(int32_t index) override;
    zephTypes::String GetClassName(uint32_t class_id) override;
    uint32_t GetClassID(const char* name) override;

protected:
    bool DoStart() override;
    bool DoStop(bool force) override;

private:
    struct Registration {
        ClassDesc* cd = nullptr;
        int32_t count = 0;
    };

    void RegisterOne(ClassDesc* cd);
    void UnregisterOne(ClassDesc* cd);
    void Activate(ClassDesc* cd);
    void Deactivate(int32_t list_index);
    int32_t FindActiveIndex(uint32_t class_id) const;
    void ReportUnknownName(const char* class_part);
    bool LoadPlugIn(const char* plugin_name);
    // The lookup of a "[plug-in:]class" name through `search` (given the
    // class part): a plug-in name alone is loaded and finds nothing; a class
    // not found is searched again once its plug-in is loaded, then reported.
    using NameSearch = std::function<ClassDesc*(const std::string& cls)>;
    ClassDesc* FindNamed(const char* name, const NameSearch& search);

    zephTypes::ArrayVal<Registration> registry_{16};
    zephTypes::ArrayPtr<ClassDesc> classes_{16};
    zephTypes::HashMap<ClassDesc*> id_map_;
};
