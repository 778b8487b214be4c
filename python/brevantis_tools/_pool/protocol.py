"""What the parent and a pool worker send each other, encoded and decoded here.

The parent writes requests on the worker's standard input, each a length
and a pickle of a :class:`Request`: a model to solve. The worker's standard
output carries, for each request, the search's trace and then one answer:
a marker line (a NUL, the request's token and a length) and that many
bytes, a pickle of the :class:`~brevantis_tools.answer.Answer`. A trace
line never starts with a NUL, and the token, fresh for each request, keeps
a line that only looks like an answer (a problem name the trace prints can
hold anything) from being taken for one.

Pickle, not JSON: both ends are this package, in processes this one
started, and pickle carries a model as it is, faster.

The worker imports this module, so it imports no more than ``pickle``, the
model and the answer: its start-up is a process start the caller may wait for.
"""

from __future__ import annotations

import pickle
import struct
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

from ..answer import Answer as Answer
from ..model import Model

_MARKER = b"\0brevantis-result "
_LENGTH = struct.Struct(">Q")


@dataclass
class Request:
    """What a worker is asked: to solve ``model`` (relaxed or not) with its trace on."""

    token: str
    model: Model
    relax: bool = False


def encode_request(request: Request) -> bytes:
    data = pickle.dumps(request, protocol=pickle.HIGHEST_PROTOCOL)
    return _LENGTH.pack(len(data)) + data


def request_length(header: bytes) -> int:
    """The length of the request that follows the header's bytes."""
    return int(_LENGTH.unpack(header)[0])


REQUEST_HEADER = _LENGTH.size
"""The bytes of a request's header, before the pickle."""


def decode_request(data: bytes) -> Request:
    request = pickle.loads(data)
    assert isinstance(request, Request)
    return request


def encode_answer(token: str, value: Any) -> bytes:
    """The answer to the request with this token: the marker line, then the pickle."""
    data = pickle.dumps(value, protocol=pickle.HIGHEST_PROTOCOL)
    return _MARKER + f"{token} {len(data)}\n".encode() + data


class AnswerSplitter:
    """Splits a worker's output for one request into what comes before the
    answer (given to ``sink`` as it comes) and the answer (``value``, once
    ``done``), whatever chunks it comes in."""

    def __init__(self, token: str, sink: Callable[[bytes], None]) -> None:
        self.head = _MARKER + token.encode() + b" "
        self.sink = sink
        self.held = b""  # from a NUL on, until it is known not to start the answer
        self.answer: bytearray | None = None  # the answer's bytes so far
        self.length = 0
        self.done = False
        self.value: Any = None

    def feed(self, data: bytes) -> None:
        if self.answer is not None:
            self._take(data)
            return
        if self.held:
            data, self.held = self.held + data, b""
        start = 0
        while (nul := data.find(b"\0", start)) >= 0:
            rest = data[nul:]
            if not rest.startswith(self.head[: len(rest)]):
                start = nul + 1  # a NUL of the trace's own (a problem name's)
                continue
            end = rest.find(b"\n", len(self.head))
            if len(rest) < len(self.head) or end < 0:
                self._give(data[:nul])
                self.held = rest  # the marker line is not complete yet
                return
            self._give(data[:nul])
            self.length = int(rest[len(self.head) : end])
            self.answer = bytearray()
            self._take(rest[end + 1 :])
            return
        self._give(data)

    def _give(self, data: bytes) -> None:
        if data:
            self.sink(data)

    def _take(self, data: bytes) -> None:
        assert self.answer is not None
        self.answer += data
        if len(self.answer) >= self.length:
            self.value = pickle.loads(bytes(self.answer[: self.length]))
            self.done = True
