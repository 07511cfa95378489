#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors, and the main command's programs in Release, warnings
# as errors; runs every test; then fails if the tests left a file behind.
set -euo pipefail
# A step that fails ends the script: say which.
trap 'echo "$0: the step at line $LINENO failed" >&2' ERR
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Cheap, so before the build: no file includes a header its folder or room
# may not use (the tables of README.md, kernel/README.md and
# interface/README.md); first the check's own test on scratch trees.
python3 scripts/tests/check_rooms_test.py
python3 scripts/check-rooms.py

# Let ccache reuse objects built in another clone of the tree.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# The test executables compile their files a few at a time as one unit:
# the test framework's headers are then read once per unit, not per file.
# Line tables are all the sanitizers' reports need; full debug information
# costs a fifth of the compile time and doubles the objects.
build=build/asan
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DVANTOR_SANITIZE=ON \
  -DVANTOR_WERROR=ON \
  -DVANTOR_UNITY_TESTS=ON \
  -DVANTOR_FUZZ_IN_ALL=OFF
cmake --build "$build"
# Every test has a time-out, so that a test that hangs cannot hold the run.
python3 scripts/check-test-time-outs.py "$build"

# Two builds run beside the tests, at the lowest priority: the tests wait on
# their processes much of the time, the processors they leave idle build
# these, and a test that wants a processor has it at once. The fuzz targets
# (their tests run after the others'); and what the main command builds, in
# Release with warnings as errors: the optimiser's inlining finds warnings
# that the Debug build never shows, and scripts/run.sh must build without one.
release=build/release-check
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_WERROR=ON >/dev/null
lowest_priority=(nice -n 19)
if chrt --idle 0 true 2>/dev/null; then
  lowest_priority=(chrt --idle 0)
fi
beside_log=$(mktemp)
# A process group of its own, so that the script's end ends all of it.
set -m
"${lowest_priority[@]}" bash -c 'failed=0
  cmake --build "$1" --target fuzz_targets || failed=1
  cmake --build "$2" --target main_programs || failed=1
  exit "$failed"' builds "$build" "$release" >"$beside_log" 2>&1 &
beside_builds=$!
set +m
trap 'kill -- -"$beside_builds" 2>/dev/null || true; rm -f "$beside_log"' EXIT

# The tests' temporary files and runtime folders go into folders of this run
# alone, so that what is left there afterwards is the tests' own, whatever
# else runs on the machine.
# Their names are short: a namespace's socket paths must stay within the
# 107 bytes a Unix socket address takes, and tests name namespaces after
# themselves.
run_folder=$(mktemp -d /tmp/vt.XXXXXX)
mkdir -m 0700 "$run_folder/t" "$run_folder/r"
system_tmp=/tmp
runtime_fallback="$system_tmp/vantor-$(id -u)"
# Names the project gives files and folders directly in /tmp and in the
# runtime root it falls back to there: a test that writes there instead of
# the folders above is found by these. The runtime root in /tmp is made
# only by the first program that falls back to it: where there is none yet
# (a machine that has never run one) there is nothing in it to list.
project_names() {
  {
    find "$system_tmp" -mindepth 1 -maxdepth 1 \( -name 'vantor-*' -o -name 'linkora-*' \
      -o -name 'corvel-*' -o -name 'probex-*' -o -name 'control-answer-*' \
      -o -name 'control-endpoint-*' -o -name 'link-load-bench-*' \) \
      ! -path "$run_folder" ! -path "$runtime_fallback" -print 2>/dev/null || true
    if [[ -d "$runtime_fallback" ]]; then
      find "$runtime_fallback" -mindepth 1 -maxdepth 1 -print 2>/dev/null || true
    fi
  } | sort
}
project_names >"$run_folder/before"

run_tests() {
  TMPDIR="$run_folder/t" XDG_RUNTIME_DIR="$run_folder/r" \
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "$@"
}
status=0
run_tests --label-exclude '^fuzz$' || status=$?
if ! wait "$beside_builds"; then
  echo "A build beside the tests failed:" >&2
  cat "$beside_log" >&2
  status=1
fi
run_tests --label-regex '^fuzz$' || status=$?

# Whatever is left in the run's own folders is the tests'. The runtime
# root's folder itself is made once and kept, like the system's.
mapfile -t left < <(find "$run_folder/t" "$run_folder/r" -mindepth 1 \
  ! -path "$run_folder/r/vantor" -print | sort)
# New project names in /tmp appeared beside the run: in CI nothing else runs,
# so they are the tests'; on a shared machine they may be another run's.
project_names >"$run_folder/after"
mapfile -t beside < <(comm -13 "$run_folder/before" "$run_folder/after")
rm -rf "$run_folder"

if ((${#left[@]})); then
  echo "The tests left these behind:" >&2
  printf '  %s\n' "${left[@]#"$run_folder/"}" >&2
  status=1
fi
if ((${#beside[@]})); then
  if [[ "${CI:-}" == true ]]; then
    echo "The tests left these in $system_tmp:" >&2
    status=1
  else
    echo "New in $system_tmp during the tests (the tests' or another run's):" >&2
  fi
  printf '  %s\n' "${beside[@]}" >&2
fi
exit "$status"
