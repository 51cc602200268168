// XML scene files through the importer as the scene service creates it (by
// class name), with models found through the model-file index of a project
// folder written here: placement, the rotation forms, scales, lights and
// rooms, model references, and the files it must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "IOTestSupport.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoImportExport.h"
#include "core/testing/CoreTestEnvironment.h"

using namespace iotest;
using zephTypes::Matrix33;
using zephTypes::Vector3;

// A 3D importer standing in for the ".hxgeom" packages of a project: it
// places one group named after the file.
ZEPH_CLASS_DESC(FakeHxGeomImport)
class FakeHxGeomImport : public Xo3DImport {
    ZEPH_DECLARE_CLASS(FakeHxGeomImport)
    FakeHxGeomImport() { AddExtension("hxgeom"); }

protected:
    // The path is ignored and success is answered unconditionally, so the text in the ".hxgeom"
    // file plays no part. What counts is that this importer was picked for the extension at all.
    bool DoImport(const char*) override
    {
        // The name is a marker: ModelsAreFoundByTheirBaseName looks for it to tell this importer's
        // result from the twin ".tre" file.
        new XoGroup("from the hxgeom package", GetRoot());
        return true;
    }
};
ZEPH_IMPLEMENT_CLASS(FakeHxGeomImport, Xo3DImport, "Fake hxgeom importer", "zeph test")

namespace {

using zeph::testing::DebugHas;
using zeph::testing::DebugLines;

// Binary mode keeps line ends exactly as given, which the CRLF case of
// ParseErrorsNameTheFileAndRow relies on. The temporary stream closes at the end of the statement,
// so the file is complete before an import opens it. An existing file is overwritten.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Wraps the inside text in the given number of object elements: Nested(2, "x") gives
// "<object><object>x</object></object>". Zero levels give the inside text alone.
std::string Nested(int levels, const std::string& inside = "")
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<object>";
    text += inside;
    for (int i = 0; i < levels; ++i)
        text += "</object>";
    return text;
}

constexpr int kChainLength = 20;
// Counting from 100 gives names of equal length, chain100 to chain119, so none is the beginning of
// another when log lines are searched for them.
std::string ChainFile(int i) { return "chain" + std::to_string(100 + i); }

// The project's model folder, made before the first import builds the
// index: the scene service's "Path" names it.
class Project {
public:
    // The function-local static runs the setup once, on the first call. ImportFile calls this
    // before every import, so a test that runs alone still finds the folder ready.
    static Project& Get()
    {
        static Project project;
        return project;
    }
    std::string Models(const std::string& name) const { return dir_ / ("Models/" + name); }

private:
    // The order matters: the folder must exist before files are saved into it, and the scene path
    // is set last, when every model is in place. A file added after the index is built might not
    // be found.
    Project()
    {
        // Registered by hand because the class lives in this test program; without it the
        // "twin.hxgeom" reference would have no importer from here to go to.
        zeph_RegisterClass(&FakeHxGeomImport::_CD);
        zeph::testing::CaptureDebugLines();
        std::filesystem::create_directories(dir_.path() / "Models");
        // Every saved model carries a differently named child, so a test can tell from the child's
        // name which file was really loaded.
        Save("y.tre", "y part");
        Save("twin.tre", "from the tre file");
        // Two dots in the name: the reference "crate" must find this file, so its base name ends
        // at the first dot, not the last.
        Save("crate.box.tre", "crate part");
        WriteText(Models("twin.hxgeom"), "package");
        // The reference says "Self" while the file is "self.xml", so the loop closes only if the
        // lookup ignores case.
        WriteText(Models("self.xml"), "<Skylume><object Name='again'><Reference File='Self'/></object></Skylume>");
        // 600 levels are within the limit of 1024 by themselves. HostileFilesAnswerErrors refers
        // to this file from 1000 levels down, which passes the limit only if depth is counted
        // across nested files.
        WriteText(Models("deep.xml"), "<Skylume>" + Nested(600) + "</Skylume>");
        // A chain of scene files, each loading the next; the last is broken.
        for (int i = 0; i < kChainLength; ++i)
            WriteText(Models(ChainFile(i) + ".xml"),
                      i + 1 < kChainLength ? "<Skylume><object><Reference File='" + ChainFile(i + 1) +
                                                 "'/></object></Skylume>"
                                           : std::string("<Skylume><object>"));
        zeph_SetScenePath((dir_ / "Models").c_str());
    }
    void Save(const char* file, const char* part)
    {
        StrongPtr<XoGroup> model = new XoGroup("model");
        // The constructor attaches the part to the model, so SaveTree writes it along with its
        // parent.
        new XoGroup(part, model.get());
        EXPECT_TRUE(model->SaveTree(Models(file).c_str(), 0x27)) << file;
    }

