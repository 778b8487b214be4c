#!/usr/bin/env bash
# Reliability runs, each in a build directory of its own:
#  1. the C++ tests under AddressSanitizer (LeakSanitizer included) and
#     UndefinedBehaviorSanitizer (build/asan);
#  2. bounded libFuzzer runs over model building and solving (build/fuzz):
#     solve_fuzzer, which checks results against their model, then
#     differential_fuzzer, which holds the library to the plain reference
#     search, then lp_fuzzer, which holds the exact LP to its own
#     invariants, and tree_fuzzer, which holds the branch-and-bound to
#     enumeration on tiny models; they share FUZZ_SECONDS (default 45; 0
#     runs the seeds in tests/fuzz/corpus, lp_corpus and tree_corpus only);
#  3. the Python tests against a sanitized module (build/asan-python).
# Any sanitizer report, fuzz finding or failed test fails the script.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

apt_install libgtest-dev clang libclang-rt-dev graphviz

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DBREVANTIS_SANITIZE=ON
cmake --build build/asan
ctest --test-dir build/asan --output-on-failure --no-tests=error

fuzz_seconds="${FUZZ_SECONDS:-45}"
[[ "$fuzz_seconds" =~ ^[0-9]+$ ]] || { echo "FUZZ_SECONDS must be a whole number" >&2; exit 2; }
echo "== Fuzzing model building and solving for ${fuzz_seconds}s (0: the seeds only)"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DBREVANTIS_FUZZ=ON
cmake --build build/fuzz
# New inputs go to build/fuzz/corpus (build/fuzz/lp_corpus, tree_corpus);
# the seeds in the repository stay as they are. The search's two targets
# decode inputs alike, so they share a corpus; the LP's and the tree's
# decode their own.
mkdir -p build/fuzz/corpus build/fuzz/lp_corpus build/fuzz/tree_corpus
run_fuzzer() {  # target, seconds, corpus name
    local target="$1" seconds="$2" corpus="${3:-corpus}" inputs log="build/fuzz/$1.log"
    if [ "$seconds" -eq 0 ]; then  # libFuzzer reads 0 as "no limit"
        inputs=(tests/fuzz/"$corpus"/*)
    else
        inputs=(-max_total_time="$seconds" build/fuzz/"$corpus" tests/fuzz/"$corpus")
    fi
    echo "-- $target, ${seconds}s"
    if ! "build/fuzz/tests/fuzz/$target" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix=build/fuzz/ "${inputs[@]}" >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "$target found a fault; the input is in build/fuzz/ (crash-*, timeout-*, leak-*)" >&2
        exit 1
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' \
        "$log"
}
# A quarter each; the invariant target gets what an uneven count leaves over.
run_fuzzer solve_fuzzer $((fuzz_seconds - 3 * (fuzz_seconds / 4)))
run_fuzzer differential_fuzzer $((fuzz_seconds / 4))
run_fuzzer lp_fuzzer $((fuzz_seconds / 4)) lp_corpus
run_fuzzer tree_fuzzer $((fuzz_seconds / 4)) tree_corpus

echo "== Python tests against a sanitized module"
python -m pip install --quiet --no-build-isolation --no-deps --upgrade \
    --target build/asan-python/site -C build-dir=build/asan-python/build \
    -C cmake.define.BREVANTIS_SANITIZE=ON -C cmake.build-type=RelWithDebInfo "$ROOT"
# The interpreter is not sanitized: the runtime must be loaded first, with
# libstdc++ preloaded beside it so that its interceptor of __cxa_throw finds
# the real one at start-up (else the first C++ exception aborts), and leaks
# are not reported for the interpreter's own deliberately kept allocations.
sanitized_python=(env
    LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)"
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" PYTHONMALLOC=malloc
    PYTHONPATH="$ROOT/build/asan-python/site" BREVANTIS_SANITIZED=1 python)
"${sanitized_python[@]}" -c 'import brevantis, sys
sys.exit(None if "/build/asan-python/site/" in brevantis.__file__ else "not the sanitized module")'
# The packaging tests build and install the release (sdist, wheel) or check
# the installed stubs, and the docs tests build the site, which reads the
# sources without the module: the ordinary run covers them.
"${sanitized_python[@]}" -m pytest -p no:cacheprovider -q --basetemp="$ROOT/build/pytest-tmp" -m "not packaging and not docs"
