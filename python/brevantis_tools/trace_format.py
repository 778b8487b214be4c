"""The line grammar of the trace a verbose solve writes, read in this one place.

The C++ library writes the trace; this package reads it in three places: a
solve in a child follows it for progress and the last incumbent
(:mod:`brevantis_tools._pool`), a result takes the nodes processed from it
(:mod:`brevantis_tools.result`), and :mod:`brevantis_tools.tree` rebuilds
the search tree from it. All of them read the lines here: :func:`read_line`
for any kind; a reader following a search as it goes finds the few lines
it needs among the bytes (:func:`progress_lines`, :func:`last_incumbent`,
:func:`last_node`) without reading the others.

Numbers are printed the way a C++ stream prints a double by default: six
significant digits (``4.66667``, ``1.23457e+06``, ``inf``, ``-nan``), so a
number read back is only that close to the one the search held
(:func:`printed_interval`).

Standard library only: a solve's child process imports it.
"""

from __future__ import annotations

import math
import re
from collections.abc import Iterator

NUMBER = r"(-?(?:inf|nan|[0-9.]+(?:e[-+][0-9]+)?))"
"""A number as the trace writes it (the stream's six significant digits,
``inf``, ``nan``), as a pattern's group."""

LINES = {
    "banner": re.compile(r"------- Branch & Bound Solver -------"),
    "name": re.compile(r"Problem Name: (.*)"),
    "progress": re.compile(rf"Processed (\d+) nodes, best: {NUMBER}"),
    "node": re.compile(rf"Node (\d+) at depth (\d+): LP obj = {NUMBER}"),
    "infeasible": re.compile(r"Node (\d+): LP infeasible, pruned"),
    "pruned": re.compile(rf"Node (\d+): Bound {NUMBER} pruned \(current best: {NUMBER}\)"),
    "branching": re.compile(rf"Node (\d+): Branching on x(\d+) = {NUMBER}"),
    "children": re.compile(r"Node (\d+): Created 2 children \(depths (\d+), (\d+)\)"),
    # The values in index order, as one group: see incumbent_values().
    "incumbent": re.compile(rf"Node (\d+): New integer solution found! Objective: {NUMBER} \[(.*)\]"),
    "complete": re.compile(r"------- Branch & Bound Complete -------"),
    "processed": re.compile(r"Nodes processed: (\d+)"),
    "pruned_count": re.compile(r"Nodes pruned: (\d+)"),
    "status": re.compile(r"Solution Status: (.*)"),
    "objective": re.compile(rf"Objective Value: {NUMBER}"),
}
"""Every line of a trace that says something, by kind; a pattern matches
the whole line, and its groups are what :func:`read_line` gives back."""


def _combined(kinds: tuple[str, ...]) -> tuple[re.Pattern[str], dict[str, tuple[int, int]]]:
    """One pattern for the kinds, so that a line costs one match however many
    there are, and where each kind's own groups sit among its groups."""
    pattern = re.compile("|".join(f"(?P<{kind}>{LINES[kind].pattern})" for kind in kinds))
    return pattern, {kind: (pattern.groupindex[kind], LINES[kind].groups) for kind in kinds}


_ANY, _ANY_GROUPS = _combined(tuple(LINES))
_PROCESSED = re.compile(r"^Nodes processed: (\d+)$", re.MULTILINE)
# A parent follows a child's trace at up to some 300000 lines a second, and
# one that falls behind stalls the search: it looks, in the bytes as they
# come, only for the lines it needs, each found by its fixed words.
_PROGRESS_BYTES = re.compile(b"^" + LINES["progress"].pattern.encode() + b"$", re.MULTILINE)
_INCUMBENT_BYTES = re.compile(LINES["incumbent"].pattern.encode())
_INCUMBENT_WORDS = b": New integer solution found! Objective: "
_NODE_BYTES = re.compile(rb"Node (\d+)[: ]")


def read_line(line: str) -> tuple[str, tuple[str, ...]] | None:
    """The kind of a trace line (a key of :data:`LINES`) and its groups; None
    for a line that says nothing to a reader (the problem's summary, the
    time, the values of the closing report) or that no trace holds.

    ``line`` is one line without its end (a trailing ``\\r`` or ``\\n`` is
    left out here).
    """
    return _read(_ANY, _ANY_GROUPS, line.rstrip("\r\n"))


def _read(
    pattern: re.Pattern[str], groups: dict[str, tuple[int, int]], line: str
) -> tuple[str, tuple[str, ...]] | None:
    match = pattern.fullmatch(line)
    if match is None:
        return None
    kind = match.lastgroup
    assert kind is not None
    start, count = groups[kind]
    return kind, match.groups()[start : start + count]


def incumbent_values(listed: str) -> list[float] | None:
    """The values of an incumbent line's list (the text between its brackets);
    None when they do not read as numbers."""
    try:
        return [float(value) for value in listed.split(", ")] if listed else []
    except ValueError:
        return None


def progress_lines(chunk: bytes) -> Iterator[tuple[int, float, int]]:
    """The progress lines among whole lines of a trace, as bytes: the nodes
    processed, the best objective (inf before a point) and where the line
    ends in ``chunk``, its line end included."""
    for match in _PROGRESS_BYTES.finditer(chunk):
        yield int(match[1]), float(match[2]), match.end() + 1


def last_incumbent(chunk: bytes) -> bytes | None:
    """The last incumbent line among whole lines of a trace, as bytes,
    without its line end; None when there is none."""
    end = len(chunk)
    while (found := chunk.rfind(_INCUMBENT_WORDS, 0, end)) >= 0:
        start = chunk.rfind(b"\n", 0, found) + 1
        stop = chunk.find(b"\n", found)
        line = chunk[start : stop if stop >= 0 else len(chunk)]
        if _INCUMBENT_BYTES.fullmatch(line):
            return line
        end = start  # words of another line's (a problem name's)
    return None


def incumbent_of(line: bytes) -> tuple[float, list[float]] | None:
    """The objective and values of an incumbent line :func:`last_incumbent`
    found; None when its values do not read as numbers."""
    match = _INCUMBENT_BYTES.fullmatch(line)
    if match is None:
        return None
    values = incumbent_values(match[3].decode())
    return None if values is None else (float(match[2]), values)


def last_node(chunk: bytes) -> int | None:
    """The nodes processed as the last line among whole lines of a trace
    that names a node, or a progress line, gives them."""
    match = _NODE_BYTES.match(chunk, chunk.rfind(b"\nNode ") + 1)  # at 0 when only the first line can be
    progress = _PROGRESS_BYTES.match(chunk, chunk.rfind(b"\nProcessed ") + 1)
    found = [int(m[1]) for m in (match, progress) if m is not None]
    return max(found) if found else None


def nodes_processed(trace: str) -> int | None:
    """The nodes processed as the last closing report in ``trace`` gives them;
    None when it holds none (a search stopped before its report)."""
    found = _PROCESSED.findall(trace)
    return int(found[-1]) if found else None


def printed_interval(value: float) -> tuple[float, float]:
    """The numbers the search may have held when it printed ``value``: within
    half a unit of the sixth significant digit of it (both ends included,
    whichever way the stream rounded a tie)."""
    if value == 0.0 or not math.isfinite(value):
        return value, value
    half_digit = 0.5 * 10.0 ** (math.floor(math.log10(abs(value))) - 5)
    return value - half_digit, value + half_digit