    // A member of the static project, so the folder lasts as long as the scene path that points to
    // it is in use.
    TempDir dir_;
};

// The outcome of one import. Both strong pointers matter to the callers: raw pointers from Find or
// from the importer's object list are used long after the import, so the Imported value must
// outlive them.
struct Imported {
    // Stays false when the importer could not be created, so a test's check of ok covers that case
    // too.
    bool ok = false;
    StrongPtr<XoGroup> root;
    StrongPtr<Xo3DImport> importer;
    std::string file;

    // Answers null for an unknown name. Tests therefore check ok first with ASSERT_TRUE before
    // they use the result directly.
    XoEntity* Find(const char* name) const { return root->FindChildByName(name); }
};

// The scene file written as given and imported under a new root group, with
// the logs of the import alone.
Imported ImportFile(const std::string& file)
{
    // Comes before the logs are cleared, so that whatever the first-time setup logs is not counted
    // as output of this import.
    Project::Get();
    ClearLog();
    DebugLines().clear();
    Imported result;
    result.file = file;
    result.root = new XoGroup("root");
    result.importer = zeph_cast<Xo3DImport>(zeph_CreateClassByName("XoHxXMLImport"));
    if (!result.importer)
        return result;
    result.importer->SetRoot(result.root.get());
    result.ok = result.importer->Import(file.c_str());
    // The root is lent to the importer for the import alone. The group lives on through
    // result.root, and the importer still lists the objects it made, even those that were not
    // attached.
    result.importer->SetRoot(nullptr);
    return result;
}

// All calls share one folder for the whole run and, by default, one file name. A later call
// overwrites the text of an earlier one, so the file member of an older result may then name
// different content.
Imported ImportText(const std::string& text, const char* name = "scene.xml")
{
    static TempDir scenes;
    const std::string file = scenes / name;
    WriteText(file, text);
    return ImportFile(file);
}

// The added root element counts as one level of depth, and no line break is added, so the whole
// body starts on row 1.
Imported ImportScene(const std::string& body) { return ImportText("<Skylume>" + body + "</Skylume>"); }

::testing::AssertionResult Near(const Vector3& a, const Vector3& b)
{
    // The tolerance is absolute, 0.00001 per component. For the kilometre case it amounts to
    // equality, since neighbouring floats near 1000 are already about 0.00006 apart.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-5f)
            return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x
                                                 << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Near(const Matrix33& a, const Matrix33& b)
{
    // Compares row by row with the vector overload and passes its message on, with the number of
    // the first row that differs.
    for (int r = 0; r < 3; ++r)
        if (auto row = Near(a[r], b[r]); !row)
            return row << " in row " << r;
    return ::testing::AssertionSuccess();
}

// Keeps the order of the property's list, which the tests compare as well. A null property gives
// an empty list, so the result of LightingOf can be passed straight in.
std::vector<std::string> LightsOf(const XoLightingProperty* lighting)
{
    std::vector<std::string> names;
    for (int32_t i = 0; lighting && i < lighting->GetLightCount(); ++i)
        names.emplace_back(lighting->GetLightNo(i)->GetOwnName());
    return names;
}

// Null for a missing entity and for one without a render state, so a failed Find ends in a failed
// expectation and not in a crash.
XoLightingProperty* LightingOf(const XoEntity* entity)
{
    XoRenderState* state = entity ? entity->GetRenderState() : nullptr;
    return state ? zeph_cast<XoLightingProperty>(state->FindRenderProperty(&XoLightingProperty::_CD)) : nullptr;
}

} // namespace

