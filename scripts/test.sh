#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. the whole suite in an optimised build with debug information;
#   2. the threaded tests (label "threads") and the whole reader driven from
#      outside (label "shell") under ThreadSanitizer;
#   3. the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer,
#      with clang, including short bounded runs of the fuzzers (label "fuzz").
# Set OX_TEST_STAGES to a subset of "main tsan asan" to run fewer stages.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh

jobs=$(nproc)
stages=${OX_TEST_STAGES:-main tsan asan}
export CTEST_OUTPUT_ON_FAILURE=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/sanitizers/tsan.supp"
# The sanitizer runtime of clang 14 guesses the bounds of a thread's dynamic
# TLS blocks from a header that glibc stopped writing; on a wrong guess the
# leak check at exit reads from near address 0 and the reader dies ("Tracer
# caught signal 11"), one reader run in a few. Only libraries loaded after the
# start (Mesa's driver) have dynamic TLS; ours is the reader's static TLS, which
# the check goes on scanning.
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=1 intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"

# Line tables are all the debug information a failure's stack trace or a
# sanitizer's report needs; full debug information makes the builds a third
# slower on two cores.
line_tables=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" "${line_tables[@]}" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs"
}

for stage in $stages; do
  case $stage in
    main)
      echo "== Tests (RelWithDebInfo)"
      configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
      ctest --test-dir build -j "$jobs" -LE fuzz
      ;;
    tsan)
      echo "== Threaded tests under ThreadSanitizer"
      configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOX_SANITIZER=thread \
        -DOX_BUILD_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
      ctest --test-dir build-tsan -j "$jobs" -L 'threads|shell'
      ;;
    asan)
      echo "== Tests and fuzzers under AddressSanitizer and UndefinedBehaviorSanitizer"
      configure_and_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOX_SANITIZER=address \
        -DOX_BUILD_BENCHMARKS=OFF -DOX_BUILD_FUZZERS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
      ctest --test-dir build-asan -j "$jobs"
      ;;
    *)
      echo "unknown stage '$stage'" >&2; exit 2 ;;
  esac
done
