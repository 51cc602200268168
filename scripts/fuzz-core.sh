# Sourced by the fuzz scripts, with root, build and (optionally) extra_packages
# set: installs the build's packages, clang with its libFuzzer runtime and the
# extra packages when missing, builds the core with clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage in $build, and sets
# asan_lib and asan_dir for linking and running a target against it.
bash "$root/scripts/install-deps.sh"
missing=""
for p in clang libclang-rt-14-dev ${extra_packages:-}; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
fi
export CC=clang CXX=clang++

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPH_SANITIZE=ON -DZEPH_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DCMAKE_SHARED_LINKER_FLAGS="-shared-libsan" -DCMAKE_EXE_LINKER_FLAGS="-shared-libsan" >/dev/null
cmake --build "$build" --target zephCore -j"${ZEPH_JOBS:-$(nproc)}"

asan_lib=$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)
asan_dir=$(dirname "$asan_lib")