TEST(XmlScene, PlacesObjectsInMetresWithTheFileAxesExchanged)
{
    // Every case places the file vector (1, 2, 3). Exchanging y and z gives (1, 3, 2), which is
    // then scaled to metres: for CM by 0.01, to (0.01, 0.03, 0.02). A null unit leaves the
    // attribute out and means metres. The unit names differ in case on purpose.
    const struct {
        const char* units;
        Vector3 at;
    } cases[] = {
        {"CM", Vector3(0.01f, 0.03f, 0.02f)}, {"mm", Vector3(0.001f, 0.003f, 0.002f)},
        {"INCH", Vector3(0.0254f, 0.0762f, 0.0508f)}, {"FEET", Vector3(0.3048f, 0.9144f, 0.6096f)},
        {"M", Vector3(1, 3, 2)}, {"KM", Vector3(1000, 3000, 2000)}, {nullptr, Vector3(1, 3, 2)},
    };
    for (const auto& c : cases) {
        const std::string units = c.units ? std::string(" Units='") + c.units + "'" : "";
        Imported scene = ImportScene("<object Name='o'><Position XYZ=' 1 , 2,3'" + units + "/></object>");
        ASSERT_TRUE(scene.ok) << (c.units ? c.units : "no units");
        EXPECT_TRUE(Near(scene.Find("o")->GetPosition(), c.at)) << (c.units ? c.units : "no units");
    }
    // Tag and attribute names are accepted in either case, and an empty name gets the same default
    // as a missing one.
    Imported scene = ImportScene("<OBJECT><position xyz='5'/></OBJECT><object NAME=''/>");
    ASSERT_TRUE(scene.ok);
    ASSERT_EQ(scene.root->GetChildCount(), 2);
    EXPECT_STREQ(scene.root->GetChildNo(0)->GetOwnName(), "object from XML");
    EXPECT_TRUE(Near(scene.root->GetChildNo(0)->GetPosition(), Vector3(5, 0, 0))) << "missing numbers are 0";
    EXPECT_STREQ(scene.root->GetChildNo(1)->GetOwnName(), "object from XML");
    EXPECT_EQ(scene.importer->GetImportedObjectCount(), 2);
}

