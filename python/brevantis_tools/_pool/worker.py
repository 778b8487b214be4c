"""A pool worker's side (see :mod:`brevantis_tools._pool`): requests in, trace and answers out.

The worker reads requests from its standard input until it closes. For
each it builds the problem, solves it with its trace on, which the module
writes with ``std::cout`` straight to file descriptor 1 (a pipe the parent
reads), and then writes the answer there. A request that fails writes its
traceback on standard error and ends the worker, which the parent reports
as a process that died.

It imports no more than it needs, and imports the module at start-up, not
at the first request: the caller may be waiting for it.
"""

import ctypes
import os
import sys
import traceback
from collections.abc import Callable

from ..answer import search
from .protocol import REQUEST_HEADER, decode_request, encode_answer, request_length


def main() -> None:
    """Serves requests until standard input closes."""
    import brevantis  # noqa: F401  # now, not at the first request

    flush = _unsynced_stream()
    while (header := _read(REQUEST_HEADER)) is not None:
        data = _read(request_length(header))
        if data is None:
            break
        request = decode_request(data)
        try:
            value = search(request.model.to_problem(relax=request.relax), verbose=True)
        except BaseException:
            traceback.print_exc()
            sys.stderr.flush()
            os._exit(1)
        flush()
        _write(encode_answer(request.token, value))


def _unsynced_stream() -> Callable[[], None]:
    """Takes ``std::cout`` off C stdio, and returns what flushes both.

    The module flushes ``std::cout`` at the end of every trace line. Synced
    with C stdio (the default), each character goes through stdio on its
    own, and a search that writes its trace runs two to three times slower
    than a quiet one; with a buffer of its own, a few tenths slower. The
    call goes through the C++ runtime's exported names, those of GCC's
    libstdc++ (the one the module links); any other runtime keeps the
    stream as it is, slower but the same trace.
    """
    libc = ctypes.CDLL(None)
    try:
        runtime = ctypes.CDLL("libstdc++.so.6")  # the one loaded with the module
        sync_with_stdio = runtime._ZNSt8ios_base15sync_with_stdioEb  # std::ios_base::sync_with_stdio(bool)
        flush_stream = runtime._ZNSo5flushEv  # std::ostream::flush()
        cout = ctypes.addressof(ctypes.c_char.in_dll(runtime, "_ZSt4cout"))
    except (OSError, AttributeError, ValueError):
        return lambda: libc.fflush(None)
    sync_with_stdio.argtypes = [ctypes.c_bool]
    sync_with_stdio.restype = ctypes.c_bool
    flush_stream.argtypes = [ctypes.c_void_p]
    flush_stream.restype = ctypes.c_void_p
    sync_with_stdio(False)

    def flush() -> None:
        # The closing reports end without a flush of their own.
        flush_stream(cout)
        libc.fflush(None)

    return flush


def _read(size: int) -> bytes | None:
    """Exactly ``size`` bytes of standard input; None at its end."""
    chunks = []
    while size > 0:
        chunk = os.read(0, min(size, 1 << 20))
        if not chunk:
            return None
        chunks.append(chunk)
        size -= len(chunk)
    return b"".join(chunks)


def _write(data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(1, view) :]
