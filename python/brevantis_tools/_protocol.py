"""What a solve in a child and its parent send each other, encoded and decoded here.

The parent writes one request on the child's standard input: the model as
JSON, whether to relax it, and a token. The child's standard output carries
its trace and then one result line: a marker, the token, and the module's
answer as JSON. The marker starts with a NUL, which no trace line does; the
token, fresh for each solve, keeps a line that only looks like a result
(a problem name the trace prints can hold anything) from being taken for it.

The child imports this module, so it imports no more than ``json`` and the
model: its start-up counts against the caller's time limit.
"""

from __future__ import annotations

import json
from dataclasses import dataclass

from .model import Model

_MARKER = "\0brevantis-result "


@dataclass
class Request:
    """A solve asked of the child."""

    model: Model
    relax: bool
    token: str


@dataclass
class Answer:
    """The module's answer, as the child sends it back."""

    code: int
    objective: float
    values: list[float]


def encode_request(request: Request) -> bytes:
    return json.dumps(
        {"model": request.model.to_dict(), "relax": request.relax, "token": request.token}
    ).encode()


def decode_request(data: str | bytes) -> Request:
    request = json.loads(data)
    return Request(Model.from_dict(request["model"]), bool(request["relax"]), str(request["token"]))


def encode_result(token: str, answer: Answer) -> str:
    """The result line, with its end."""
    document = {"status": answer.code, "objective": answer.objective, "values": answer.values}
    return f"{_MARKER}{token} {json.dumps(document)}\n"


def split_result(text: str, token: str) -> tuple[str, Answer | None]:
    """Whole lines of the child's output: the trace in them, and the answer
    when they hold the result line of the solve with this token."""
    head = f"{_MARKER}{token} "
    start = text.find(head)
    if start < 0:
        return text, None
    end = text.find("\n", start) + 1 or len(text)
    document = json.loads(text[start + len(head) : end])
    answer = Answer(int(document["status"]), float(document["objective"]), [float(v) for v in document["values"]])
    return text[:start] + text[end:], answer
