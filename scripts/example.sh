#!/usr/bin/env bash
# Builds the module and runs the example solve, with the search's trace.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"
install_module
python examples/production_plan.py "$@"
