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
    """Makes the time limit of a solve on the worker pool run out at an
    event of its trace rather than on the clock: ``arm(event)``, where
    ``event(reader)`` is asked of each of the solve's
    :class:`brevantis_tools._pool.TraceReader` after each chunk it reads
    (``reader.incumbent``, ``reader.nodes``). Until the event the limit
    given stands, as a generous bound that catches a hang; once every
    search of the solve (a portfolio's members that run at once) has had
    it, the clock every deadline reads (:func:`brevantis_tools.clock.now`)
    jumps a day on, so the parent stops them as their limit would. Each
    solve on a worker, and each portfolio, starts a new watch."""
    import types

    from brevantis_tools import clock, portfolio
    from brevantis_tools._pool import parent

    readers: list = []
    feed, init, solve_on_worker = parent.TraceReader.feed, parent.TraceReader.__init__, parent.solve_on_worker
    real = time.monotonic
    # The clock jumps a day once per watch, and never back: a deadline made
    # before a watch began stays on the same clock as the searches after it.
    clock_state = {"shift": 0.0, "jumped": False}

    def arm(event):
        def started(reader, *args, **kwargs):
            init(reader, *args, **kwargs)
            reader.ran_out = False
            readers.append(reader)

        def fed(reader, data):
            feed(reader, data)
            reader.ran_out = reader.ran_out or bool(event(reader))

        def watched(solving):
            def fresh(*args, **kwargs):
                readers.clear()  # the searches of a solve before this one stay behind
                clock_state["jumped"] = False
                return solving(*args, **kwargs)

            return fresh

        def monotonic():
            if not clock_state["jumped"] and readers and all(reader.ran_out for reader in readers):
                clock_state["shift"] += 86400.0
                clock_state["jumped"] = True
            return real() + clock_state["shift"]

        later = types.SimpleNamespace(monotonic=monotonic, perf_counter=time.perf_counter, time=time.time)
        monkeypatch.setattr(parent.TraceReader, "__init__", started)
        monkeypatch.setattr(parent.TraceReader, "feed", fed)
        monkeypatch.setattr(parent, "solve_on_worker", watched(solve_on_worker))
        monkeypatch.setattr(portfolio, "solve_members", watched(portfolio.solve_members))
        monkeypatch.setattr(clock, "time", later)

    return arm
