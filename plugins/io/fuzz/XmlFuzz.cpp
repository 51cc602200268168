// libFuzzer target for the XML scene importer. Every input is first held
// against TinyXML itself: the nesting the importer's scan finds must be at
// least the depth of the tree TinyXML builds from the same text, or a file
// could pass the scan and still overflow the stack in the parser. Then the
// input is imported as a scene file by the importer of the zephIO plug-in,
// in a project folder whose models it can name: a saved tree ("box"), a box
// file ("crate"), a scene that loads both ("scene") and the input itself
// ("input").
// Built and run by scripts/fuzz.sh xml; run over fixed inputs by
// io_xml_fuzz_tests in every build.
#include "plugins/io/fuzz/XmlFuzz.h"

#include <tinyxml.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephResources.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoImportExport.h"
#include "core/testing/KeepMapped.h"
#include "core/testing/TempDir.h"
#include "platform/DebugOutput.h"
#include "plugins/io/XmlNesting.h"

namespace xmlfuzz {

int32_t ParsedDepth(const std::string& text)
{
    TiXmlDocument document;
    document.Parse(text.c_str());
    int32_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int32_t>> open{{&document, 0}};
    while (!open.empty()) {
        const auto [node, depth] = open.back();
        open.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
            const int32_t level = depth + (child->ToElement() ? 1 : 0);
            deepest = std::max(deepest, level);
            open.emplace_back(child, level);
        }
    }
    // Freeing the tree recurses as parsing did: let it go child by child,
    // deepest first, so that a deep tree that slipped through is reported as
    // a wrong depth rather than as a crash here.
    std::vector<TiXmlNode*> nodes{&document};
    for (size_t i = 0; i < nodes.size(); ++i)
        for (TiXmlNode* child = nodes[i]->FirstChild(); child; child = child->NextSibling())
            nodes.push_back(child);
    for (size_t i = nodes.size(); i-- > 1;)
        nodes[i]->Parent()->RemoveChild(nodes[i]);
    return deepest;
}

bool ScanCoversParse(const std::string& text, int32_t* scanned, int32_t* parsed)
{
    const int32_t scan = zephio::XmlNestingDepth(text, kCheckedDepth);
    if (scanned)
        *scanned = scan;
    if (scan > kCheckedDepth)
        return true;
    const int32_t depth = ParsedDepth(text);
    if (parsed)
        *parsed = depth;
    return depth <= scan;
}

const std::string& ProjectFolder()
{
    // Made on first use, removed with what it holds at the exit.
    static const zeph::testing::TempDir folder("zeph-xml-fuzz");
    static const std::string path = folder.path().string();
    return path;
}

} // namespace xmlfuzz

namespace {

void Write(const std::string& path, const void* data, size_t size)
{
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Write(const std::string& path, const std::string& text) { Write(path, text.data(), text.size()); }

void SaveModel(const std::string& path, const char* part)
{
    StrongPtr<XoGroup> model = new XoGroup("model");
    new XoGroup(part, model.get());
    if (!model->SaveTree(path.c_str(), 0x27))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zeph::platform::SetDebugSink([](const char*) {});
    zeph_Init();
    if (!zeph_LoadPlugIn("zephIO"))
        std::abort();
    // The plug-in, and with it the libraries it brings in, stays mapped
    // until the process ends: the leak check at exit must be able to name
    // what their constructors allocated.
    zeph::testing::KeepMapped({"zephIO.plug"});
    const std::string& folder = xmlfuzz::ProjectFolder();
    if (folder.empty())
        std::abort();
    SaveModel(folder + "/box.tre", "box part");
    SaveModel(folder + "/crate.box.tre", "crate part");
    Write(folder + "/scene.xml", "<Skylume><object Name='s'><Reference File='box'/><Geometry File='crate'/></object>"
                                 "<room><light/></room><light/></Skylume>");
    // The index of models is built with the first import: the input's file
    // must be there by then.
    Write(folder + "/input.xml", "<Skylume/>");
    zeph_SetScenePath(folder.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string text = zephio::NormalizeXmlText(reinterpret_cast<const char*>(data), size);
    int32_t scanned = 0;
    int32_t parsed = 0;
    if (!xmlfuzz::ScanCoversParse(text, &scanned, &parsed)) {
        std::fprintf(stderr, "The scan found %d levels, TinyXML built %d\n", scanned, parsed);
        std::abort();
    }

    const std::string input = xmlfuzz::ProjectFolder() + "/input.xml";
    Write(input, data, size);
    StrongPtr<Xo3DImport> importer = zeph_cast<Xo3DImport>(zeph_CreateClassByName("XoHxXMLImport"));
    if (!importer)
        std::abort();
    StrongPtr<XoGroup> root = new XoGroup("fuzz root");
    importer->SetRoot(root.get());
    importer->Import(input.c_str());
    importer->SetRoot(nullptr);
    importer->ReleaseImportedObjects();
    zeph_FlushEntireSceneCache();
    return 0;
}
