"""Worker processes that outlive a solve: every solve with a limit, progress
or a clean stop, and every portfolio member, runs on one of them.

Why a pool of our own. The module holds the interpreter lock for the whole
search and writes its trace with ``std::cout`` straight to file descriptor
1, so a worker runs no Python while it searches: the only live channel for
the incumbents is the descriptor the trace goes to, and the only way to
stop a search is to kill its process. So each worker is started once with
its descriptor 1 a pipe this process reads as the search writes; a worker
whose search must stop (a deadline, a node limit, Ctrl-C) is killed, its
last bytes read, and it is replaced, while the others go on; a worker whose
search ends on its own takes the next request, so a solve costs no process
start. The well-kept pools do not fit: ``concurrent.futures`` and loky
hand a task its return value only and break the whole pool when one worker
dies; pebble kills and replaces a single worker on a timeout, but it too
gives back only the return value, and a killed worker's point must already
be in this process.

Each worker asks the kernel to kill it when its parent dies
(:mod:`brevantis_tools._pool.parent_death`). The kernel ties that to the thread
that started it, so every worker is started from one daemon thread that
lives as long as the process. At interpreter exit the pool kills its
workers and reaps them. A process forked from this one (a
``ProcessPoolExecutor``'s worker, say) starts a pool of its own, and its
workers die with it.

A worker serves one solve at a time (:class:`~.protocol.Request`).
"""

from __future__ import annotations

import atexit
import concurrent.futures
import math
import os
import queue
import select
import subprocess
import sys
import threading
import time
from collections.abc import Callable, Iterable
from pathlib import Path
from typing import Any

from ..clock import WAIT_SLICE
from .protocol import AnswerSplitter, Request, encode_request

# Runs in the worker: first ties its life to the parent's (whose pid comes
# first), then imports this package and the module from where the parent
# did, even when the parent put them on sys.path itself or another copy is
# installed.
_BOOT = (
    "import sys\n"
    "sys.path[:0] = sys.argv[2:]\n"
    "from brevantis_tools._pool.parent_death import die_with_parent\n"
    "die_with_parent(int(sys.argv[1]))\n"
    "from brevantis_tools._pool.worker import main\n"
    "main()\n"
)
_F_SETPIPE_SZ = 1031  # from <linux/fcntl.h>
# A pipe this large holds some 10000 trace lines: a search rarely waits for
# this process to read.
_PIPE_BYTES = 1 << 20
_READ = 1 << 20
_PAUSE = 0.005
_PAUSE_AFTER = 0.02


def cores() -> int:
    """The cores this process may run on."""
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1


class _Worker:
    """One worker process, started (or being started) from the pool's thread."""

    def __init__(self, started: concurrent.futures.Future[subprocess.Popen[bytes]]) -> None:
        self._started = started

    @property
    def process(self) -> subprocess.Popen[bytes]:
        return self._started.result()

    def alive(self) -> bool:
        return not self._started.done() or (self._started.exception() is None and self.process.poll() is None)

    def end(self) -> None:
        """Kills the process, reaps it and closes its pipes."""
        if self._started.exception() is not None:
            return
        process = self.process
        process.kill()
        process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream is not None:
                try:
                    stream.close()
                except OSError:  # stdin with a request the worker never read
                    pass


class Job:
    """A request on a worker: what the worker writes before its answer goes
    to the sink as it comes; ``value`` is the answer once ``answered``.

    ``finished`` once the answer came, the worker died, or :meth:`Pool.stop`
    stopped it (``stopped``). A worker that died leaves ``returncode`` and
    ``errors``, all it wrote on standard error.
    """

    def __init__(self, worker: _Worker, token: str, sink: Callable[[bytes], None]) -> None:
        self.worker = worker
        self.splitter = AnswerSplitter(token, sink)
        self.errors = bytearray()
        self.finished = False
        self.stopped = False
        self.returncode: int | None = None
        self.submitted = time.monotonic()
        self._errors_open = True

    @property
    def answered(self) -> bool:
        return self.splitter.done

    @property
    def value(self) -> Any:
        return self.splitter.value