TEST(XmlScene, RotationsFromAxesEulerAnglesOrAMatrix)
{
    // Each axis form below describes the same orientation.
    const Matrix33 turned(Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    StrongPtr<XoEntity> euler = new XoEntity;
    constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;
    // The file's angles are x = 10, y = 20, z = 30 degrees. Exchanging two axes mirrors space,
    // which reverses the sense of every rotation, so the angles arrive negated and in the order z,
    // x, y.
    euler->SetEuler(-30 * kDeg, -10 * kDeg, -20 * kDeg);
    StrongPtr<XoEntity> raw = new XoEntity;
    // The file's rows (1,2,3), (4,5,6), (7,8,9) with both the last two columns and the last two
    // rows exchanged. Going through an entity gives the expected matrix the same treatment by
    // SetMatrix as the imported one.
    raw->SetMatrix(Matrix33(1, 3, 2, 7, 9, 8, 4, 6, 5));

    // First case traced: DIR (1,0,0) stays as it is and UP (0,1,0) becomes (0,0,1) after the
    // exchange. Up x direction is then (0,1,0), the first row of the turned matrix; up and
    // direction are the second and third. In the second case UP is given but disregarded, because
    // DIR and RIGHT already settle the orientation. DOWN and LEFT count as negated UP and RIGHT.
    const struct {
        const char* attributes;
        Matrix33 matrix;
    } cases[] = {
        {"DIR='1,0,0' UP='0,1,0'", turned},                 // right = up x direction
        {"DIR='1,0,0' RIGHT='0,0,1' UP='5,5,5'", turned},   // up = direction x right
        {"DOWN='0,-1,0' LEFT='0,0,-1'", turned},            // direction = right x up
        {"XYZ='10, 20, 30'", euler->GetTransform().GetMatrix()},
        {"MATRIX='1,2,3, 4,5,6, 7,8,9'", raw->GetTransform().GetMatrix()},
        {"MATRIX=' 1 , 2 , 3 , 4 , 5 , 6 , 7 , 8 , 9 '", raw->GetTransform().GetMatrix()},
    };
    for (const auto& c : cases) {
        Imported scene = ImportScene(std::string("<object Name='o'><Rotation ") + c.attributes + "/></object>");
        ASSERT_TRUE(scene.ok) << c.attributes;
        EXPECT_TRUE(Near(scene.Find("o")->GetTransform().GetMatrix(), c.matrix)) << c.attributes;
    }

    // A direction alone is enough, and its length of 2 is normalised away: (0,0,2) becomes
    // (0,1,0). The roll is left open, so the other two axes are not compared.
    Imported pointed = ImportScene("<object Name='o'><Rotation DIR='0,0,2'/></object>");
    ASSERT_TRUE(pointed.ok);
    EXPECT_TRUE(Near(pointed.Find("o")->GetDirection(), Vector3(0, 1, 0))) << "direction only";

    // One axis other than the direction is too little. RIGHT beside XYZ shows that an axis
    // attribute takes precedence: the angles are not used as a fallback. A matrix needs exactly
    // nine numbers with commas between them; eight, ten and twelve are refused alike.
    const struct {
        const char* attributes;
        const char* error;
    } errors[] = {
        {"UP='0,1,0'", "Ill formatted rotation tag: not enough directional components set"},
        {"RIGHT='1,0,0' XYZ='1,2,3'", "Ill formatted rotation tag: not enough directional components set"},
        {"MATRIX='1,2,3,4,5,6,7,8'", "Ill formatted rotation tag: invalid matrix"},
        {"MATRIX='1 2 3 4 5 6 7 8 9'", "Ill formatted rotation tag: invalid matrix"},
        {"MATRIX='1,2,3,4,5,6,7,8,9,10'", "Ill formatted rotation tag: invalid matrix"},
        {"MATRIX='1,0,0, 0,1,0, 0,0,1, 0,0,0'", "Ill formatted rotation tag: invalid matrix"},
        {"", "Ill formatted rotation tag"},
    };
    for (const auto& e : errors) {
        Imported scene = ImportScene(std::string("<object><Rotation ") + e.attributes + "/></object>");
        EXPECT_FALSE(scene.ok) << e.attributes;
        // An assertion and not an expectation, because front() and back() on an empty log would be
        // undefined.
        ASSERT_FALSE(Log().empty()) << e.attributes;
        // The specific cause is logged first and the line naming the file last, as the error
        // travels outwards.
        EXPECT_EQ(Log().front(), e.error) << e.attributes;
        EXPECT_EQ(Log().back(), "Error in HX XML file " + scene.file) << e.attributes;
    }
}

TEST(XmlScene, ScalesAndTheCameraThatRefusesThem)
{
    // The second scale of "reset" replaces the first instead of multiplying it: its 0.00001 above
    // 1 is below 2^-16, about 0.000015, so the earlier 2, 3, 4 must be gone.
    Imported scene = ImportScene("<object Name='reset'><Scale XYZ='2,3,4'/><Scale U='1.00001'/></object>"
                                 "<object Name='scaled'><Scale XYZ='2,3,4'/></object>"
                                 "<object Name='uniform'><Scale U='2'/></object>");
    ASSERT_TRUE(scene.ok);
    EXPECT_FALSE(scene.Find("reset")->GetTransform().HasDeformation()) << "within 2^-16 of 1: no scale at all";
    // The file's (2, 3, 4) becomes (2, 4, 3), since scales follow the same exchange of y and z as
    // positions.
    EXPECT_TRUE(Near(scene.Find("scaled")->GetTransform().GetTotalMatrix(), Matrix33::Diagonal(2, 4, 3)));
    EXPECT_TRUE(Near(scene.Find("uniform")->GetTransform().GetTotalMatrix(), Matrix33::Diagonal(2, 2, 2)));

    Imported bad = ImportScene("<object><Scale U='big'/></object>");
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(LogHas("Ill formatted Scale tag"));

    Imported camera = ImportScene("<camera Name='eye'><Position XYZ='0,2,0'/><Scale U='2'/></camera>");
    EXPECT_FALSE(camera.ok);
    EXPECT_TRUE(LogHas("No scaling allowed on camera; remove scale tag"));
    EXPECT_EQ(camera.Find("eye"), nullptr) << "a camera is attached after its children";
    // The refused camera is not under the root, but the importer's list still holds it. The
    // position before the scale tag was applied, which is checked through that list.
    ASSERT_EQ(camera.importer->GetImportedObjectCount(), 1);
    auto* eye = zeph_cast<XoCamera>(camera.importer->GetImportedObjectNo(0));
    ASSERT_NE(eye, nullptr);
    EXPECT_TRUE(Near(eye->GetPosition(), Vector3(0, 0, 2)));
    // Tests this one bit and leaves the other hints open.
    EXPECT_EQ(eye->GetHints() & 0x80u, 0x80u);
}

TEST(XmlScene, TagsInThePlaceTheyBelong)
{
    Imported top = ImportScene("<Position XYZ='1,2,3'/>");
    EXPECT_FALSE(top.ok);
    EXPECT_TRUE(LogHas("Unknown object tag: Position"));
    EXPECT_TRUE(LogHas("Error in HX XML file " + top.file));

    Imported color = ImportScene("<object><Color RGB='1 0 0'/></object>");
    EXPECT_FALSE(color.ok) << "colours are for lights";
    EXPECT_TRUE(LogHas("Unknown object tag: Color"));

    Imported nested = ImportScene("<light><object/></light>");
    EXPECT_FALSE(nested.ok) << "only groups hold entities";
    EXPECT_TRUE(LogHas("Unknown object tag: object"));

    // A prop directly under the root element sets a property of the root group itself. The value
    // is everything after the equals sign, blanks included. Comments are skipped, and stray text
    // leaves a debug line without failing the import.
    Imported prop = ImportScene("<prop>Owner=the root</prop><object Name='o'><prop>HxAbstractColor=oak</prop></object>"
                                "<!-- a comment -->Some text");
    ASSERT_TRUE(prop.ok);
    EXPECT_STREQ(prop.root->GetPropertyByName("Owner")->ToString().c_str(), "the root");
    EXPECT_STREQ(prop.Find("o")->GetPropertyByName("HxAbstractColor")->ToString().c_str(), "oak");
    EXPECT_TRUE(DebugHas("Unexpected XML 'Content' : \"Some text\""));

    Imported empty = ImportScene("<object><prop/></object>");
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(LogHas("Ill formatted prop tag"));
}

TEST(XmlScene, ModelsAreFoundByTheirBaseName)
{
    // Folder, extension and case of a reference do not matter: there is no folder "x" in the
    // project, and "TWIN.tre" ends up at twin.hxgeom although it names the other file. Both kinds
    // of separator are accepted.
    Imported scene = ImportScene("<object Name='by folder'><Reference File='x/y.tre'/></object>"
                                 "<object Name='package'><Reference File='C:\\Models\\TWIN.tre'/></object>"
                                 "<object Name='library'><LibObject File='y'/></object>"
                                 "<object Name='box'><Geometry File='crate'/></object>");
    ASSERT_TRUE(scene.ok) << (Log().empty() ? "" : Log().front());
    EXPECT_NE(scene.Find("by folder")->FindChildByName("y part"), nullptr);
    EXPECT_EQ(scene.Find("by folder")->GetFlags() & 1u, 1u) << "a process point";
    EXPECT_NE(scene.Find("package")->FindChildByName("from the hxgeom package"), nullptr) << ".hxgeom beats .tre";
    EXPECT_EQ(scene.Find("package")->FindChildByName("from the tre file"), nullptr);
    // The library tag also records the name it was given as a property; a plain Reference does
    // not, as the last check on "by folder" shows.
    ASSERT_NE(scene.Find("library")->GetPropertyByName("libname"), nullptr);
    EXPECT_STREQ(scene.Find("library")->GetPropertyByName("libname")->ToString().c_str(), "y");
    EXPECT_NE(scene.Find("box")->FindChildByName("crate part"), nullptr);
    EXPECT_EQ(scene.Find("by folder")->GetPropertyByName("libname"), nullptr);

    // The debug line gives the base name, without the extension written in the reference.
    Imported missing = ImportScene("<object><Reference File='Nothing.tre'/></object>");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(DebugHas("3d model \"Nothing\" not found."));
    Imported unnamed = ImportScene("<object><Geometry File=''/></object>");
    EXPECT_FALSE(unnamed.ok);
}

TEST(XmlScene, AFileThatLoadsItselfIsRefused)
{
    // The file is opened by its path here and reached a second time through the index as "Self".
    // The debug line quotes the name as the reference spells it, and the path as the index found
    // it.
    Imported scene = ImportFile(Project::Get().Models("self.xml"));
    EXPECT_FALSE(scene.ok);
    EXPECT_TRUE(LogHas("Cannot load nested file"));
    EXPECT_TRUE(DebugHas("Failed to load 3d model \"Self\", something wrong with file \"" +
                         Project::Get().Models("self.xml") + "\"."));
    EXPECT_TRUE(LogHas("Error in HX XML file " + scene.file));
    // The object was attached before its children failed.
    EXPECT_NE(scene.Find("again"), nullptr);
}

TEST(XmlScene, ABrokenEndOfANestedChainIsReadOnceAndReportedOncePerFile)
{
    // Each file of the chain is imported once: the scene service finds it
    // under a name with other separators than the index gives, and a model
    // that failed is not loaded again in the same import. Before, every level
    // doubled the work (2^20 parses of the last file here).
    Imported chain = ImportFile(Project::Get().Models(ChainFile(0) + ".xml"));
    EXPECT_FALSE(chain.ok);
    for (int i = 0; i < kChainLength; ++i) {
        const std::string file = ChainFile(i) + ".xml";
        int errors = 0;
        // Adds 0 or 1 per line, so this counts lines that mention the file, not occurrences.
        for (const std::string& line : Log())
            errors += line.find(file) != std::string::npos;
        // The first file was opened by the test and not through the scene service, so it lacks the
        // service's line and has one error instead of two.
        EXPECT_EQ(errors, i == 0 ? 1 : 2) << file << " (the file's own error and the service's failed load)";
        if (i > 0) {
            int tries = 0;
            for (const std::string& line : DebugLines())
                tries += line.find("Failed to load 3d model \"" + ChainFile(i) + "\"") != std::string::npos;
            EXPECT_EQ(tries, 1) << file;
        }
    }
    EXPECT_TRUE(LogHas("Failed to import: " + Project::Get().Models(ChainFile(kChainLength - 1) + ".xml")));
    // The loop above accounts for 1 + 19 * 2 = 39 lines. The limit of 42 leaves little room for
    // repeated lines that name no file.
    EXPECT_LE(Log().size(), static_cast<size_t>(2 * kChainLength + 2));
}

TEST(XmlScene, LightsReachTheRootOrOnlyTheirRoom)
{
    // Colour numbers may be separated by commas or blanks, even mixed, and unlike positions their
    // order is kept: the specular 0, 0, 1 stays blue.
    Imported scene = ImportScene("<light Name='sun'><Color RGB='1, 0.5 0' SpecRGB='0,0,1'/></light>"
                                 "<object Name='outside'/>"
                                 "<room Name='hall'><light Name='lamp'/><object Name='inside'/></room>"
                                 "<room/><light/><camera/>");
    ASSERT_TRUE(scene.ok);
    auto* sun = zeph_cast<XoLight>(scene.Find("sun"));
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->GetColor(), zephTypes::DColor(1, 0.5f, 0));
    EXPECT_EQ(sun->GetSpecularColor(), zephTypes::DColor(0, 0, 1));
    EXPECT_NE(scene.Find("Room [from XML]"), nullptr);
    EXPECT_NE(scene.Find("Light from XML"), nullptr);
    EXPECT_NE(scene.Find("Camera from XML"), nullptr);

    XoEntity* hall = scene.Find("hall");
    // The lamp inside the room must be absent here, and the lights come in file order.
    EXPECT_EQ(LightsOf(LightingOf(scene.root.get())), (std::vector<std::string>{"sun", "Light from XML"}));
    ASSERT_NE(LightingOf(hall), nullptr);
    EXPECT_EQ(LightsOf(LightingOf(hall)), std::vector<std::string>{"lamp"});
    EXPECT_FALSE(LightingOf(hall)->combine) << "the room's list replaces the one around it";

    // What is lit: the lighting of the render states from the root down.
    XoRenderState stack;
    // The states are pushed from the outside in, as the order decides which list wins. With the
    // root alone its two lights apply; once the hall is pushed on top, only the lamp is left.
    stack.Push(scene.root->GetRenderState());
    StrongPtr<XoLightingProperty> outside =
        zeph_cast<XoLightingProperty>(stack.MakeRenderProperty(&XoLightingProperty::_CD));
    EXPECT_EQ(LightsOf(outside.get()), (std::vector<std::string>{"sun", "Light from XML"}));
    stack.Push(hall->GetRenderState());
    StrongPtr<XoLightingProperty> inside =
        zeph_cast<XoLightingProperty>(stack.MakeRenderProperty(&XoLightingProperty::_CD));
    EXPECT_EQ(LightsOf(inside.get()), std::vector<std::string>{"lamp"});
}

