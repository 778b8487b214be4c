#!/usr/bin/env bash
# Checks that the library in the work tree behaves exactly as at a revision
# (default HEAD): the same status, objective, values, node count and every
# line of both traces, on the benchmark's models and MIXED small random
# models with everything the relaxation treats specially (default 300; a
# few thousand before trusting a change to the search or the relaxation).
# Usage: bench/same_behaviour.sh [REV [MIXED]]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/env.sh"
cd "$ROOT"
rev="${1:-HEAD}"
mixed="${2:-300}"
[[ "$mixed" =~ ^[0-9]+$ ]] || { echo "MIXED must be a whole number" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

git archive "$rev" src include | tar -x -C "$work"
mkdir -p "$work/now"
cp -r src include "$work/now/"
for side in "$work" "$work/now"; do
    c++ -O2 -std=c++17 -I"$side/include" -I"$side/src" bench/driver.cpp "$side"/src/*.cpp \
        -o "$side/driver"
done

python bench/instances.py "$work/models" "$mixed"
status=0
for folder in "$work"/models/*; do
    nodes="$(basename "$folder")"
    "$work/driver" fingerprint "$nodes" "$folder"/*.txt >"$work/then.txt"
    "$work/now/driver" fingerprint "$nodes" "$folder"/*.txt >"$work/now.txt"
    if diff "$work/then.txt" "$work/now.txt"; then
        echo "same behaviour on $(wc -l <"$work/now.txt") models at node limit $nodes"
    else
        status=1
    fi
done
exit "$status"
