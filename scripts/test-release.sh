#!/usr/bin/env bash
# The release as users get it, against the development build:
#  1. scripts/release.sh builds the sdist and the manylinux wheel into
#     build/release (or the folder given);
#  2. the wheel goes into a fresh virtual environment, with no index, and
#     the Python tests run against its module (not those marked packaging
#     or docs, which build or check the release or the pages rather than
#     the module: the ordinary run does);
#  3. PuLP's other line, 3.3, goes into that environment, and the PuLP
#     solver's tests run again against it (the development environment has
#     PuLP 4; the tests pick the suite of the line they find);
#  4. tests/release/same_module.py runs the examples and seeded random
#     models through the development module and the wheel's and compares
#     their output byte for byte, traces included.
# The test tools come from .venv, behind the wheel's environment on the path,
# so that the wheel's module is the one imported.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

dist="$(realpath -m "${1:-build/release}")"
echo "== The release, built with zig's clang"
start=$SECONDS
./scripts/release.sh "$dist"
echo "release built in $((SECONDS - start)) s"

echo "== Python tests against the wheel's module"
venv="$ROOT/build/wheel-venv"
rm -rf "$venv"
python -m venv --without-pip "$venv"
python -m pip --python "$venv/bin/python" install --quiet --no-index --no-deps "$dist"/*.whl
site_of() { "$1" -c 'import sysconfig; print(sysconfig.get_path("purelib"))'; }
site_of "$VENV/bin/python" >"$(site_of "$venv/bin/python")/zz-project-test-tools.pth"
wheel_python="$venv/bin/python"
"$wheel_python" -c 'import brevantis, sys
sys.exit(None if "/build/wheel-venv/" in brevantis.__file__ else "not the wheel'"'"'s module: " + brevantis.__file__)'
(cd "$ROOT" && "$wheel_python" -m pytest -p no:cacheprovider -q --basetemp="$ROOT/build/pytest-tmp" -m "not packaging and not docs")

# The extra allows both lines (pulp>=3.3,<5): the first release of 3.3 and the
# last; test_packaging.py's OTHER_PULP names the last.
for other_pulp in "pulp==3.3.0" "pulp==3.3.2"; do
    echo "== The PuLP solver with $other_pulp, against the wheel's module"
    python -m pip --python "$wheel_python" install --quiet "$other_pulp"
    "$wheel_python" -c 'import pulp, sys
sys.exit(None if "/build/wheel-venv/" in pulp.__file__ else "not the PuLP just installed: " + pulp.__file__)'
    (cd "$ROOT" && "$wheel_python" -m pytest -p no:cacheprovider -q --basetemp="$ROOT/build/pytest-tmp" \
        tests/python/test_tools_pulp.py tests/python/test_tools_pulp_suites.py)
done

echo "== The development build and the wheel's, output compared"
python tests/release/same_module.py "$VENV/bin/python" "$wheel_python"
echo "release stage: $((SECONDS - start)) s"
