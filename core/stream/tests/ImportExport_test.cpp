// The import framework: extensions and protocols, Import's URL handling and
// reset, the scene dispatcher choosing among registered 3D importers by
// extension (and falling back to another file beside the one asked for), and
// the tree-stream importer reading object files through the file service.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "core/kernel/ZephClasses.h"
#include "core/stream/FileStream.h"
#include "core/stream/XoFileManager.h"
#include "core/stream/XoSceneIO.h"
#include "core/stream/XoTreeStreamImport.h"
#include "core/kernel/Zeph.h"

using namespace streamtest;

// A 3D importer for the tests: handles "tst" and "Both"; an import succeeds
// when the file exists and lists one new node carrying the file's size. It
// keeps what the dispatcher handed it.
ZEPH_CLASS_DESC(TestSceneImport)
class TestSceneImport : public Xo3DImport {
    ZEPH_DECLARE_CLASS(TestSceneImport)

    TestSceneImport()
    {
        AddExtension("tst");
        AddExtension("Both");
    }

    static std::vector<std::string> calls;
    static uint32_t seen_mask;
    static double seen_scaling;
    static XoGroup* seen_root;

    using Xo3DImport::AddExtension; // the tests add long ones

protected:
    bool DoImport(const char* url) override
    {
        calls.emplace_back(GetCD()->GetNameText() + std::string(":") + url);
        seen_mask = GetImportMask();
        seen_scaling = GetScaling();
        seen_root = GetRoot();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(url, ec))
            return ErrorMsg("no such test scene");
        StrongPtr<StreamTestNode> node = new StreamTestNode;
        node->value = static_cast<int32_t>(std::filesystem::file_size(url, ec));
        AddImportedObject(node);
        AddImportedObject(node); // listed once
        AddImportedObject(nullptr);
        return true;
    }
};
ZEPH_IMPLEMENT_CLASS(TestSceneImport, Xo3DImport, "Test scene importer", "zeph tests")

std::vector<std::string> TestSceneImport::calls;
uint32_t TestSceneImport::seen_mask = 0;
double TestSceneImport::seen_scaling = 0;
XoGroup* TestSceneImport::seen_root = nullptr;

// A second importer of "both" that never succeeds, registered after the
// first, and one that handles "late" and is registered only by one test.
ZEPH_CLASS_DESC(TestFailingImport)
class TestFailingImport : public TestSceneImport {
    ZEPH_DECLARE_CLASS(TestFailingImport)
    TestFailingImport()
    {
        ClearExtensions();
        AddExtension("both");
        AddExtension("3ds");
    }

protected:
    bool DoImport(const char* url) override
    {
        calls.emplace_back(std::string("TestFailingImport:") + url);
        return ErrorMsg("cannot read");
    }
};
ZEPH_IMPLEMENT_CLASS(TestFailingImport, TestSceneImport, "Test failing importer", "zeph tests")

ZEPH_CLASS_DESC(TestLateImport)
class TestLateImport : public TestSceneImport {
    ZEPH_DECLARE_CLASS(TestLateImport)
    TestLateImport()
    {
        ClearExtensions();
        AddExtension("late");
    }
};
ZEPH_IMPLEMENT_CLASS(TestLateImport, TestSceneImport, "Test importer registered late", "zeph tests")

// An abstract 3D importer: the dispatcher cannot make one and skips it.
ZEPH_CLASS_DESC(TestAbstractImport)
class TestAbstractImport : public Xo3DImport {
    ZEPH_DECLARE_CLASS(TestAbstractImport)
};
ZEPH_IMPLEMENT_ABSTRACT_CLASS(TestAbstractImport, Xo3DImport, "Test abstract importer", "zeph tests")

