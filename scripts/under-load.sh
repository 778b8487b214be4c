#!/usr/bin/env bash
# Runs a command while a busy loop holds every core, as on a loaded
# machine, and ends the loops by their pids however the command ends:
#   scripts/under-load.sh ./scripts/test.sh
#   scripts/under-load.sh .venv/bin/python -m pytest tests/python -q
# The command runs in the foreground, so Ctrl-C and the tests' own Ctrl-C
# reach it as from a terminal. Its exit status is the command's.
set -uo pipefail
[[ $# -gt 0 ]] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
busy=()
trap 'kill "${busy[@]}" 2>/dev/null' EXIT
for _ in $(seq "$(nproc)"); do
    sh -c 'while :; do :; done' &
    busy+=($!)
done
echo "under-load: ${#busy[@]} busy loops (pids ${busy[*]})" >&2
"$@"
