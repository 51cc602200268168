/*
 * Builds scene objects from an XML file whose root element is "Skylume". DoImport refuses files
 * that are already open or nested too deep, parses the text and walks the tree: ProcessChildren,
 * ProcessNode and ProcessElement call each other down the elements, and the tag and the kind of
 * parent select the handler. Some handlers create an entity and go on into its children, some
 * change the parent, and Model loads another file, which may start a further import on the same
 * thread. The open files, failed models and depth count are therefore kept per thread and not per
 * importer.
 */
#include "plugins/io/XoHxXMLImport.h"

#include <tinyxml.h>

#include <locale.h>
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <numbers>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/stream/DFile.h"
#include "core/types/Matrix33.h"
#include "platform/Locale.h"
#include "plugins/io/XmlNesting.h"
#include "plugins/io/ZephIO.h"
#include "support/FileIndex.h"

ZEPHIO_IMPLEMENT_CLASS(XoHxXMLImport, Xo3DImport, "Hx_XML importer")

using zephTypes::Matrix33;
using zephTypes::Vector3;

namespace {

// Cameras and lights made here pass picks on to their group.
constexpr uint32_t kHintPickGroup = 0x80;

// ---- state shared by every import ------------------------------------------

// The files being imported, outermost first: a file that is already open
// further up is refused.
std::vector<std::string>& OpenFiles()
{
    // One list per thread: an import running on another thread is not mistaken for a file open
    // further up.
    thread_local std::vector<std::string> files;
    return files;
}

// Model files that failed to load during the outermost import: a file that
// many nested files name, or that the scene service reaches by more than one
// name, is read once.
std::unordered_set<std::string>& FailedModels()
{
    // Holds paths as found in the indexes, not the names written in the files. DoImport empties it
    // when the outermost import starts and ends.
    thread_local std::unordered_set<std::string> failed;
    return failed;
}

// Elements entered, counted on through the models a file loads.
thread_local int32_t walk_depth = 0;

// Counts one level for as long as it lives, so every way out of a scope gives the level back.
// XmlNestingDepth measures one file at a time; this count also bounds files that load each other.
// A level taken when kMaxDepth are already held is too deep.
class DepthLevel {
public:
    DepthLevel() { ++walk_depth; }
    ~DepthLevel() { --walk_depth; }
    DepthLevel(const DepthLevel&) = delete;
    DepthLevel& operator=(const DepthLevel&) = delete;
    bool TooDeep() const { return walk_depth > XoHxXMLImport::kMaxDepth; }
};

// Model looks in boxes first and falls back to models.
struct ModelIndexes {
    zephTypes::FileIndex boxes;
    zephTypes::FileIndex models;
};

// Built once, on the first import, from the scene service's search path.
const ModelIndexes& Indexes()
{
    static ModelIndexes indexes;
    static std::once_flag built;
    // Other threads wait here until both indexes are filled; after that they are just read. A
    // search path changed later has no effect on them.
    std::call_once(built, [] {
        std::string path;
        if (XoManager* scenes = zeph_GetService(&XoSceneCacheManager::_CD))
            if (DProperty* property = scenes->GetPropertyByName("Path"))
                path = property->ToString().c_str();
        zephTypes::BuildFileIndex(indexes.boxes, path.c_str(), ".box.tre");
        zephTypes::BuildFileIndex(indexes.models, path.c_str(), ".hxgeom .tre .zeph .xml .hxxml");
    });
    return indexes;
}

// ---- reading the file's texts -----------------------------------------------

bool Is(const char* text, const char* name) { return text && strcasecmp(text, name) == 0; }

// Names match whatever their case, unlike TinyXML's own lookup, and the first match wins. The text
// returned belongs to the document and is valid as long as that is.
const char* Attribute(const TiXmlElement* element, const char* name)
{
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        if (Is(a->Name(), name))
            return a->Value();
    return nullptr;
}

std::string NameOr(const TiXmlElement* element, const char* fallback)
{
    // An empty name counts as a missing one.
    const char* name = Attribute(element, "Name");
    return name && *name ? name : fallback;
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Numbers are C floating-point text whatever the process's locale says.
float ReadFloat(const char* text, char** end)
{
    // Made once, on first use. Under a locale with a decimal comma, plain strtof would read "1.5"
    // as 1.
    static const zeph::platform::ModuleLocale c_locale(LC_ALL_MASK, "C");
    return strtof_l(text, end, c_locale.Get());
}

// Up to `count` numbers, as scanf reads " %f , %f , %f" (a comma between
// each two) or, with `blanks`, "%f %f %f" after commas became blanks. Returns
// how many were read; the rest of `out` is left as it was.
int ReadNumbers(const char* text, float* out, int count, bool blanks = false)
{
    // A missing attribute arrives as null and reads as no numbers, so callers can pass the result
    // of Attribute directly.
    const char* p = text ? text : "";
    for (int i = 0; i < count; ++i) {
        // "1 , 2,3" gives three numbers either way. "1 2 3" gives one without blanks, since no
        // comma follows the 1, and three with them.
        if (i > 0) {
            while (IsBlank(*p) || (blanks && *p == ','))
                ++p;
            if (!blanks) {
                if (*p != ',')
                    return i;
                ++p;
            }
        }
        char* end = nullptr;
        const float value = ReadFloat(p, &end);
        // No progress means no number stands here; those already stored remain.
        if (end == p)
            return i;
        out[i] = value;
        p = end;
    }
    return count;
}

// A value read from the file must be a finite number: "nan", "inf" and
// overflowing texts are refused with a debug line.
bool Finite(const TiXmlElement* element, std::initializer_list<float> values)
{
    for (const float v : values) {
        if (!std::isfinite(v)) {
            zeph_Debug("Not a finite number in XML tag %s", element->Value());
            return false;
        }
    }
    return true;
}

// A vector attribute: three numbers (missing ones as given in `v`), the
// second and third exchanged.
bool FileVector(const TiXmlElement* element, const char* text, Vector3& v)
{
    // The defaults go in exchanged, so the exchange on the way out puts the missing ones back in
    // place. "1, 2, 3" becomes (1, 3, 2); "5" with defaults (1, 1, 1) becomes (5, 1, 1).
    float n[3] = {v.x, v.z, v.y};
    ReadNumbers(text, n, 3);
    v = Vector3(n[0], n[2], n[1]);
    return Finite(element, {v.x, v.y, v.z});
}

// Factor from the unit to metres, whatever the case of the name. Missing and unknown units count
// as metres.
double UnitFactor(const char* units)
{
    static constexpr struct {
        const char* name;
        double factor;
    } kUnits[] = {{"MM", 0.001}, {"CM", 0.01}, {"INCH", 0.0254}, {"FEET", 0.3048}, {"M", 1.0}, {"KM", 1000.0}};
    for (const auto& unit : kUnits)
        if (Is(units, unit.name))
            return unit.factor;
    return 1.0;
}

bool ReadWholeFile(const char* name, std::string& text)
{
    DFile file;
    if (!name || !*name || !file.Open(name, false) || !file.IsRegular())
        return false;
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    int32_t n = 0;
    while ((n = file.Read(buffer.data(), static_cast<int32_t>(buffer.size()))) > 0)
        bytes.append(buffer.data(), static_cast<size_t>(n));
    // The normalized text carries the zero padding that the depth scan and the parser rely on.
    text = zephio::NormalizeXmlText(bytes.data(), bytes.size());
    return true;
}

} // namespace

XoHxXMLImport::XoHxXMLImport()
{
    AddExtension("xml");
    AddExtension("hxxml");
}

XoHxXMLImport::~XoHxXMLImport() = default;

bool XoHxXMLImport::DoImport(const char* url)
{
    // Called for its effect: the first import builds the indexes here, before any model is looked
    // up.
    Indexes();
    const std::string name = url ? url : "";
    // Names are compared as given, apart from case. A loop that comes back under another spelling
    // is ended by the depth count that nested imports share.
    for (const std::string& open : OpenFiles())
        if (Is(open.c_str(), name.c_str()))
            return ErrorMsg("Cannot load nested file");

    std::string text;
    if (!ReadWholeFile(name.c_str(), text))
        return false;
    const std::string failed = "Error in HX XML file " + name;
    // Has to come before Parse: the count kept by DepthLevel starts on a finished document and
    // could not protect the parser.
    if (zephio::XmlNestingDepth(text, kMaxDepth) > kMaxDepth) {
        zeph_Debug("XML elements nested deeper than %d levels", static_cast<int>(kMaxDepth));
        return ErrorMsg(failed.c_str());
    }
    TiXmlDocument document(name);
    document.Parse(text.c_str());
    if (document.Error()) {
        const std::string message =
            name + "(" + std::to_string(document.ErrorRow()) + "): " + (document.ErrorDesc() ? document.ErrorDesc() : "");
        return ErrorMsg(message.c_str());
    }
    const TiXmlElement* root = document.RootElement();
    if (!root || !Is(root->Value(), "Skylume"))
        return ErrorMsg(("Not an HX XML file " + name).c_str());

    // An empty list means that no other import is running on this thread. Clearing the set lets a
    // model that failed in an earlier import be tried again.
    if (OpenFiles().empty())
        FailedModels().clear();
    OpenFiles().push_back(name);
    // Without a root from the caller a temporary group takes its place, so the handlers have a
    // group to attach to.
    current_root_ = GetRoot() ? GetRoot() : new XoGroup("Temporary Root 2000");
    bool ok = false;
    {
        // Stands for the root element, which does not pass through ProcessElement.
        DepthLevel level;
        ok = !level.TooDeep() && ProcessChildren(root, current_root_.get(), current_root_.get());
    }
    // Nothing returns between the push above and this point, so a failed walk cleans up as well. A
    // name left in the list would make the next import of that file fail.
    current_root_ = nullptr;
    OpenFiles().pop_back();
    if (OpenFiles().empty())
        FailedModels().clear();
    return ok ? NoError() : ErrorMsg(failed.c_str());
}

bool XoHxXMLImport::ProcessChildren(const TiXmlElement* element, XoEntity* parent, XoGroup* lights)
{
    // The first node that fails ends the walk; its false travels up through the handlers to
    // DoImport, which reports the file.
    for (const TiXmlNode* node = element->FirstChild(); node; node = node->NextSibling())
        if (!ProcessNode(node, parent, lights))
            return false;
    return true;
}

bool XoHxXMLImport::ProcessNode(const TiXmlNode* node, XoEntity* parent, XoGroup* lights)
{
    // Comments are passed over and stray text is merely logged, but other kinds of node, such as a
    // declaration inside the root element, fail the import.
    switch (node->Type()) {
    case TiXmlNode::TINYXML_COMMENT:
        return true;
    case TiXmlNode::TINYXML_TEXT:
        zeph_Debug("Unexpected XML 'Content' : \"%s\"", node->Value());
        return true;
    case TiXmlNode::TINYXML_ELEMENT:
        return ProcessElement(node->ToElement(), parent, lights);
    default:
        return false;
    }
}

bool XoHxXMLImport::ProcessElement(const TiXmlElement* element, XoEntity* parent, XoGroup* lights)
{
    // Held while the handler runs, so a file loaded by Model starts counting from this depth.
    const DepthLevel level;
    if (level.TooDeep()) {
        zeph_Debug("XML elements nested deeper than %d levels", static_cast<int>(kMaxDepth));
        return false;
    }
    const char* tag = element->Value();
    if (Is(tag, "prop"))
        return Prop(element, parent);
    // The import's root takes no placement: a Position directly under the file's root element
    // falls through to the unknown tag error.
    if (parent != current_root_.get()) {
        if (Is(tag, "Position"))
            return Position(element, parent);
        if (Is(tag, "Rotation"))
            return Rotation(element, parent);
        if (Is(tag, "Scale"))
            return Scale(element, parent);
        // The cast tested here is what allows Color to use a static_cast.
        if (Is(tag, "Color") && zeph_cast<XoLight>(parent))
            return Color(element, parent);
    }
    // Tags that make or load objects need a group as parent. Under another kind of parent they end
    // in the same error as an unknown tag.
    if (auto* group = zeph_cast<XoGroup>(parent)) {
        if (Is(tag, "object"))
            return Object(element, group, lights);
        if (Is(tag, "room"))
            return Room(element, group);
        if (Is(tag, "camera"))
            return Camera(element, group, lights);
        if (Is(tag, "light"))
            return Light(element, group, lights);
        // The two flags ask for geometry and for the name to be stored as "libname".
        if (Is(tag, "Reference"))
            return Model(element, group, false, false);
        if (Is(tag, "Geometry"))
            return Model(element, group, true, false);
        if (Is(tag, "LibObject"))
            return Model(element, group, true, true);
    }
    return ErrorMsg((std::string("Unknown object tag: ") + tag).c_str());
}

// ---- entities ------------------------------------------------------------------

bool XoHxXMLImport::Object(const TiXmlElement* element, XoGroup* parent, XoGroup* lights)
{
    StrongPtr<XoGroup> group = new XoGroup(NameOr(element, "object from XML").c_str());
    AddImportedObject(group.get());
    // Attached before its children are read, while Room, Camera and Light join their parent after
    // their children have succeeded.
    group->SetParent(parent);
    if (!ProcessChildren(element, group.get(), lights))
        return false;
    // The order matters: the group's volume is made once its children are in, and the parent's is
    // then updated from it.
    group->CreateBoundingVolume(0);
    parent->UpdateBoundingVolume(group.get(), 0.0f);
    return true;
}

// A room's lighting replaces what is lit around it: only the lights inside
// reach it.
bool XoHxXMLImport::Room(const TiXmlElement* element, XoGroup* parent)
{
    StrongPtr<XoGroup> room = new XoGroup(NameOr(element, "Room [from XML]").c_str());
    AddImportedObject(room.get());
    StrongPtr<XoLightingProperty> lighting = new XoLightingProperty;
    lighting->combine = false;
    room->CreateRenderState()->Push(lighting.get());
    // The room is passed both as the parent and as the group to be lit, so lights at any depth
    // inside it are tied to the room and not to what surrounds it.
    if (!ProcessChildren(element, room.get(), room.get()))
        return false;
    room->SetParent(parent);
    return true;
}

bool XoHxXMLImport::Camera(const TiXmlElement* element, XoGroup* parent, XoGroup* lights)
{
    StrongPtr<XoCamera> camera = new XoCamera(NameOr(element, "Camera from XML").c_str());
    camera->SetHint(kHintPickGroup);
    AddImportedObject(camera.get());
    // The children place the camera through Position and Rotation; a Scale among them fails the
    // import.
    if (!ProcessChildren(element, camera.get(), lights))
        return false;
    camera->SetParent(parent);
    return true;
}

bool XoHxXMLImport::Light(const TiXmlElement* element, XoGroup* parent, XoGroup* lights)
{
    StrongPtr<XoLight> light = new XoLight(NameOr(element, "Light from XML").c_str());
    light->SetHint(kHintPickGroup);
    AddImportedObject(light.get());
    if (!ProcessChildren(element, light.get(), lights))
        return false;
    light->SetParent(parent);
    // lights is the innermost room around the light, or the import's root group outside rooms. An
    // object in between does not narrow it.
    light->IncludeObject(lights);
    return true;
}

// A model file found by its name through the indexes, loaded through the
// scene service and moved into the parent.
bool XoHxXMLImport::Model(const TiXmlElement* element, XoGroup* parent, bool geometry, bool library)
{
    const char* file = Attribute(element, "File");
    const std::string name = zephTypes::ModelBaseName(file ? file : "");
    if (name.empty())
        return false;
    const ModelIndexes& indexes = Indexes();
    // A box file wins over another model of the same name and is loaded as geometry whatever the
    // tag asked for.
    const char* path = indexes.boxes.Find(name);
    if (path)
        geometry = true;
    else
        path = indexes.models.Find(name);
    if (!path) {
        zeph_Debug("3d model \"%s\" not found.", name.c_str());
        return false;
    }
    const std::string found = path;
    if (FailedModels().count(found))
        return false; // its failure was reported when it was tried

    // A model that is itself a scene file imports through an importer of its
    // own; what this import works on is kept aside meanwhile.
    XoGroup* root = GetRoot();
    StrongPtr<XoGroup> current = current_root_;
    // Loading into a group of its own keeps a failed or partial load out of the parent.
    StrongPtr<XoGroup> loaded = new XoGroup;
    const bool ok = zeph_LoadScene(loaded.get(), found.c_str(), 1.0f, geometry);
    // Restored before the result is looked at, so the failure path has the importer's own state
    // back too.
    SetRoot(root);
    current_root_ = current;
    if (!ok) {
        FailedModels().insert(found);
        zeph_Debug("Failed to load 3d model \"%s\", something wrong with file \"%s\".", file, found.c_str());
        return false;
    }
    // A model without children counts as loaded but leaves the parent as it was, its properties
    // included.
    if (loaded->GetChildCount() > 0) {
        parent->AddChildren(loaded.get());
        parent->CopyPropertiesFrom(loaded.get(), false);
        parent->SetProcessPoint(true);
    }
    if (library)
        parent->SetProperty("libname", name.c_str());
    return true;
}

// ---- settings of the parent --------------------------------------------------------

bool XoHxXMLImport::Prop(const TiXmlElement* element, XoEntity* parent)
{
    // Null unless the element's first child is text, so an empty prop element fails the import.
    const char* text = element->GetText();
    if (!text || !*text)
        return ErrorMsg("Ill formatted prop tag");
    // The whole text is passed as the property's name, with no value.
    parent->SetProperty(text, nullptr);
    return true;
}

bool XoHxXMLImport::Position(const TiXmlElement* element, XoEntity* entity)
{
    // These zeros stay when XYZ is missing, which moves the entity to the origin.
    Vector3 v(0, 0, 0);
    if (!FileVector(element, Attribute(element, "XYZ"), v))
        return false;
    const double factor = UnitFactor(Attribute(element, "Units"));
    float at[3];
    for (int i = 0; i < 3; ++i) {
        // A large number in kilometres may leave the range of a float.
        const double metres = v[i] * factor;
        // Converting a double beyond a float's range is undefined, so infinity is put in its place
        // for Finite to refuse. 3e36 KM is 3e39 metres, above the largest float of about 3.4e38.
        // An ordinary 250 CM gives 2.5.
        at[i] = std::fabs(metres) <= std::numeric_limits<float>::max() ? static_cast<float>(metres) : INFINITY;
    }
    if (!Finite(element, {at[0], at[1], at[2]}))
        return false;
    entity->MoveTo(Vector3(at[0], at[1], at[2]));
    return true;
}

bool XoHxXMLImport::Rotation(const TiXmlElement* element, XoEntity* entity)
{
    // Rows: right, up, direction.
    Vector3 rows[3] = {Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(0, 0, 0)};
    bool right = false;
    bool up = false;
    bool direction = false;
    // Opposite names share a row and a flag. The table is read in order, so DOWN replaces UP and
    // LEFT replaces RIGHT when both are given.
    const struct {
        const char* attribute;
        int row;
        bool negate;
        bool* set;
    } kAxes[] = {{"DIR", 2, false, &direction}, {"UP", 1, false, &up},       {"DOWN", 1, true, &up},
                 {"RIGHT", 0, false, &right},   {"LEFT", 0, true, &right}};
    for (const auto& axis : kAxes) {
        if (const char* text = Attribute(element, axis.attribute)) {
            Vector3 v(0, 0, 0);
            if (!FileVector(element, text, v))
                return false;
            rows[axis.row] = axis.negate ? -v : v;
            *axis.set = true;
        }
    }
    // The axes given make the rotation; what is made of them must be finite
    // too (a cross product can overflow, a zero direction has no length).
    const auto set_matrix = [&]() {
        if (!Finite(element, {rows[0].x, rows[0].y, rows[0].z, rows[1].x, rows[1].y, rows[1].z, rows[2].x,
                              rows[2].y, rows[2].z}))
            return false;
        entity->SetMatrix(Matrix33(rows[0], rows[1], rows[2]));
        return true;
    };
    // Two axes give the third by a cross product in cyclic order: right = up x direction, up =
    // direction x right, direction = right x up. UP "0,0,1" and DIR "0,1,0" are stored as (0, 1,
    // 0) and (0, 0, 1), and right becomes (1, 0, 0).
    if (direction && up && !right) {
        rows[0] = zephTypes::Cross(rows[1], rows[2]);
        return set_matrix();
    } else if (direction && right) {
        // Also taken when all three axes are given: the up from the file is then replaced by the
        // one computed here.
        rows[1] = zephTypes::Cross(rows[2], rows[0]);
        return set_matrix();
    } else if (direction) {
        // The unit vector serves the check alone; SetDirection gets the row as it was read.
        const Vector3 unit = rows[2].Normalized();
        if (!Finite(element, {unit.x, unit.y, unit.z}))
            return false;
        entity->SetDirection(rows[2]);
    } else if (up && right) {
        rows[2] = zephTypes::Cross(rows[0], rows[1]);
        return set_matrix();
    } else if (up || right) {
        // A direction is enough by itself, but up or right alone is refused, even if XYZ or MATRIX
        // is present too.
        return ErrorMsg("Ill formatted rotation tag: not enough directional components set");
    } else if (const char* xyz = Attribute(element, "XYZ")) {
        // Angles in degrees; missing ones stay zero.
        float a[3] = {0, 0, 0};
        ReadNumbers(xyz, a, 3);
        if (!Finite(element, {a[0], a[1], a[2]}))
            return false;
        constexpr double kRadians = std::numbers::pi / 180.0;
        // The file's third, first and second angles are passed, negated and in radians: "90, 0, 0"
        // reaches SetEuler with -pi/2 as its second argument and zeros beside it.
        entity->SetEuler(static_cast<float>(-a[2] * kRadians), static_cast<float>(-a[0] * kRadians),
                         static_cast<float>(-a[1] * kRadians));
    } else if (const char* matrix = Attribute(element, "MATRIX")) {
        // Exactly nine: a tenth number means the text is not the matrix it
        // looks like.
        float m[10];
        if (ReadNumbers(matrix, m, 10) != 9)
            return ErrorMsg("Ill formatted rotation tag: invalid matrix");
        if (!Finite(element, {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]}))
            return false;
        // The second and third axes are exchanged in rows and columns alike, matching FileVector.
        // m[5], in row 2 and column 3 of the file, lands in row 3 and column 2; an identity matrix
        // stays one.
        entity->SetMatrix(Matrix33(m[0], m[2], m[1], m[6], m[8], m[7], m[3], m[5], m[4]));
    } else {
        return ErrorMsg("Ill formatted rotation tag");
    }
    return true;
}

