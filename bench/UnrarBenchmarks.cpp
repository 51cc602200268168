// Loading benchmark scene S2 (10,000 geometry entities with their vertex
// data, written as an object file with SaveTree) from a RAR archive through
// the zephUnrar plug-in, beside loading the plain object file. Both go
// through the scene import dispatcher as a program loads a model: the plain
// file through the core's tree importer, the archive (a ".hxgeom" file
// holding s2.tre, stored as the tests' writer stores) through the plug-in's.
// Goal: the archive within 1.5 times the plain file's time. The same
// archive encrypted with the default package password (entries and
// headers, as packages are delivered): goal within 1.3 times the plain
// archive's time. The key derivation is made once per process (the plug-in
// keeps derived keys), so the loop measures the decryption.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/PerfScenes.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoSceneIO.h"
#include "plugins/unrar/tests/RarWriter.h"

namespace {

std::string PlainFile() { return zeph_bench::SceneDir() + "/s2_boxes.tre"; }
std::string Archive(rartest::Format format, bool encrypted = false)
{
    return zeph_bench::SceneDir() + (format == rartest::Format::Rar4 ? "/rar4" : "/rar5") +
           (encrypted ? "-locked" : "") + "/s2_boxes.hxgeom";
}

// Writes s2_boxes.tre and its two archives once; false when S2 is missing.
bool PrepareFiles()
{
    static const bool ready = [] {
        const std::string source = zeph_bench::SceneDir() + "/s2_boxes.scnb";
        zeph_bench::SceneFile scene;
        if (!zeph_bench::EnsureScene(source) || !zeph_bench::LoadScene(source, scene))
            return false;
        StrongPtr<XoGroup> root = new XoGroup("S2");
        for (const zeph_bench::SceneObject& object : scene.objects) {
            auto* geometry = new XoGeometry(nullptr, root);
            geometry->Add(zeph_bench::CentredMesh(object, true));
            geometry->MoveTo((object.min + object.max) * 0.5f);
        }
        if (!root->SaveTree(PlainFile().c_str(), 0))
            return false;
        std::ifstream in(PlainFile(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (rartest::Format format : {rartest::Format::Rar4, rartest::Format::Rar5})
            for (bool encrypted : {false, true}) {
                rartest::Options options;
                options.encrypted_headers = encrypted;
                const std::vector<uint8_t> archive =
                    rartest::RarWriter::Write(format, {{"s2_boxes.tre", bytes, false, encrypted}}, options);
                const std::string path = Archive(format, encrypted);
                std::filesystem::create_directories(std::filesystem::path(path).parent_path());
                std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
            }
        return zeph_LoadPlugIn("zephUnrar") != nullptr;
    }();
    return ready;
}

void Load(benchmark::State& state, const std::string& file)
{
    if (!PrepareFiles()) {
        state.SkipWithError("benchmark scene S2 or the zephUnrar plug-in is missing");
        return;
    }
    StrongPtr<XoSceneIO> io = new XoSceneIO;
    int32_t entities = 0;
    for (auto _ : state) {
        StrongPtr<XoGroup> root = new XoGroup("root");
        io->SetRoot(root);
        if (!io->Import(file.c_str())) {
            state.SkipWithError(("cannot load " + file).c_str());
            return;
        }
        io->SetRoot(nullptr);
        io->ReleaseImportedObjects();
        entities = root->GetChildCount() ? static_cast<XoGroup*>(root->GetChildNo(0))->GetChildCount() : 0;
    }
    state.counters["entities"] = entities;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(PlainFile())));
}

void BM_LoadS2PlainFile(benchmark::State& state) { Load(state, PlainFile()); }
void BM_LoadS2FromRar4(benchmark::State& state) { Load(state, Archive(rartest::Format::Rar4)); }
void BM_LoadS2FromRar5(benchmark::State& state) { Load(state, Archive(rartest::Format::Rar5)); }
void BM_LoadS2FromEncryptedRar4(benchmark::State& state) { Load(state, Archive(rartest::Format::Rar4, true)); }
void BM_LoadS2FromEncryptedRar5(benchmark::State& state) { Load(state, Archive(rartest::Format::Rar5, true)); }

} // namespace

BENCHMARK(BM_LoadS2PlainFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadS2FromRar4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadS2FromRar5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadS2FromEncryptedRar4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadS2FromEncryptedRar5)->Unit(benchmark::kMillisecond);