TEST(XmlScene, ParseErrorsNameTheFileAndRow)
{
    // The wrong end tag stands on row 3. The single log line also shows that a parse error does
    // not add the general "Error in HX XML file" line.
    Imported scene = ImportText("<Skylume>\n<object>\n</objekt>\n</Skylume>\n");
    EXPECT_FALSE(scene.ok);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log().front(), scene.file + "(3): Error reading end tag.");

    // The same error one row lower because of the blank line. A carriage return and its line feed
    // must count as one row end; counted separately they would give row 7.
    Imported crlf = ImportText("<Skylume>\r\n\r\n<object>\r\n</objekt>\r\n</Skylume>\r\n");
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log().front(), crlf.file + "(4): Error reading end tag.");
}

// Files that are not scenes, or that would make the parser or the walk go
// too deep, end in an error and leave nothing half-read behind.
TEST(XmlScene, HostileFilesAnswerErrors)
{
    // The number cases fail at different stages: 1e999 overflows on reading, a zero direction has
    // no length to divide by, the squares of 1e30 exceed the float range, and 1e38 km overflows
    // when multiplied by 1000. In the first depth case the root element makes 1024 objects 1025
    // levels.
    const struct {
        std::string text;
        const char* logged; // "%s" for the file name
        const char* debug;
    } cases[] = {
        {"<Skylume>" + Nested(1024) + "</Skylume>", "Error in HX XML file %s", "nested deeper than 1024"},
        {"<Skylume>" + Nested(100000) + "</Skylume>", "Error in HX XML file %s", "nested deeper than 1024"},
        {"<Skylume>" + Nested(1000, "<Reference File='deep'/>") + "</Skylume>", "Error in HX XML file %s",
         "nested deeper than 1024"},
        {"<Skylume><object><Position XYZ='nan,0,0'/></object></Skylume>", "Error in HX XML file %s",
         "Not a finite number in XML tag Position"},
        {"<Skylume><light><Color RGB='1 inf 0'/></light></Skylume>", "Error in HX XML file %s",
         "Not a finite number in XML tag Color"},
        {"<Skylume><object><Scale XYZ='1,1e999,1'/></object></Skylume>", "Error in HX XML file %s",
         "Not a finite number in XML tag Scale"},
        {"<Skylume><object><Rotation DIR='-nan,1,0'/></object></Skylume>", "Error in HX XML file %s",
         "Not a finite number in XML tag Rotation"},
        {"<Skylume><object><Rotation DIR='0,0,0'/></object></Skylume>", "Error in HX XML file %s",
         "Not a finite number in XML tag Rotation"},
        {"<Skylume><object><Rotation DIR='1e30,0,0' UP='0,1e30,0'/></object></Skylume>", "Error in HX XML file %s",
         "Not a finite number in XML tag Rotation"},
        {"<Skylume><object><Position XYZ='1e38,0,0' Units='KM'/></object></Skylume>", "Error in HX XML file %s",
         "Not a finite number in XML tag Position"},
        {"<!-- no root -->", "Not an HX XML file %s", nullptr},
        {"<scene/>", "Not an HX XML file %s", nullptr},
        {"", "%s(0): Error document empty.", nullptr},
        {"<Skylume><?xml version='1.0'?></Skylume>", "Error in HX XML file %s", nullptr},
    };
    for (const auto& c : cases) {
        // Failure messages show the first 60 characters, since the longest text has 100000 * 17 =
        // 1.7 million.
        const std::string shown = c.text.substr(0, 60);
        Imported scene = ImportText(c.text);
        EXPECT_FALSE(scene.ok) << shown;
        if (c.logged) {
            std::string expected = c.logged;
            // Every logged pattern must contain "%s": without it find() answers npos and replace()
            // throws.
            expected.replace(expected.find("%s"), 2, scene.file);
            EXPECT_TRUE(LogHas(expected)) << shown << (Log().empty() ? "" : ": " + Log().back());
        }
        // A null entry means that no particular debug line is expected; it does not mean that
        // there must be none.
        if (c.debug) {
            EXPECT_TRUE(DebugHas(c.debug)) << shown;
        }
    }

    // Exactly as deep as allowed (the root element counts) still reads.
    Imported deepest = ImportText("<Skylume>" + Nested(1023) + "</Skylume>");
    EXPECT_TRUE(deepest.ok);
    // What is no readable file fails without a message.
    const std::string folder = std::filesystem::path(deepest.file).parent_path().string();
    // An absent file, a folder in place of a file, and an empty name: in all three there is
    // nothing to read, so no error line about the content is expected either.
    for (const std::string& name : {folder + "/missing.xml", folder, std::string()}) {
        Imported none = ImportFile(name);
        EXPECT_FALSE(none.ok) << name;
        EXPECT_TRUE(Log().empty()) << name;
    }
}

TEST(XmlScene, WithoutARootTheSceneGoesToATemporaryGroup)
{
    Project::Get();
    StrongPtr<Xo3DImport> importer = zeph_cast<Xo3DImport>(zeph_CreateClassByName("XoHxXMLImport"));
    ASSERT_NE(importer, nullptr);
    // Used here for the file it writes. The scene is then read again by the importer above, which
    // was not given a root.
    Imported written = ImportScene("<object Name='alone'/>");
    ASSERT_TRUE(importer->Import(written.file.c_str()));
    // The importer's list is the way to reach the object after the import, as the caller has no
    // root to search.
    ASSERT_EQ(importer->GetImportedObjectCount(), 1);
    auto* alone = zeph_cast<XoEntity>(importer->GetImportedObjectNo(0));
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->GetParent(), nullptr) << "the temporary root went at the end";
}