class Pool:
    """This process's workers; see the module's description."""

    def __init__(self, size: int | None = None) -> None:
        self.pid = os.getpid()
        self.size = size or cores()
        self._idle: list[_Worker] = []
        self._workers: set[_Worker] = set()
        self._lock = threading.Lock()
        self._requests: queue.SimpleQueue[concurrent.futures.Future[subprocess.Popen[bytes]]] = queue.SimpleQueue()
        self._thread: threading.Thread | None = None
        self._closed = False

    def submit(self, request: Request, sink: Callable[[bytes], None]) -> Job:
        """Sends the request to an idle worker, or to a new one."""
        payload = encode_request(request)
        for attempt in range(2):
            worker = self._take()
            try:
                stdin = worker.process.stdin
                assert stdin is not None
                stdin.write(payload)
                stdin.flush()
            except (BrokenPipeError, OSError):
                # An idle worker that died meanwhile; a new one must take it.
                self._discard(worker)
                if attempt:
                    raise
                continue
            return Job(worker, request.token, sink)
        raise AssertionError("unreachable")

    def wait(self, jobs: Iterable[Job], timeout: float | None) -> None:
        """Reads what the running jobs' workers wrote, waiting up to
        ``timeout`` seconds (None: until one writes) for the first bytes, at
        most :data:`~brevantis_tools.clock.WAIT_SLICE`: the kernel's timeout
        would overflow on a long limit."""
        poller = select.poll()
        sources: dict[int, tuple[Job, bool]] = {}
        for job in jobs:
            if job.finished:
                continue
            process = job.worker.process
            assert process.stdout is not None and process.stderr is not None
            sources[process.stdout.fileno()] = job, True
            if job._errors_open:
                sources[process.stderr.fileno()] = job, False
        if not sources:
            return
        for fd in sources:
            poller.register(fd, select.POLLIN)
        if timeout is not None:
            timeout = max(0.0, min(timeout, WAIT_SLICE))
        until = None if timeout is None else time.monotonic() + timeout
        milliseconds = None if timeout is None else math.ceil(timeout * 1000)
        read = ended = False
        for fd, _ in poller.poll(milliseconds):
            job, output = sources[fd]
            if job.finished:
                continue
            data = os.read(fd, _READ)
            read = True
            if not output:
                if data:
                    job.errors += data
                else:
                    job._errors_open = False
            elif data:
                job.splitter.feed(data)
                if job.answered:
                    self._done(job)
                    ended = True
            else:
                self._died(job)
                ended = True
        if read and not ended and time.monotonic() - min(job.submitted for job, _ in sources.values()) > _PAUSE_AFTER:
            # A search writes a line at a time, and a reader woken for each
            # would take a core of its own: past its first few milliseconds
            # (a tiny search's whole life), the lines gather in the pipe a
            # few milliseconds, to be read together.
            time.sleep(_PAUSE if until is None else max(0.0, min(_PAUSE, until - time.monotonic())))

    def stop(self, jobs: Iterable[Job]) -> None:
        """Kills the running jobs' workers, all of them first, reads what
        they wrote before they died, and starts workers in their place."""
        running = [job for job in jobs if not job.finished]
        for job in running:
            job.worker.process.kill()
        for job in running:
            self._drain(job)
            job.stopped = True
            self._discard(job.worker)
            self._start_spare()

    def shutdown(self) -> None:
        """Kills and reaps every worker (at interpreter exit)."""
        if os.getpid() != self.pid:
            return  # a forked process's exit: the workers are its parent's
        with self._lock:
            self._closed = True
            workers, self._idle = list(self._workers), []
            self._workers.clear()
        for worker in workers:
            worker.end()

    def _take(self) -> _Worker:
        with self._lock:
            while self._idle:
                worker = self._idle.pop()
                if worker.alive():
                    return worker
                self._workers.discard(worker)
                worker.end()
        return self._start()

    def _start(self) -> _Worker:
        started: concurrent.futures.Future[subprocess.Popen[bytes]] = concurrent.futures.Future()
        worker = _Worker(started)
        with self._lock:
            if self._closed:
                raise RuntimeError("the worker pool has shut down (the interpreter is exiting)")
            self._workers.add(worker)
            if self._thread is None:
                self._thread = threading.Thread(
                    target=_starter, args=(self._requests,), name="brevantis-pool", daemon=True
                )
                self._thread.start()
        self._requests.put(started)
        return worker

    def _start_spare(self) -> None:
        """A worker for the next request, started now: its start-up then
        overlaps whatever this process does meanwhile."""
        with self._lock:
            wanted = not self._closed and len(self._idle) < self.size
        if wanted:
            worker = self._start()
            with self._lock:
                self._idle.append(worker)

    def _done(self, job: Job) -> None:
        job.finished = True
        with self._lock:
            keep = not self._closed and len(self._idle) < self.size
            if keep:
                self._idle.append(job.worker)
        if not keep:
            self._discard(job.worker)

    def _died(self, job: Job) -> None:
        """The worker closed its output without an answer: it ended."""
        self._drain(job)
        self._discard(job.worker)

    def _drain(self, job: Job) -> None:
        """Reads a dead (or dying) worker's output to its end."""
        process = job.worker.process
        assert process.stdout is not None and process.stderr is not None
        while data := os.read(process.stdout.fileno(), _READ):
            job.splitter.feed(data)
        while job._errors_open and (data := os.read(process.stderr.fileno(), _READ)):
            job.errors += data
        job._errors_open = False
        job.returncode = process.wait()
        job.finished = True

    def _discard(self, worker: _Worker) -> None:
        with self._lock:
            self._workers.discard(worker)
        worker.end()


