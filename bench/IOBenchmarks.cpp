// io_benchmarks: decoding speed of the image plug-in's BMP and JPEG readers
// in MB/s of file, beside ImageMagick's convert on the same files. The BMP
// is S1's 1024 x 1024 24-bit terrain texture of the benchmark scenes (made
// by shared/perf/gen_scenes.py; an ImageMagick plasma of the same size when
// that folder is not beside the repository), the JPEG the same image saved
// by ImageMagick at quality 85.
//
// "TextureServiceLoad" loads S1's texture as the OpenGL device will: a
// texture named by the file, read through the texture service and the
// plug-in's importers on its first lock (file reading, decoding and the
// service's limits); "TextureServiceLoadJpeg" the same for the JPEG.
//
// "NestedSceneChain/N" imports an XML scene file that loads a chain of N
// nested scene files through the model index, the last one broken: each file
// is read once, so the time grows with N (it once doubled with every level).
//
// convert runs as a process per iteration: "ImageMagickStartup" times it on
// a 1 x 1 image, so that its decoding time is the difference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephResources.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoImportExport.h"
#include "core/testing/TempDir.h"
#include "plugins/io/BmpCodec.h"
#include "plugins/io/JpegCodec.h"

namespace {

namespace fs = std::filesystem;

class Files {
public:
    Files()
    {
        if (dir_.path().empty())
            return;
        bmp_ = dir_ / "s1_terrain.bmp";
        jpeg_ = dir_ / "s1_terrain.jpg";
        tiny_ = dir_ / "tiny.bmp";
        const std::string perf = ZEPH_PERF_DIR;
        std::string make = perf.empty() ? std::string()
                                        : "python3 -c \"import sys; sys.path.insert(0, '" + perf +
                                              "'); import gen_scenes; gen_scenes.write_bmp('" + bmp_ +
                                              "', 1024, 1024)\"";
        if (make.empty() || std::system(make.c_str()) != 0)
            Run("/usr/bin/convert -seed 1 -size 1024x1024 plasma:fractal -type TrueColor BMP3:" + bmp_);
        Run("/usr/bin/convert " + bmp_ + " -quality 85 JPEG:" + jpeg_);
        Run("/usr/bin/convert -size 1x1 xc:white BMP3:" + tiny_);
    }

    static std::vector<uint8_t> Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

    std::string bmp_, jpeg_, tiny_;

private:
    zeph::testing::TempDir dir_{"zeph-io-bench"};
};

Files& TheFiles()
{
    static Files files;
    return files;
}

void BmpDecode(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Files::Read(TheFiles().bmp_);
    for (auto _ : state) {
        zephio::CodecError error;
        auto bitmap = zephio::DecodeBmp(bytes.data(), bytes.size(), error);
        if (!bitmap) {
            state.SkipWithError(error.reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(bitmap->GetPixels());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BmpDecode)->Unit(benchmark::kMillisecond);

void JpegDecode(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Files::Read(TheFiles().jpeg_);
    for (auto _ : state) {
        zephio::CodecError error;
        auto bitmap = zephio::DecodeJpegMemory(bytes.data(), bytes.size(), error);
        if (!bitmap) {
            state.SkipWithError(error.reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(bitmap->GetPixels());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["Mpixel/s"] =
        benchmark::Counter(1.048576 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(JpegDecode)->Unit(benchmark::kMillisecond);

// The core with the image plug-in, started once for the program.
bool CoreWithPlugIn()
{
    static const bool ready = [] {
        zeph_Init();
        return zeph_LoadPlugIn("zephIO") != nullptr;
    }();
    return ready;
}

void ServiceLoad(benchmark::State& state, const std::string& file)
{
    if (!CoreWithPlugIn()) {
        state.SkipWithError("zephIO.plug not found beside libzephCore.so");
        return;
    }
    for (auto _ : state) {
        StrongPtr<XoTexture> texture = new XoTexture;
        texture->Load(file.c_str());
        if (!texture->Lock()) {
            state.SkipWithError("the texture service could not load the file");
            break;
        }
        benchmark::DoNotOptimize(texture->GetData()->GetPixels());
        texture->Unlock();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(file)));
}
void TextureServiceLoad(benchmark::State& state)
{
    const std::string scenes = ZEPH_PERF_SCENES;
    const std::string s1 = scenes + "/s1_terrain.bmp";
    ServiceLoad(state, !scenes.empty() && fs::exists(s1) ? s1 : TheFiles().bmp_);
}
void TextureServiceLoadJpeg(benchmark::State& state) { ServiceLoad(state, TheFiles().jpeg_); }
BENCHMARK(TextureServiceLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(TextureServiceLoadJpeg)->Unit(benchmark::kMillisecond);

// Chains of nested scene files in a model folder of their own, written before
// the first scene import builds the model index.
class SceneChains {
public:
    static constexpr int kLengths[] = {5, 10, 20, 30};

    SceneChains()
    {
        for (const int length : kLengths) {
            for (int i = 0; i < length; ++i) {
                std::ofstream file(dir_ / (Name(length, i) + ".xml"));
                if (i + 1 < length)
                    file << "<Skylume><object><Reference File='" << Name(length, i + 1) << "'/></object></Skylume>";
                else
                    file << "<Skylume><object>";
            }
        }
        zeph_SetScenePath(dir_.path().c_str());
    }
    std::string First(int length) const { return dir_ / (Name(length, 0) + ".xml"); }

private:
    static std::string Name(int length, int i) { return "chain" + std::to_string(length) + "_" + std::to_string(i); }
    zeph::testing::TempDir dir_{"zeph-io-chains"};
};

void NestedSceneChain(benchmark::State& state)
{
    if (!CoreWithPlugIn()) {
        state.SkipWithError("zephIO.plug not found beside libzephCore.so");
        return;
    }
    static SceneChains chains;
    const std::string first = chains.First(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        StrongPtr<Xo3DImport> importer = zeph_cast<Xo3DImport>(zeph_CreateClassByName("XoHxXMLImport"));
        StrongPtr<XoGroup> root = new XoGroup("root");
        if (!importer) {
            state.SkipWithError("no XML scene importer");
            break;
        }
        importer->SetRoot(root.get());
        if (importer->Import(first.c_str())) {
            state.SkipWithError("the broken chain was imported");
            break;
        }
        importer->SetRoot(nullptr);
    }
    state.counters["files"] = static_cast<double>(state.range(0));
}
BENCHMARK(NestedSceneChain)->Arg(5)->Arg(10)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond);

void ImageMagick(benchmark::State& state, const std::string& file)
{
    const std::string command = "/usr/bin/convert '" + file + "' -depth 8 BGRA:/dev/null";
    for (auto _ : state)
        if (!Files::Run(command)) {
            state.SkipWithError("convert failed");
            break;
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(file)));
}
void ImageMagickBmp(benchmark::State& state) { ImageMagick(state, TheFiles().bmp_); }
void ImageMagickJpeg(benchmark::State& state) { ImageMagick(state, TheFiles().jpeg_); }
void ImageMagickStartup(benchmark::State& state) { ImageMagick(state, TheFiles().tiny_); }
BENCHMARK(ImageMagickBmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(ImageMagickJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(ImageMagickStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

BENCHMARK_MAIN();
