#!/usr/bin/env bash
# Sets the machine up, builds and runs the tests in three phases:
#   normal          RelWithDebInfo, every test              (build/)
#   ASan/UBSan      Debug (-Og), AddressSanitizer and UndefinedBehaviorSanitizer,
#                   every test                              (build-sanitize/)
#   ThreadSanitizer RelWithDebInfo, the kernel, engine, stream and support
#                   tests, the video frame hand-off, the host runtime, two
#                   threads reading one RAR archive and the network device
#                   with the session server, built alone (build-tsan/)
# Build output goes to <build dir>/build.log and is shown only when the build
# fails. Every phase runs even when an earlier one failed; the script ends
# with one summary line per phase and fails when any phase did.
#
# ZEPH_JOBS sets the number of parallel build and test jobs (default: every
# core). ZEPH_PHASES chooses phases by name (default "normal asan tsan").
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" --tests || exit 1
jobs=${ZEPH_JOBS:-$(nproc)}
export ZEPH_JOBS=$jobs

summary=()
failed=0

seconds_text() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# phase <label> <build dir> <ctest selection or ""> <cmake options...>
phase() {
  local label=$1 dir=$2 selection=$3
  shift 3
  echo "=== $label: building in ${dir#"$root"/}"
  local start=$SECONDS
  mkdir -p "$dir"
  if ! bash "$root/scripts/build.sh" "$dir" "$@" >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log"
    echo "=== $label: build failed (whole output in ${dir#"$root"/}/build.log)"
    summary+=("$label: BUILD FAILED after $(seconds_text $((SECONDS - start)))")
    failed=1
    return
  fi
  local built=$SECONDS
  echo "=== $label: testing"
  local select=()
  [ -n "$selection" ] && select=(-R "$selection")
  local out="$dir/ctest.log"
  (cd "$dir" && "${run_prefix[@]}" ctest --output-on-failure -j"$jobs" "${select[@]}") 2>&1 | tee "$out"
  local status=${PIPESTATUS[0]}
  local result
  result=$(grep -E '^[0-9]+% tests passed' "$out" | tail -n 1)
  [ -n "$result" ] || result="no test result"
  [ "$status" -eq 0 ] || failed=1
  summary+=("$label: $result (build $(seconds_text $((built - start))), tests $(seconds_text $((SECONDS - built))))")
  if [ "$status" -ne 0 ]; then
    local why
    why=$(explain_failures "$out" "$dir/Testing/Temporary/LastTest.log")
    [ -n "$why" ] || why="  ctest named no failed test: its end in ${dir#"$root"/}/ctest.log says why"
    echo "=== $label: failed tests"
    echo "$why"
    summary+=("$why")
  fi
}

# explain_failures <ctest output> <ctest's LastTest.log>: one line per
# failed test with how it ended, and the first line of its output that says
# why, so that the end of a red run tells what broke.
explain_failures() {
  local out=$1 log=$2
  sed -n '/^The following tests FAILED:/,$p' "$out" | sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) \((.*)\)$/\1 \2/p' |
    while read -r name how; do
      echo "  $name ($how)"
      first_failure_line "$name" "$log" | sed 's/^/      /'
    done
}

# first_failure_line <test> <LastTest.log>: the first failure or error line
# of the test's output (a GoogleTest failure with the line after it, which
# holds the expectation), else its last line.
first_failure_line() {
  [ -f "$2" ] || return 0
  awk -v name="$1" '
    $0 ~ "^[0-9]+/[0-9]+ Test: " { inside = (substr($0, index($0, ": ") + 2) == name); output = 0; next }
    !inside { next }
    /^Output:$/ && !output { output = 1; getline; next }
    !output { next }
    /^<end of output>$/ { if (!found && last != "") print "last output: " last; exit }
    found { print "  " $0; exit }
    /: Failure$|\[  FAILED  \]|ERROR: |runtime error: |FAILED|[Ee]rror: |Assertion .* failed|Segmentation fault|Aborted/ {
      print; found = 1; if ($0 !~ /: Failure$/) exit; next
    }
    /[^[:space:]]/ { last = $0 }' "$2" | cut -c1-300
}

want() { [[ " ${ZEPH_PHASES:-normal asan tsan} " == *" $1 "* ]]; }

# Line tables only: enough for the sanitizers' and gdb's backtraces, and a
# good part of the compile and link time less than full debug information.
lean_debug_info=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

run_prefix=()
if want normal; then
  phase "normal" "$root/build" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPH_TESTS=ON "${lean_debug_info[@]}"
fi

if want asan; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 # GCC 12's runtime misreads thread-local blocks at page offset 16
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Debug (assertions on) with -Og and line tables: faster to compile than
  # -O0 with full debug information, and the tests run faster.
  phase "ASan/UBSan" "$root/build-sanitize" "" -DCMAKE_BUILD_TYPE=Debug -DZEPH_SANITIZE=ON -DZEPH_TESTS=ON -DZEPH_BENCHMARKS=OFF \
    "-DCMAKE_CXX_FLAGS_DEBUG=-Og -g1" "-DCMAKE_C_FLAGS_DEBUG=-Og -g1"
  unset ASAN_OPTIONS UBSAN_OPTIONS
fi

if want tsan; then
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  # The sanitizer's shadow memory needs the classic address-space layout on
  # kernels that randomise more address bits than it knows.
  if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ] && command -v setarch >/dev/null; then
    run_prefix=(setarch "$(uname -m)" -R)
  fi
  # Only the programs this phase runs: those whose code runs on more than
  # one thread.
  tsan_programs=(core_kernel_tests core_stream_tests support_tests support_plugin_tests opengl_handoff_tests
    host_tests host_pool_tests unrar_thread_tests net_tests framework_pick_thread_tests project_thread_tests
    framework_avatar_thread_tests viewer_parts_tests viewer_tests layout_tests)
  export ZEPH_TARGETS="${tsan_programs[*]}"
  # A program's cases may be entries of their own, named "<program>.<case>".
  tsan_selection="^($(IFS='|'; echo "${tsan_programs[*]}"))(\\..*)?\$"
  phase "ThreadSanitizer" "$root/build-tsan" "$tsan_selection" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPH_TSAN=ON -DZEPH_TESTS=ON "${lean_debug_info[@]}"
  unset ZEPH_TARGETS TSAN_OPTIONS
  run_prefix=()
fi

echo
echo "=== summary ($jobs jobs)"
for line in "${summary[@]}"; do echo "$line"; done
exit $failed