# Held while a worker starts. A fork meanwhile (a ProcessPoolExecutor
# starting its workers from another thread) would copy the pipe on which
# Popen waits for the new process's exec, and Popen would wait for as long
# as the forked process lives: a fork waits for the start to finish.
_STARTING = threading.Lock()
if hasattr(os, "register_at_fork"):
    os.register_at_fork(
        before=_STARTING.acquire, after_in_parent=_STARTING.release, after_in_child=_STARTING.release
    )


def _starter(requests: queue.SimpleQueue[concurrent.futures.Future[subprocess.Popen[bytes]]]) -> None:
    """Starts each worker asked for, from this one thread (see the module's description)."""
    paths = [str(Path(__file__).resolve().parents[2]), _module_parent()]
    while True:
        started = requests.get()
        if not started.set_running_or_notify_cancel():
            continue
        try:
            with _STARTING:
                process = _popen(paths)
        except BaseException as error:
            started.set_exception(error)
            continue
        assert process.stdout is not None
        try:
            import fcntl

            fcntl.fcntl(process.stdout.fileno(), _F_SETPIPE_SZ, _PIPE_BYTES)
        except (ImportError, OSError):  # another system, or a lower cap on pipes
            pass
        started.set_result(process)


def _popen(paths: list[str]) -> subprocess.Popen[bytes]:
    return subprocess.Popen(
        [sys.executable, "-c", _BOOT, str(os.getpid()), *paths],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        # Ctrl-C at a terminal reaches this process only, which stops the
        # searches itself.
        process_group=0,
    )


def _module_parent() -> str:
    import brevantis

    return str(Path(brevantis.__file__).resolve().parent)


_POOL: Pool | None = None
_POOL_LOCK = threading.Lock()
# A pool inherited through fork belongs to the parent: kept here, never used
# or closed (its workers are the parent's to end).
_INHERITED: list[Pool] = []


def pool() -> Pool:
    """This process's pool, started on first use."""
    global _POOL
    with _POOL_LOCK:
        if _POOL is None or _POOL.pid != os.getpid():
            if _POOL is not None:
                _INHERITED.append(_POOL)
            _POOL = Pool()
            atexit.register(_POOL.shutdown)
        return _POOL
