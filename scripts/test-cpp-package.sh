#!/usr/bin/env bash
# Installs the C++ library from build/cpp into a scratch prefix, then builds
# and runs examples/cpp against that installed copy with find_package, as a
# C++ user would. Run by test.sh after the C++ build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

prefix="$ROOT/build/cpp-package/prefix"
example="$ROOT/build/cpp-package/example"
rm -rf "$prefix" "$example"
cmake --install build/cpp --prefix "$prefix" >/dev/null
cmake -S examples/cpp -B "$example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$example" >/dev/null
"$example/limits"
echo "C++ package example: installed, built with find_package and run"
