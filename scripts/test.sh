#!/usr/bin/env bash
# Builds everything and runs every test, in this order:
#  1. the C++ library and its GoogleTest tests under CTest (build/cpp);
#  2. scripts/test-sanitizers.sh: the C++ tests under AddressSanitizer and
#     UndefinedBehaviorSanitizer, bounded libFuzzer runs of two targets
#     (FUZZ_SECONDS between them, default 45) and the Python tests against a
#     sanitized module;
#  3. scripts/test-cpp-package.sh: the C++ package installed into a scratch
#     prefix and its example built against it with find_package;
#  4. the module installed into .venv; scripts/test-release.sh: the release
#     built (scripts/release.sh), the Python tests run against the wheel's
#     module and its output compared with the development build's;
#  5. the documentation site built with warnings as errors, the tour
#     notebook run (scripts/docs.sh);
#  6. the Python tests under pytest, the release's own checks on the wheel
#     built in stage 4.
# Usage: scripts/test.sh [--quick] [pytest arguments...]
#   --quick  leaves out stage 2, for a local run; CI always runs everything.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

quick=0
if [ "${1:-}" = "--quick" ]; then
    quick=1
    shift
fi

# chromium: the docs site test measures each code block in a headless browser.
apt_install libgtest-dev graphviz chromium

cmake -S . -B build/cpp -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
cmake --build build/cpp
ctest --test-dir build/cpp --output-on-failure --no-tests=error
if [ "$quick" -eq 1 ]; then
    echo "== --quick: sanitizer, fuzz and sanitized Python stage left out"
else
    "$ROOT/scripts/test-sanitizers.sh"
fi
./scripts/test-cpp-package.sh

install_module
./scripts/test-release.sh build/release
./scripts/docs.sh -q
BREVANTIS_RELEASE_DIST="$ROOT/build/release" python -m pytest --basetemp="$ROOT/build/pytest-tmp" "$@"