bool XoHxXMLImport::Scale(const TiXmlElement* element, XoEntity* entity)
{
    if (zeph_cast<XoCamera>(entity))
        return ErrorMsg("No scaling allowed on camera; remove scale tag");
    if (const char* xyz = Attribute(element, "XYZ")) {
        // Missing factors are 1, so XYZ "2" stretches the first axis alone. When XYZ is present, U
        // is not looked at.
        Vector3 v(1, 1, 1);
        if (!FileVector(element, xyz, v))
            return false;
        entity->ScaleTo(v);
        return true;
    }
    // One factor for all axes, and required here. "1.00001" differs from 1 by less than 1/65536
    // (about 0.000015) and so resets the deformation.
    float u = 0;
    if (ReadNumbers(Attribute(element, "U"), &u, 1) != 1)
        return ErrorMsg("Ill formatted Scale tag");
    if (!Finite(element, {u}))
        return false;
    // Within 2^-16 of 1 is no scale at all.
    if (std::fabs(u - 1.0f) < 1.0f / 65536.0f)
        entity->ResetDeform();
    else
        entity->ScaleTo(u);
    return true;
}

bool XoHxXMLImport::Color(const TiXmlElement* element, XoEntity* entity)
{
    // Valid because ProcessElement sends this tag here only for a light.
    auto* light = static_cast<XoLight*>(entity);
    if (const char* rgb = Attribute(element, "RGB")) {
        float c[3] = {0, 0, 0};
        // Commas and blanks both separate, so "1 0.5 0" and "1,0.5,0" read the same. Missing
        // components are 0.
        ReadNumbers(rgb, c, 3, true);
        if (!Finite(element, {c[0], c[1], c[2]}))
            return false;
        light->SetColor(zephTypes::DColor(c[0], c[1], c[2]));
    }
    // Independent of RGB: an attribute that is absent leaves its colour alone, and an element with
    // neither still succeeds.
    if (const char* specular = Attribute(element, "SpecRGB")) {
        float c[3] = {0, 0, 0};
        ReadNumbers(specular, c, 3, true);
        if (!Finite(element, {c[0], c[1], c[2]}))
            return false;
        light->SetSpecularColor(zephTypes::DColor(c[0], c[1], c[2]));
    }
    return true;
}
