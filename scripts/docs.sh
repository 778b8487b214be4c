#!/usr/bin/env bash
# Builds the documentation site into docs/_build/html with warnings as
# errors: installs the pinned tools of requirements-docs.txt and the module
# into .venv, and graphviz's dot, which the tour notebook draws its tree
# with; the notebook runs during the build. Extra args go to sphinx-build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

apt_install graphviz
pip_requirements requirements-docs.txt
install_module
python -m sphinx -W --keep-going -b html docs docs/_build/html "$@"
echo "Documentation: docs/_build/html/index.html"
