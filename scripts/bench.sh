#!/usr/bin/env bash
# Runs the benchmark: installs the peers into .venv as benchmark-only
# dependencies, builds the module and the C++ drivers, then measures and
# writes results.md and results.png to bench/results/, which git ignores.
# Extra args go to bench/run.py: --update-committed writes the committed
# bench/results.md and bench/results.png instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

install_requirements bench/requirements.txt bench-requirements
install_module

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DBREVANTIS_BUILD_BENCH=ON >/dev/null
cmake --build build/bench

cd bench
python run.py "$@"
