#!/bin/sh
# Fuzzes one image reader of the zephIO plug-in, or its XML scene importer,
# with libFuzzer (clang from Debian).
#
#   bash scripts/fuzz.sh bmp|tga|jpeg|emf|xml [seconds]    (default 60; 20 is a short run)
#
# Installs clang and libFuzzer when missing, builds the core with clang,
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage in
# build-fuzz/ (shared with scripts/fuzz-streams.sh), then runs the target
# plugins/io/fuzz/<Name>Fuzz.cpp on a corpus of files ImageMagick makes
# (metafiles: the tests' own writer, plugins/io/tests/EmfWriter.h; XML
# scenes: a few of the tests' scenes, with plugins/io/fuzz/xml.dict). The XML
# target also builds the plug-in there, since it imports through it, and
# stops on any text whose nesting the scan counts lower than TinyXML parses.
# The readers refuse images above 4 megapixels here, so that allocations stay
# quick. Crash inputs land in build-fuzz/crashes/<target>/: keep each one
# as a case of the reader's hostile-input table in plugins/io/tests/.
set -eu
target=${1:-}
seconds=${2:-60}
case "$target" in
  bmp) source=BmpFuzz.cpp ;;
  tga) source=TargaFuzz.cpp ;;
  jpeg) source=JpegFuzz.cpp ;;
  emf) source=EmfFuzz.cpp ;;
  xml) source=XmlFuzz.cpp ;;
  *) echo "usage: $0 bmp|tga|jpeg|emf|xml [seconds]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEPH_FUZZ_BUILD:-$root/build-fuzz}

. "$root/scripts/fuzz-core.sh"
io="$root/plugins/io"
if [ "$target" = xml ]; then
  # Plug-ins are modules: they take the shared sanitizer runtime too.
  cmake -S "$root" -B "$build" -DCMAKE_MODULE_LINKER_FLAGS="-shared-libsan" >/dev/null
  cmake --build "$build" --target zephIO -j"${ZEPH_JOBS:-$(nproc)}"
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -shared-libsan -fno-omit-frame-pointer \
    -I"$root" "$io/fuzz/XmlFuzz.cpp" "$io/XmlNesting.cpp" $(pkg-config --cflags --libs tinyxml) \
    -L"$build/bin" -lzephCore -Wl,-rpath,"$build/bin" -Wl,-rpath,"$asan_dir" \
    -o "$build/bin/fuzz_$target"
else
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -shared-libsan -fno-omit-frame-pointer \
    -DZEPH_IO_MAX_PIXELS=4194304 -I"$root" \
    "$io/fuzz/$source" "$io/BmpCodec.cpp" "$io/TargaCodec.cpp" "$io/JpegCodec.cpp" "$io/ImageCodec.cpp" \
    "$io/EmfCodec.cpp" "$io/EmfDib.cpp" "$io/EmfRegion.cpp" "$io/IOErrors.cpp" "$root/support/Utf.cpp" $(pkg-config --cflags --libs pangocairo) \
    -L"$build/bin" -lzephCore -ljpeg -Wl,-rpath,"$build/bin" -Wl,-rpath,"$asan_dir" \
    -o "$build/bin/fuzz_$target"
fi

# Seeds: small files of every variant the reader takes.
corpus="$build/corpus-$target"
crashes="$build/crashes/$target"
mkdir -p "$corpus" "$crashes"
plasma="-seed 3 -size 9x7 plasma:fractal"
ramp="-alpha set -channel A -fx i/9 +channel"
seed() { convert $plasma "$@" 2>/dev/null || true; }
case "$target" in
  bmp)
    seed -type TrueColor "BMP3:$corpus/24.bmp"
    seed -colors 200 -type Palette -compress None "BMP3:$corpus/8.bmp"
    seed -colors 200 -type Palette -compress RLE "BMP3:$corpus/rle8.bmp"
    seed -colors 12 -type Palette "BMP3:$corpus/4.bmp"
    seed -monochrome "BMP3:$corpus/1.bmp"
    seed $ramp "BMP:$corpus/32.bmp"
    seed -define bmp:subtype=RGB565 "BMP:$corpus/565.bmp"
    seed -type TrueColor "BMP2:$corpus/core.bmp" ;;
  tga)
    seed -type TrueColor "TGA:$corpus/24.tga"
    seed $ramp -compress RLE "TGA:$corpus/rle32.tga"
    seed -colors 20 -type Palette -compress RLE "TGA:$corpus/mapped.tga"
    seed -colorspace Gray "TGA:$corpus/grey.tga"
    seed -depth 5 "TGA:$corpus/16.tga" ;;
  jpeg)
    seed -quality 80 "JPEG:$corpus/420.jpg"
    seed -sampling-factor 1x1 "JPEG:$corpus/444.jpg"
    seed -interlace JPEG "JPEG:$corpus/progressive.jpg"
    seed -colorspace Gray "JPEG:$corpus/grey.jpg" ;;
  emf)
    # ImageMagick writes no metafiles: the tests' writer makes the seeds.
    clang++ -std=c++20 -I"$root" -x c++ -o "$build/bin/emf_seeds" - <<'SEEDS'
#include <fstream>
#include <string>
#include "plugins/io/tests/EmfWriter.h"
int main(int, char** argv)
{
    using namespace emftest;
    const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(std::string(argv[1]) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("every.emf", EveryRecord());
    write("every2.emf", EveryRecordPartTwo());
    write("kinds.emf", NewRecordKinds());
    EmfWriter w(400, 100);
    w.Select(kBlackBrush);
    w.Rectangle(100, 25, 200, 75);
    write("rectangle.emf", w.Bytes());
}
SEEDS
    "$build/bin/emf_seeds" "$corpus" ;;
  xml)
    printf '%s' "<Skylume><object Name='o'><Position XYZ='1,2,3' Units='CM'/><Rotation DIR='1,0,0' UP='0,1,0'/>\
<Scale U='2'/><Reference File='box'/></object><room><light><Color RGB='1 1 1' SpecRGB='0,0,1'/></light>\
<LibObject File='crate'/></room><camera><Rotation MATRIX='1,0,0,0,1,0,0,0,1'/></camera><prop>a=b</prop></Skylume>" \
      > "$corpus/scene.xml"
    printf '%s' "<?xml version='1.0' encoding='UTF-8'?><Skylume><!-- c --><object><![CDATA[x]]>&#x41;\
<Reference File='input'/><Geometry File='scene.xml'/></object></Skylume>" > "$corpus/markup.xml"
    printf '\357\273\277<Skylume><object>\303\251<object/></object></Skylume>' > "$corpus/utf8.xml"
    dict="-dict=$io/fuzz/xml.dict" ;;
esac

# The shared sanitizer runtime must be loaded first; fontconfig's lasting
# font patterns (the metafile player's text) are no leak.
LD_PRELOAD=$asan_lib ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$io/tests/lsan.supp" "$build/bin/fuzz_$target" -max_total_time="$seconds" \
  -max_len=16384 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$crashes/" ${dict:-} "$corpus"
