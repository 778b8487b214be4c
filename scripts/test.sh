#!/usr/bin/env bash
# Builds everything and runs every test: the C++ tests under CTest, then the
# Python tests against the freshly built module.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

apt_install libgtest-dev

cmake -S . -B build/cpp -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
cmake --build build/cpp
ctest --test-dir build/cpp --output-on-failure --no-tests=error
"$ROOT/scripts/test-sanitizers.sh"
./scripts/test-cpp-package.sh

install_module
python -m pytest "$@"
