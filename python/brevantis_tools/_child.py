"""Solves a model in a child process, for a time limit, progress or a clean stop.

The parent sends the model on the child's standard input. The child builds
the problem, solves it with its trace on (file descriptor 1 is a pipe to the
parent) and ends with one result line (:mod:`brevantis_tools._protocol`
encodes both). The parent reads the trace as it comes: it shows or keeps it
when asked, reports each progress line, and remembers the last incumbent the
trace printed, which is all it has when it stops the child: the point it
reports then is recovered from that incumbent and checked against the model
first (:mod:`brevantis_tools.recovery`).

The child runs in a process group of its own, so Ctrl-C at a terminal
reaches only the parent, which then stops the child itself. It ends when
the parent does, however the parent ends (:mod:`brevantis_tools._parent_death`):
the thread that starts it waits here until it has ended.
"""

from __future__ import annotations

import math
import os
import selectors
import subprocess
import sys
import time
from collections.abc import Callable
from pathlib import Path

from ._protocol import Answer, Request, encode_request, split_result
from .model import Model
from .recovery import recover
from .result import Progress, Result, SolveInterrupted, SolverProcessDied, Status, result_of
from .trace_format import follow_line, incumbent_values

# Runs in the child: first ties its life to the parent's (whose pid comes
# first), then imports this package and the module from where the parent
# did, even when the parent put them on sys.path itself or another copy is
# installed.
_BOOT = (
    "import sys\n"
    "sys.path[:0] = sys.argv[2:]\n"
    "from brevantis_tools._parent_death import die_with_parent\n"
    "die_with_parent(int(sys.argv[1]))\n"
    "from brevantis_tools._worker import main\n"
    "main()\n"
)


class _TraceReader:
    """Follows the child's trace line by line."""

    def __init__(
        self,
        model: Model,
        token: str,
        verbose: bool,
        keep_trace: bool,
        progress: Callable[[Progress], None] | None,
    ) -> None:
        self.model = model
        self.token = token
        self.verbose = verbose
        self.kept: list[str] | None = [] if keep_trace else None
        self.progress = progress
        self.partial = b""
        self.answer: Answer | None = None
        self.nodes = 0
        self.incumbent: tuple[float, list[float]] | None = None

    def feed(self, data: bytes) -> None:
        complete, end, self.partial = (self.partial + data).rpartition(b"\n")
        if not end:
            return
        # Decoded a chunk at a time, not a line at a time: the parent must
        # keep up with the search.
        text, answer = split_result(complete.decode(errors="replace") + "\n", self.token)
        if answer is not None:
            self.answer = answer
        for line in text.split("\n"):
            self._read(line)
        if text:
            if self.kept is not None:
                self.kept.append(text)
            if self.verbose:
                sys.stdout.write(text)
                sys.stdout.flush()

    def _read(self, line: str) -> None:
        read = follow_line(line)
        if read is None:
            return
        kind, groups = read
        if kind == "progress":
            # Written when node N is taken, before its own lines.
            self.nodes = max(self.nodes, int(groups[0]))
            if self.progress is not None:
                best = float(groups[1])
                constant = self.model.objective_constant
                self.progress(Progress(int(groups[0]), best + constant if math.isfinite(best) else None))
        elif kind == "incumbent":
            values = incumbent_values(groups[2])
            if values is not None:
                self.incumbent = float(groups[1]), values
        else:  # the one line of each node processed
            self.nodes = max(self.nodes, int(groups[0]))

    def trace(self) -> str | None:
        if self.kept is None:
            return None
        return "".join(self.kept) + self.partial.decode(errors="replace")

    def stopped(self, status: Status, relax: bool) -> Result:
        """What a stopped child leaves: a point recovered from its last
        incumbent and checked against the model (see :mod:`.recovery`), if any."""
        if self.incumbent is None:
            return Result(status, None, None, True, self.trace(), self.nodes)
        point = recover(self.model, self.incumbent[1], relax=relax)
        if point.values is None:
            return Result(status, None, None, True, self.trace(), self.nodes, point.note)
        objective = self.model.objective_at(point.values)
        return Result(
            status, objective, point.values, point.exact, self.trace(), self.nodes, point.note,
            residual=point.residual,
        )  # fmt: skip


def solve_in_child(
    model: Model,
    *,
    verbose: bool,
    keep_trace: bool,
    relax: bool,
    time_limit: float | None,
    progress: Callable[[Progress], None] | None,
) -> Result:
    start = time.monotonic()
    # An infinite limit is no limit (and no timeout a selector takes).
    deadline = None if time_limit is None or math.isinf(time_limit) else start + time_limit
    paths = [str(Path(__file__).resolve().parent.parent), _module_parent()]
    token = os.urandom(8).hex()
    reader = _TraceReader(model, token, verbose, keep_trace, progress)
    errors = bytearray()
    # Leaving the block closes the pipes and waits for the child.
    with subprocess.Popen(
        [sys.executable, "-c", _BOOT, str(os.getpid()), *paths],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        process_group=0,
    ) as child:
        try:
            _send(child, encode_request(Request(model, relax, token)))
            stopped = _follow(child, reader, errors, deadline)
        except KeyboardInterrupt:
            _stop(child, reader, errors)
            raise SolveInterrupted(reader.stopped(Status.INTERRUPTED, relax)) from None
        except BaseException:
            _stop(child, reader, errors)
            raise
        if stopped:
            _stop(child, reader, errors)
            # A search that ended just as time ran out gave its own answer.
            if reader.answer is None:
                return reader.stopped(Status.TIME_LIMIT, relax)
    answer = reader.answer
    if answer is None:
        raise SolverProcessDied(child.returncode, errors.decode(errors="replace"))
    result = result_of(model, answer.code, answer.objective, answer.values, reader.trace(), relax=relax)
    result.nodes = reader.nodes
    return result


def _module_parent() -> str:
    import brevantis

    return str(Path(brevantis.__file__).resolve().parent)


def _send(child: subprocess.Popen[bytes], payload: bytes) -> None:
    assert child.stdin is not None
    try:
        child.stdin.write(payload)
        child.stdin.close()
    except BrokenPipeError:
        pass  # the child ended early; its exit status and standard error say why


def _follow(
    child: subprocess.Popen[bytes], reader: _TraceReader, errors: bytearray, deadline: float | None
) -> bool:
    """Reads the child until it closes its output; True when the deadline stopped it first."""
    assert child.stdout is not None and child.stderr is not None
    with selectors.DefaultSelector() as selector:
        selector.register(child.stdout, selectors.EVENT_READ)
        selector.register(child.stderr, selectors.EVENT_READ)
        while selector.get_map():
            timeout = None if deadline is None else deadline - time.monotonic()
            if timeout is not None and timeout <= 0:
                return True
            for key, _ in selector.select(timeout):
                data = os.read(key.fd, 65536)
                if not data:
                    selector.unregister(key.fileobj)
                elif key.fileobj is child.stdout:
                    reader.feed(data)
                else:
                    errors.extend(data)
    return False


def _stop(child: subprocess.Popen[bytes], reader: _TraceReader, errors: bytearray) -> None:
    """Kills the child and reads what it wrote before it died."""
    child.kill()
    child.wait()
    assert child.stdout is not None and child.stderr is not None
    for stream, sink in ((child.stdout, None), (child.stderr, errors)):
        while data := os.read(stream.fileno(), 65536):
            if sink is None:
                reader.feed(data)
            else:
                sink.extend(data)
