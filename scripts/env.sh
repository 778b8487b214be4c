# Sourced by the other scripts (not run on its own): makes the project's
# Python 3.12 virtual environment at .venv, installs the tools of
# requirements-dev.txt into it when that file changes, and defines
# apt_install, with which a script installs the Debian packages it needs.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="$ROOT/.venv"

find_python312() {
    local candidate
    for candidate in "${PYTHON312:-}" "$(command -v python3.12 || true)" \
                     "$(pyenv root 2>/dev/null || echo "${PYENV_ROOT:-$HOME/.pyenv}")"/versions/3.12.*/bin/python3.12 \
                     /usr/bin/python3.12 /usr/local/bin/python3.12; do
        if [ -n "$candidate" ] && [ -x "$candidate" ] &&
           "$candidate" -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
            echo "$candidate"
            return 0
        fi
    done
    echo "error: Python 3.12 not found (set PYTHON312=/path/to/python3.12)" >&2
    return 1
}

apt_install() {
    # Installs the Debian packages given when some are missing. Elsewhere it
    # does nothing, and the build says what it cannot find.
    command -v dpkg-query >/dev/null && command -v apt-get >/dev/null || return 0
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "error: missing Debian packages; as root run: apt-get install ${missing[*]}" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing Debian packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Installs a requirements file into .venv when it changed since the last
# install: a copy of it in .venv is the stamp. $2 names the stamp.
install_requirements() {
    local requirements="$1" stamp="$VENV/.$2-installed"
    if [ ! -f "$stamp" ] || ! cmp -s "$requirements" "$stamp"; then
        "$VENV/bin/python" -m pip install --quiet -r "$requirements"
        cp "$requirements" "$stamp"
    fi
}

if [ ! -x "$VENV/bin/python" ]; then
    "$(find_python312)" -m venv "$VENV"
fi
if [ ! -f "$VENV/.requirements-installed" ]; then
    "$VENV/bin/python" -m pip install --quiet --upgrade pip
fi
install_requirements "$ROOT/requirements-dev.txt" requirements
export PATH="$VENV/bin:$PATH"
export VIRTUAL_ENV="$VENV"

# Builds the extension module into the environment; incremental after the first time.
install_module() {
    python -m pip install --quiet --no-build-isolation "$ROOT"
}
