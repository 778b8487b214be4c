import ctypes
import os
import subprocess
import sys
from pathlib import Path

import pytest

TESTS_DIR = Path(__file__).resolve().parent

_libc = ctypes.CDLL(None)


def flush_c_stdio():
    # The library writes through C stdio, and its two reports end without a
    # flush: whatever stdio still buffers must reach fd 1 before it is read.
    _libc.fflush(None)


@pytest.fixture
def fd_stdout(capfdbinary):
    """Reads what reached file descriptor 1 since the last read, as bytes."""
    flush_c_stdio()
    capfdbinary.readouterr()

    def read():
        flush_c_stdio()
        return capfdbinary.readouterr().out

    yield read
    flush_c_stdio()


@pytest.fixture
def run_python():
    """Runs code in a fresh interpreter; returns the CompletedProcess (bytes).

    Its stdout is a pipe unless `stdout` names another destination."""

    def run(code, python=sys.executable, isolated=False, cwd=None, stdout=subprocess.PIPE):
        # Keep the caller's path: the sanitized run finds its module through it.
        path = os.pathsep.join(filter(None, [str(TESTS_DIR), os.environ.get("PYTHONPATH")]))
        env = dict(os.environ, PYTHONPATH=path)
        # Python's default buffering, as a user's program gets it.
        env.pop("PYTHONUNBUFFERED", None)
        args = [python, "-I", "-c", code] if isolated else [python, "-c", code]
        return subprocess.run(
            args, stdout=stdout, stderr=subprocess.PIPE, env=env, cwd=cwd, timeout=120
        )

    return run


@pytest.fixture(scope="session")
def release(tmp_path_factory):
    """The folder of the release as scripts/release.sh builds it: the sdist and
    the manylinux wheel. The test command builds it once, before pytest, and
    names the folder in BREVANTIS_RELEASE_DIST; without it the build is here."""
    given = os.environ.get("BREVANTIS_RELEASE_DIST")
    if given:
        return Path(given)
    folder = tmp_path_factory.mktemp("release")
    built = subprocess.run(
        [TESTS_DIR.parents[1] / "scripts" / "release.sh", folder], capture_output=True, text=True
    )
    assert built.returncode == 0, built.stdout + built.stderr
    return folder


@pytest.fixture(scope="session")
def wheel(release):
    (built,) = release.glob("brevantis-*.whl")
    return built
