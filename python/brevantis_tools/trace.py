"""The trace of a verbose solve, as text.

The module writes its trace from C++ to the process's file descriptor 1,
not through ``sys.stdout``, so ``contextlib.redirect_stdout`` does not see
it. :func:`captured_stdout` points the descriptor itself at a temporary
file for the length of a block, and :func:`solve_with_trace` uses it for
the common case: one verbose solve, its solution and its trace.
"""

from __future__ import annotations

import contextlib
import ctypes
import io
import os
import sys
import tempfile
from collections.abc import Iterator
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    import brevantis

_libc = ctypes.CDLL(None)


@contextlib.contextmanager
def captured_stdout() -> Iterator[io.StringIO]:
    """Captures what the block writes to file descriptor 1.

    The ``StringIO`` it gives holds the text once the block has ended.
    Python's buffer and C's are flushed before the descriptor moves, so that
    nothing printed earlier lands in the capture, and again before it is put
    back, so that nothing the block wrote escapes it (a verbose solve flushes
    its own trace; other C code may not). The descriptor comes back even
    when the block raises.
    """
    text = io.StringIO()
    sys.stdout.flush()
    _libc.fflush(None)
    saved = os.dup(1)
    try:
        with tempfile.TemporaryFile() as sink:
            os.dup2(sink.fileno(), 1)
            try:
                yield text
            finally:
                sys.stdout.flush()
                _libc.fflush(None)
                os.dup2(saved, 1)
                sink.seek(0)
                text.write(sink.read().decode(errors="replace"))
    finally:
        os.close(saved)


def solve_with_trace(problem: brevantis.Problem) -> tuple[brevantis.Solution, str]:
    """Solves ``problem`` with the trace on and returns the solution and the trace.

    The solve runs in this process on a fresh ``brevantis.Solver`` (the
    module's defaults otherwise), with file descriptor 1 captured as
    :func:`captured_stdout` does, so the trace is the text the search wrote
    and nothing else: not what was printed before the call, and not shown on
    standard output. :func:`brevantis_tools.tree.parse_trace` reads it back
    as the search tree.
    """
    from .answer import solution_of

    with captured_stdout() as trace:
        solution = solution_of(problem, verbose=True)
    return solution, trace.getvalue()
