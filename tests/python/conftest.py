import ctypes
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

TESTS_DIR = Path(__file__).resolve().parent

_libc = ctypes.CDLL(None)


def flush_c_stdio():
    # The library writes through C stdio, and its two reports end without a
    # flush: whatever stdio still buffers must reach fd 1 before it is read.
    _libc.fflush(None)


def _ctrl_c_as_at_a_terminal():
    signal.signal(signal.SIGINT, signal.SIG_DFL)


CTRL_C_REACHES_IT = {"preexec_fn": _ctrl_c_as_at_a_terminal}
"""Popen's arguments for a program that a test presses Ctrl-C at: a shell
starts a background job (``pytest ... &``) with SIGINT ignored, which its
programs inherit, and Python then installs no handler of its own."""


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


@pytest.fixture
def limit_runs_out_when(monkeypatch):
    """Makes the time limit of every solve in a child that this process
    follows run out at an event of its trace rather than on the clock:
    ``arm(event)``, where ``event(reader)`` is asked of the solve's
    :class:`brevantis_tools._child._TraceReader` after each chunk it reads
    (``reader.incumbent``, ``reader.nodes``). Until the event the limit
    given stands, as a generous bound that catches a hang; after it, the
    solve's clock reads a day later, so the parent stops the child as its
    limit would. Each solve has its own clock: the members of a portfolio
    are followed from threads of their own, one after another."""
    import threading
    import types

    from brevantis_tools import _child

    followed = threading.local()
    feed, init, solve_in_child = _child._TraceReader.feed, _child._TraceReader.__init__, _child.solve_in_child
    real = time.monotonic

    def arm(event):
        def started(reader, *args, **kwargs):
            init(reader, *args, **kwargs)
            reader.ran_out = False
            followed.reader = reader

        def fed(reader, data):
            feed(reader, data)
            reader.ran_out = reader.ran_out or bool(event(reader))

        def solving(*args, **kwargs):
            followed.reader = None  # the clock of a solve before this one in the thread stays behind
            return solve_in_child(*args, **kwargs)

        def monotonic():
            reader = getattr(followed, "reader", None)
            return real() + (86400.0 if reader is not None and reader.ran_out else 0.0)

        monkeypatch.setattr(_child._TraceReader, "__init__", started)
        monkeypatch.setattr(_child._TraceReader, "feed", fed)
        monkeypatch.setattr(_child, "solve_in_child", solving)
        monkeypatch.setattr(_child, "time", types.SimpleNamespace(monotonic=monotonic))

    return arm
