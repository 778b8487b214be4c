"""A solve's child process ends when its parent does (Linux).

Killing the parent (``kill -9``, a ``timeout``, an out-of-memory kill)
leaves it no chance to stop its child, and a child left alone would search
on, reparented to PID 1, until its node limit. So the child asks the kernel
to kill it when its parent dies (``prctl(PR_SET_PDEATHSIG, SIGKILL)``) as the
first thing it does, then checks that its parent is still the process that
started it: a parent that died before the request leaves a child the
request can no longer cover.

The child does this itself, rather than the parent through ``preexec_fn``,
which is unsafe in a process with threads. The kernel sends the signal
when the *thread* that started the child ends, not the whole process; the
pool (:mod:`brevantis_tools._pool`) starts every worker from one thread
that lives as long as the process, so a worker never outlives that thread
while its parent lives.

Elsewhere than Linux there is no such request; the child goes on alone.
"""

import os
import signal
import sys

_PR_SET_PDEATHSIG = 1  # from <linux/prctl.h>


def die_with_parent(parent: int) -> None:
    """Ends this process with SIGKILL when its parent, whose pid the parent
    passed as ``parent``, ends; ends it at once if that parent already has."""
    if sys.platform.startswith("linux"):
        import ctypes  # only here: it costs a child's start-up some milliseconds

        # A failure (a sandbox that refuses prctl) leaves the child as it was.
        ctypes.CDLL(None).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    if os.getppid() != parent:
        os._exit(1)
