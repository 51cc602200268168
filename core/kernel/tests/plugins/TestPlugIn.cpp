// A small plug-in for the plug-in manager's tests. One source, built in
// several variants; CMake passes:
//   PLUGIN            the plug-in's name (library class <name>Lib, object
//                     class <name>Object, export RegisterPlugInClasses_<name>)
//   PLUGIN_BUILT_FOR  the core version its zeph_DllMain2 answers
//   PLUGIN_REQUIRES   the "ZEPH_CORE_VER" it requires
#include "core/kernel/XoPlugInManager.h"
#include "core/object/XoNamed.h"

#define TP_CAT2(a, b) a##b
#define TP_CAT(a, b) TP_CAT2(a, b)
#define TP_STR2(a) #a
#define TP_STR(a) TP_STR2(a)
#define LIB_CLASS TP_CAT(PLUGIN, Lib)
#define OBJECT_CLASS TP_CAT(PLUGIN, Object)

// One level more, so that the class names above are expanded before the
// object model's macros paste them.
#define TP_CLASS_DESC(X) ZEPH_CLASS_DESC(X)
#define TP_DECLARE_CLASS(X) ZEPH_DECLARE_CLASS(X)
#define TP_DECLARE_CLASS_ID(X, id) ZEPH_DECLARE_CLASS_ID(X, id)
#define TP_IMPLEMENT_CLASS_EX(...) ZEPH_IMPLEMENT_CLASS_EX(__VA_ARGS__)
#define TP_PLUGIN_EXPORTS_FOR(...) ZEPH_PLUGIN_EXPORTS_FOR(__VA_ARGS__)

namespace {

constexpr int32_t kPlugInBuild = 2600;

class CR_TestPlugIn final : public Copyright {
public:
    uint32_t GetID() const override { return 0x7E57; }
    zephTypes::String GetOwner() const override { return "Test plug-in"; }
    zephTypes::String GetEmail() const override { return ""; }
    zephTypes::String GetCompany() const override { return "zeph tests"; }
    zephTypes::String GetURL() const override { return ""; }
};
const CR_TestPlugIn copyright;

} // namespace

TP_CLASS_DESC(OBJECT_CLASS)
class OBJECT_CLASS : public XoNamed {
    TP_DECLARE_CLASS(OBJECT_CLASS)
};

TP_CLASS_DESC(LIB_CLASS)
class LIB_CLASS final : public XoPlugInLib {
    TP_DECLARE_CLASS_ID(LIB_CLASS, 0)

    LIB_CLASS()
    {
        AddVersion("ZEPH_CORE_VER", PLUGIN_REQUIRES, "zeph Core");
        AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, "zeph Types");
    }
    zephTypes::String GetName() const override { return TP_STR(PLUGIN); }
    void AddClasses() override
    {
        AddVersion(TP_STR(PLUGIN) "_VER", 3, TP_STR(PLUGIN));
        AddClass(&OBJECT_CLASS::_CD);
    }
};

static LIB_CLASS library;

TP_IMPLEMENT_CLASS_EX(OBJECT_CLASS, XoNamed, "Test plug-in object", "zeph Test", true, &copyright,
                      kPlugInBuild, &library)
TP_IMPLEMENT_CLASS_EX(LIB_CLASS, XoPlugInLib, "Test plug-in library", "zeph Test", false, &copyright,
                      kPlugInBuild, &library)

TP_PLUGIN_EXPORTS_FOR(PLUGIN, library, PLUGIN_BUILT_FOR)
