/*
 * Sets up the sound plug-in's library object, whose AddClasses adds the wave class and then the
 * device class.
 */
#include "AudexPlugIn.h"

#include "XoAudexDevice.h"
#include "XoAudexWave.h"

ZEPH_CLASS_DESC(AudexLib)

class AudexLib final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(AudexLib, 0)

    AudexLib()
    {
        AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, "zeph Core");
        AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, "zeph Types");
    }
    zephTypes::String GetName() const override { return "Audex"; }
    void AddClasses() override
    {
        AddClass(&XoAudexWave::_CD);
        AddClass(&XoAudexDevice::_CD);
    }
};

namespace audex {
const AudexCopyright copyright;
namespace {
AudexLib the_library;
}
// Other files see the object only through this reference to its base class, as AudexLib is defined
// here; it must follow the object it binds to.
XoPlugInLib& library = the_library;
} // namespace audex

ZEPH_IMPLEMENT_CLASS_EX(AudexLib, XoPlugInLib, "Audex plug-in", "Skylume", false, &audex::copyright, audex::kBuild,
                        &audex::library)

ZEPH_PLUGIN_EXPORTS(Audex, audex::the_library)
