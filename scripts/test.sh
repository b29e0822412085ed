#!/usr/bin/env bash
# Sets up the machine and runs every test: the plain build with the GUI tests under Xvfb (its
# tests include the install checks and the Debian package built, unpacked and run), the lint,
# a Release build with clang, the AddressSanitizer+UndefinedBehaviorSanitizer build, the
# ThreadSanitizer build, and the fuzzers for a bounded time. Every build treats warnings as
# errors. Prints one closing line "total: N passed, N failed".
# Usage: scripts/test.sh [--quick]   (--quick: the plain build only)
# ZYL_JOBS sets the parallel jobs (default: every processor), ZYL_FUZZ_SECONDS each fuzzer's time.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=${ZYL_JOBS:-$(nproc)}   # parallel compile and test jobs
fuzz_seconds=${ZYL_FUZZ_SECONDS:-60}
artifacts="$root/artifacts"
mkdir -p "$artifacts"

passed=0
failed=0
skipped=0
status=0

# Adds the counts of a ctest log to the totals; a log without ctest's closing line fails.
count_results() {
  local log=$1 line total fails
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    grep -q 'No tests were found' "$log" && return 0
    echo "test.sh: ctest did not finish (see $log)" >&2
    status=1
    return
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  fails=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  # CTest counts a skipped test among the passed ones; here it is neither.
  skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log")
  passed=$((passed + total - fails - skips))
  failed=$((failed + fails))
  skipped=$((skipped + skips))
  [ "$fails" -eq 0 ] || status=1
}

# Runs a check that is not a CTest test and counts it as one.
check() {
  local name=$1; shift
  if "$@"; then
    echo "check $name: passed"
    passed=$((passed + 1))
  else
    echo "check $name: FAILED"
    failed=$((failed + 1))
    status=1
  fi
}

# Runs ctest in a build dir with extra arguments and counts the results.
run_ctest() {
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure --timeout 300 -j "$jobs" "$@") 2>&1 | tee "$dir/ctest.log"
  count_results "$dir/ctest.log"
}

# Configures and builds a tree; a tree that does not build counts as one failure.
configure_and_build() {
  local dir=$1; shift
  if cmake -S . -B "$dir" -G Ninja -DZYL_WERROR=ON "$@" >/dev/null && ninja -C "$dir" -j "$jobs"; then
    return 0
  fi
  echo "build $dir: FAILED"
  failed=$((failed + 1))
  status=1
  return 1
}

# 1. Set-up and the plain build.
if ! scripts/setup.sh build -DZYL_WERROR=ON; then
  echo "build build: FAILED (set-up or the plain build)"
  echo
  echo "total: 0 passed, 1 failed"
  exit 1
fi
export ZYL_ARTIFACTS="$artifacts"
run_ctest build -LE gui
# GUI tests need an X server: they run one at a time under a virtual one, twice: on a bare
# server (nothing moves a window but the program) and under the openbox window manager (it
# frames, places and raises windows as a desktop does). Each run keeps its screenshots apart.
if (cd build && ctest -N -L gui | grep -q 'Total Tests: [1-9]'); then
  for wm in bare openbox; do
    wrap=()
    [ "$wm" = openbox ] && wrap=("$root/scripts/gui-test-env.sh" with-wm)
    ZYL_ARTIFACTS="$artifacts/gui-$wm" xvfb-run -a -s "-screen 0 1280x1024x24" \
      "${wrap[@]}" bash -c 'cd build && ctest --output-on-failure --timeout 300 -j 1 -L gui' 2>&1 |
      tee "build/ctest-gui-$wm.log"
    count_results "build/ctest-gui-$wm.log"
  done
fi

if [ "$quick" -eq 0 ]; then
  # 2. Lint: the formatting of the files listed as formatted, and clang-tidy's checks.
  check clang-format scripts/lint.sh --format build
  check clang-tidy env ZYL_LINT_JOBS="$jobs" scripts/lint.sh --tidy build

  # 3. The other compiler, optimised as a distribution builds it: every warning stops it.
  if configure_and_build build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release; then
    echo "build build-clang: passed"
    passed=$((passed + 1))
  fi

  # 4. AddressSanitizer + UndefinedBehaviorSanitizer, halting on the first error. Both sanitizer
  # runs leave out the large-app tests (Firefox with a page of thousands of nodes), which the
  # plain run has: instrumented, one walk of that page takes minutes.
  export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  if configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DZYL_SANITIZE=address -DZYL_BENCH=OFF; then
    run_ctest build-asan -LE 'gui|bench|data|package|large-app'
  fi
  # 5. ThreadSanitizer over the same tests; every report is a failure. The only suppressions are
  # for the bridge's tests: races reported inside GLib's own code (tests/integration/atspi/tsan.supp).
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  if configure_and_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DZYL_SANITIZE=thread -DZYL_BENCH=OFF; then
    run_ctest build-tsan -LE 'gui|bench|data|package|large-app'
  fi
  # 6. Fuzzers (clang, libFuzzer) for a bounded time each, in parallel.
  if CC=clang CXX=clang++ configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYL_FUZZ=ON -DZYL_TESTS=OFF -DZYL_BENCH=OFF; then
    pids=()
    names=()
    for f in build-fuzz/bin/fuzz_*; do
      [ -x "$f" ] || continue
      name=$(basename "$f")
      [ "$name" = fuzz_messages_seeds ] && continue   # writes the seeds; not a fuzzer
      corpus="build-fuzz/corpus-$name"
      mkdir -p "$corpus"
      # fuzz_message_unflatten starts from the seeds the build wrote in corpus/message.
      kind=${name#fuzz_}
      kind=${kind%_unflatten}
      seeds=$(find build-fuzz -type d -path "*/corpus/$kind" 2>/dev/null | head -n 1)
      "$f" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "$corpus" ${seeds:+"$seeds"} >"build-fuzz/$name.log" 2>&1 &
      pids+=($!)
      names+=("$name")
    done
    if [ ${#pids[@]} -eq 0 ]; then
      echo "test.sh: the fuzz build made no fuzzer" >&2
      failed=$((failed + 1))
      status=1
    fi
    for i in "${!pids[@]}"; do
      if wait "${pids[$i]}"; then
        echo "fuzz ${names[$i]}: no crash in ${fuzz_seconds}s ($(grep -oE 'stat::number_of_executed_units: [0-9]+' "build-fuzz/${names[$i]}.log" | awk '{print $2}') runs)"
        passed=$((passed + 1))
      else
        echo "fuzz ${names[$i]}: FAILED (see build-fuzz/${names[$i]}.log and $artifacts)"
        tail -n 40 "build-fuzz/${names[$i]}.log"
        failed=$((failed + 1))
        status=1
      fi
    done
  fi
fi

echo
[ "$skipped" -eq 0 ] || echo "skipped: $skipped (see the ctest logs)"
echo "total: $passed passed, $failed failed"
exit $status