namespace {

void RegisterTestImporters()
{
    for (ClassDesc* cd :
         std::initializer_list<ClassDesc*>{&TestSceneImport::_CD, &TestAbstractImport::_CD, &TestFailingImport::_CD})
        if (zeph_FindClassDesc(cd->GetID()) != cd)
            zeph_RegisterClass(cd);
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Writes a tree file: a root node with two children, and a second root.
void WriteTree(const std::string& path)
{
    StrongPtr<StreamTestNode> first = new StreamTestNode;
    first->value = 1;
    first->AddChild(11);
    first->AddChild(12);
    StrongPtr<StreamTestNode> second = new StreamTestNode;
    second->value = 2;
    XoStreamed* roots[] = {first.get(), second.get()};
    FileStream out;
    ASSERT_TRUE(out.Write(path.c_str(), roots, 2));
}

std::vector<int32_t> ImportedValues(const Xo3DImport& importer)
{
    std::vector<int32_t> values;
    for (int32_t i = 0; i < importer.GetImportedObjectCount(); ++i) {
        auto* node = zeph_cast<StreamTestNode>(importer.GetImportedObjectNo(i));
        values.push_back(node ? node->value : -1);
    }
    return values;
}

} // namespace

TEST(ImportExport, ExtensionsAreKeptLowerCaseWithoutTheDot)
{
    StrongPtr<XoTreeStreamImport> tree = new XoTreeStreamImport;
    const struct {
        const char* extension;
        bool handled;
    } cases[] = {{"tre", true}, {"TRE", true}, {"Zeph", true}, {".tre", false},
                 {"tr", false},  {"", false},    {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension ? c.extension : "(null)");
        EXPECT_EQ(tree->HandlesExtension(c.extension), c.handled);
    }
    ASSERT_EQ(tree->GetExtensionCount(), 2);
    EXPECT_STREQ(tree->GetExtensionNo(0), "zeph");
    EXPECT_STREQ(tree->GetExtensionNo(1), "tre");
    EXPECT_EQ(tree->GetExtensionNo(2), nullptr);
    EXPECT_EQ(tree->GetExtensionNo(-1), nullptr);

    StrongPtr<TestSceneImport> test = new TestSceneImport;
    EXPECT_STREQ(test->GetExtensionNo(1), "both");
    test->AddExtension(std::string(300, 'X').c_str());
    EXPECT_EQ(std::string(test->GetExtensionNo(2)), std::string(255, 'x'));
}

TEST(ImportExport, OnlyFileUrlsAreTheDefaultProtocol)
{
    StrongPtr<XoTreeStreamImport> tree = new XoTreeStreamImport;
    const struct {
        const char* url;
        bool handled;
    } cases[] = {{nullptr, true},       {"", true},          {"file://a.tre", true}, {"files", true},
                 {"FILE://a.tre", false}, {"res://a.tre", false}, {"a.tre", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url ? c.url : "(null)");
        EXPECT_EQ(tree->HandlesProtocol(c.url), c.handled);
    }
}

TEST(ImportExport, ImportStripsTheLowerCaseFileSchemeAndStartsAfresh)
{
    TempDir dir;
    const std::string scene = dir.File("a.tst");
    WriteText(scene, "12345");
    StrongPtr<TestSceneImport> importer = new TestSceneImport;

    const struct {
        std::string url;
        std::string passed;
        bool ok;
    } cases[] = {
        {"file://" + scene, scene, true},
        {scene, scene, true},
        {"FILE://" + scene, "FILE://" + scene, false},
        {"file:" + scene, "file:" + scene, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        TestSceneImport::calls.clear();
        EXPECT_EQ(importer->Import(c.url.c_str()), c.ok);
        EXPECT_EQ(importer->GetSuccess(), c.ok);
        EXPECT_EQ(TestSceneImport::calls, std::vector<std::string>{"TestSceneImport:" + c.passed});
        // Each import starts with an empty list; a failure leaves it empty.
        EXPECT_EQ(ImportedValues(*importer), c.ok ? std::vector<int32_t>{5} : std::vector<int32_t>{});
        // A success clears the error a failure left behind.
        EXPECT_EQ(importer->HasError(), !c.ok);
    }
}

TEST(ImportExport, ImportMaskAndScalingDefaults)
{
    StrongPtr<TestSceneImport> importer = new TestSceneImport;
    EXPECT_EQ(importer->GetImportMask(), 0xFFu);
    TestSceneImport::seen_scaling = 0;
    importer->Import("nothing.tst");
    EXPECT_EQ(TestSceneImport::seen_scaling, 1.0);

    // The bits above the low byte belong to the importer itself.
    struct WideMask : TestSceneImport {
        WideMask() { import_mask_ = 0xFF00FF; }
    };
    StrongPtr<WideMask> wide = new WideMask;
    wide->SetImportMask(4660); // 0x1234
    EXPECT_EQ(wide->GetImportMask(), 0xFF0034u);
}

TEST(ImportExport, SceneIOCollectsTheRegisteredImportersInTheirOrder)
{
    RegisterTestImporters();
    StrongPtr<XoSceneIO> scenes = new XoSceneIO;

    std::vector<std::string> names;
    for (int32_t i = 0; i < scenes->GetImporterCount(); ++i)
        names.emplace_back(scenes->GetImporterNo(i)->GetOwnName());
    // The core's tree loader first (registered with the core's classes),
    // then the test classes; no abstract class, no dispatcher.
    EXPECT_EQ(names, (std::vector<std::string>{"XoTreeStreamImport", "TestSceneImport", "TestFailingImport"}));

    std::vector<std::string> extensions;
    for (int32_t i = 0; i < scenes->GetExtensionCount(); ++i)
        extensions.emplace_back(scenes->GetExtensionNo(i));
    EXPECT_EQ(extensions, (std::vector<std::string>{"zeph", "tre", "tst", "both", "both", "3ds"}));

    // Plug-ins loaded later are seen after RegisterClasses.
    zeph_RegisterClass(&TestLateImport::_CD);
    EXPECT_FALSE(scenes->HandlesExtension("late"));
    scenes->RegisterClasses();
    EXPECT_EQ(scenes->GetImporterCount(), 4);
    EXPECT_TRUE(scenes->HandlesExtension("late"));
    zeph_UnregisterClass(&TestLateImport::_CD);
}

TEST(ImportExport, SceneIOHandsTheFileToTheFirstImporterThatSucceeds)
{
    RegisterTestImporters();
    TempDir dir;
    const std::string both = dir.File("model.both");
    WriteText(both, "abc");
    StrongPtr<XoSceneIO> scenes = new XoSceneIO;
    int root_stand_in = 0;
    auto* root = reinterpret_cast<XoGroup*>(&root_stand_in); // only passed on, never used
    scenes->SetRoot(root);
    scenes->SetScaling(2.5);
    scenes->SetImportMask(0x42);

    TestSceneImport::calls.clear();
    ASSERT_TRUE(scenes->Import(("file://" + both).c_str()));
    EXPECT_TRUE(scenes->GetSuccess());
    EXPECT_EQ(TestSceneImport::calls, std::vector<std::string>{"TestSceneImport:" + both});
    EXPECT_EQ(TestSceneImport::seen_mask, 0x42u);
    EXPECT_EQ(TestSceneImport::seen_scaling, 2.5);
    EXPECT_EQ(TestSceneImport::seen_root, root);
    // The objects move from the importer to the dispatcher.
    EXPECT_EQ(ImportedValues(*scenes), std::vector<int32_t>{3});
    EXPECT_EQ(scenes->GetImporterNo(1)->GetImportedObjectCount(), 0);
    EXPECT_EQ(scenes->GetImportedObjectNo(0)->GetRefCount(), 1);

    // A file the first importer cannot read goes on to the next one, and a
    // failure of all leaves the dispatcher empty and unsuccessful.
    TestSceneImport::calls.clear();
    Log().Clear();
    EXPECT_FALSE(scenes->Import(dir.File("missing.both").c_str()));
    EXPECT_FALSE(scenes->GetSuccess());
    EXPECT_EQ(scenes->GetImportedObjectCount(), 0);
    EXPECT_EQ(TestSceneImport::calls, (std::vector<std::string>{"TestSceneImport:" + dir.File("missing.both"),
                                                                "TestFailingImport:" + dir.File("missing.both")}));

    // An extension nobody handles reaches no importer (and nothing is
    // beside it).
    TestSceneImport::calls.clear();
    EXPECT_FALSE(scenes->Import(dir.File("other.obj").c_str()));
    EXPECT_TRUE(TestSceneImport::calls.empty());
}

TEST(ImportExport, SceneIOFallsBackToAnotherFileBesideTheOneAskedFor)
{
    RegisterTestImporters();
    TempDir dir;
    WriteTree(dir.File("house.tre"));
    WriteText(dir.File("house.3ds"), "a 3ds file nobody reads");
    WriteText(dir.File("house"), "no extension");
    std::filesystem::create_directory(dir.File("house.dir"));
    // "shed.*" finds this backup, which must not stand in for shed.3ds.
    WriteTree(dir.File("shed.old.tre"));
    StrongPtr<XoSceneIO> scenes = new XoSceneIO;

    const struct {
        const char* name;
        std::string url;
        bool ok;
    } cases[] = {
        {"an importer fails on the file", dir.File("house.3ds"), true},
        {"no importer for the extension", dir.File("house.max"), true},
        {"a file URL", "file://" + dir.File("house.3ds"), true},
        {"nothing beside it", dir.File("garage.3ds"), false},
        {"only a differently named file beside it", dir.File("shed.3ds"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scenes->Import(c.url.c_str()), c.ok);
        EXPECT_EQ(ImportedValues(*scenes), c.ok ? (std::vector<int32_t>{1, 11, 12, 2}) : std::vector<int32_t>{});
    }
}

TEST(ImportExport, TreeStreamImportListsEveryObjectOfTheFile)
{
    TempDir dir;
    const std::string path = dir.File("scene.tre");
    WriteTree(path);
    StrongPtr<XoTreeStreamImport> tree = new XoTreeStreamImport;

    Log().Clear();
    ASSERT_TRUE(tree->Import(path.c_str()));
    // In stream-id order: each root with its children after it.
    EXPECT_EQ(ImportedValues(*tree), (std::vector<int32_t>{1, 11, 12, 2}));
    auto* first = zeph_cast<StreamTestNode>(tree->GetImportedObjectNo(0));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->children.Count(), 2);
    EXPECT_EQ(first->children[0], tree->GetImportedObjectNo(1));
    EXPECT_EQ(first->children[0]->parent, first);
    EXPECT_TRUE(Log().log.empty());

    // The list holds the only references besides the objects' own links.
    EXPECT_EQ(tree->GetImportedObjectNo(3)->GetRefCount(), 1);
    const int32_t before = StreamTestNode::_CD.GetInstances();
    ASSERT_FALSE(tree->Import(dir.File("gone.tre").c_str()));
    EXPECT_EQ(StreamTestNode::_CD.GetInstances(), before - 4);
}

TEST(ImportExport, TreeStreamImportReportsAFileItCannotOpen)
{
    TempDir dir;
    const std::string missing = dir.File("missing.tre");
    StrongPtr<XoTreeStreamImport> tree = new XoTreeStreamImport;
    Log().Clear();
    EXPECT_FALSE(tree->Import(("file://" + missing).c_str()));
    EXPECT_EQ(tree->LastErrorCode(), ZEPH_ERROR_WORD);
    EXPECT_EQ(std::string(tree->LastErrorMsg()), "File not found: " + missing);
    EXPECT_TRUE(Log().Logged("File not found: " + missing));
}

TEST(ImportExport, TreeStreamImportRefusesAFileThatIsNoObjectFile)
{
    TempDir dir;
    StrongPtr<XoTreeStreamImport> tree = new XoTreeStreamImport;
    for (const std::string& content : {std::string("solid cube\nendsolid\n"), std::string()}) {
        SCOPED_TRACE(content);
        const std::string path = dir.File("other.tre");
        WriteText(path, content);
        Log().Clear();
        EXPECT_FALSE(tree->Import(path.c_str()));
        EXPECT_FALSE(tree->GetSuccess());
        EXPECT_EQ(std::string(tree->LastErrorMsg()), "Not an object file: " + path);
        EXPECT_TRUE(Log().Logged("Not an object file: " + path));
        EXPECT_EQ(tree->GetImportedObjectCount(), 0);
    }
}

// Damage inside the file is the stream's to report; the import keeps what
// was read before it.
TEST(ImportExport, TreeStreamImportKeepsWhatADamagedFileHeld)
{
    TempDir dir;
    const std::string whole = dir.File("whole.tre");
    WriteTree(whole);
    std::vector<uint8_t> bytes = ReadFile(whole);
    const std::string cut = dir.File("cut.tre");
    bytes.resize(bytes.size() - 30);
    WriteFile(cut, bytes);

    StrongPtr<XoTreeStreamImport> tree = new XoTreeStreamImport;
    Log().Clear();
    EXPECT_TRUE(tree->Import(cut.c_str()));
    const std::vector<int32_t> values = ImportedValues(*tree);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), 1);
    EXPECT_FALSE(Log().log.empty());
}

// The file goes through the file service, so its search folders apply.
TEST(ImportExport, TreeStreamImportFindsFilesAlongTheSearchFolders)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("Models"));
    WriteTree(dir.File("Models/Tower.tre"));
    auto* files = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD));
    ASSERT_TRUE(files);
    const std::string folder = dir.File("models");
    files->AddSearchPath(folder.c_str());

    StrongPtr<XoSceneIO> scenes = new XoSceneIO;
    Log().Clear();
    EXPECT_TRUE(scenes->Import("tower.TRE"));
    EXPECT_EQ(ImportedValues(*scenes), (std::vector<int32_t>{1, 11, 12, 2}));
    EXPECT_FALSE(Log().opened.empty());
    files->RemoveSearchPath(folder.c_str());
}
