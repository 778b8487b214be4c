"""The search tree of a solve, read back from its trace, as plain data.

The trace that a verbose solve writes (:func:`brevantis_tools.trace.solve_with_trace`
captures it) names every node the search processed, in the order it
processed them, and says what became of it; it does not say which node is
whose child. :func:`parse_trace` rebuilds the tree by replaying the search's
depth-first order, and checks each line against it, so a text the search
cannot have written is refused with :class:`TraceError`.

Parsing needs nothing beyond the standard library, and this module draws
nothing: :mod:`brevantis_tools.drawing` draws a tree (and, once imported,
shows one inline in a notebook).
"""

from __future__ import annotations

import math
from collections.abc import Callable, Iterable
from dataclasses import dataclass, field
from enum import Enum
from typing import ClassVar

from .errors import Error
from .trace_format import printed_interval, read_line

class Outcome(Enum):
    """What the search did with a node; the value is how a legend names it."""

    BRANCHED = "branched"
    INCUMBENT = "new incumbent"
    INTEGRAL = "integral, no better"  # only a NaN objective is neither pruned nor better
    PRUNED = "pruned by bound"
    INFEASIBLE = "infeasible"
    OPEN = "open at the limit"


@dataclass
class Node:
    """One node of the tree, processed or left open.

    ``parent`` and ``children`` are positions in :attr:`SearchTree.nodes`;
    ``children`` lists the down child (``xJ <= floor``, processed first),
    then the up child. ``bound`` is the bound the parent's branching set, as
    an edge label ("x3 <= 2"; see :func:`branch_bounds`), and "" for the
    root. ``number`` counts the nodes in the order processed, from 1; it and
    ``objective`` (the LP objective the trace printed) are None for a node
    never processed, and ``objective`` also for an infeasible one.
    """

    parent: int | None
    depth: int
    bound: str = ""
    number: int | None = None
    objective: float | None = None
    outcome: Outcome = Outcome.OPEN
    children: list[int] = field(default_factory=list)


@dataclass
class SearchTree:
    """One solve's tree, and what the search's closing report said of it.

    ``nodes`` lists the nodes in the order they were created, so a parent
    always comes before its children; the root is ``nodes[0]``. ``status``
    is the report's word ("Optimal", "Iteration Limit Reached") and None,
    like ``objective`` and ``nodes_pruned``, when the trace ends before the
    report. ``incumbent`` is the position of the node that found the final
    incumbent, None when none did.

    In a notebook, a tree that is the last value of a cell shows as its
    picture once :mod:`brevantis_tools.drawing` is imported.
    """

    svg_of: ClassVar[Callable[[SearchTree], str] | None] = None
    """What renders a tree as SVG for a notebook: set by
    :mod:`brevantis_tools.drawing` when it is imported, so that the drawing
    depends on the tree and not the other way round."""

    nodes: list[Node] = field(repr=False)  # a tree can hold 100000 of them
    nodes_processed: int = 0
    problem_name: str = ""
    status: str | None = None
    objective: float | None = None
    nodes_pruned: int | None = None
    incumbent: int | None = None

    def path_to(self, position: int | None) -> list[int]:
        """Positions from the root down to the given node; empty for None."""
        path = []
        while position is not None:
            path.append(position)
            position = self.nodes[position].parent
        return path[::-1]

    def _repr_svg_(self) -> str | None:
        """The picture as SVG text: how a notebook shows the tree inline,
        once :mod:`brevantis_tools.drawing` is imported (it registers the
        picture here); None, the text form, before."""
        return None if SearchTree.svg_of is None else SearchTree.svg_of(self)


class TraceError(Error, ValueError):
    """The text is not a trace the search writes (the message says where)."""


def branch_bounds(var: str, printed: str) -> tuple[str, str]:
    """The down and up bounds of a branching on x<var> = <printed>, as labels.

    The printed value has six significant digits, so the true one lies within
    half a unit of the sixth digit of it; a bound that differs across that
    interval is given as the integers it can be (see
    :data:`brevantis_tools.drawing.HELP_NOTES`).
    """
    low, high = printed_interval(float(printed))

    def label(sign: str, low: int, high: int) -> str:
        if low == high:
            return f"x{var} {sign} {low}"
        joiner = " or " if high == low + 1 else ".."
        return f"x{var} {sign} {low}{joiner}{high}"

    return (
        label("<=", math.floor(low), math.floor(high)),
        label(">=", math.ceil(low), math.ceil(high)),
    )


class _Parser:
    """Replays the search: the stack of pending nodes, with each processed
    node popped from its back and each branching pushing the up child, then
    the down child, so the down child is processed next."""

    def __init__(self) -> None:
        self.tree = SearchTree(nodes=[Node(parent=None, depth=0)])
        self.stack = [0]
        self.current: int | None = None  # the node whose lines are being read
        self.branching: tuple[str, str] | None = None
        self.closed = False

    def pop(self, number: int, line_no: int) -> Node:
        if not self.stack:
            raise TraceError(f"line {line_no}: node {number}, but no node is pending")
        if number != self.tree.nodes_processed + 1:
            raise TraceError(f"line {line_no}: node {number} out of order")
        self.current = self.stack.pop()
        node = self.tree.nodes[self.current]
        node.number = number
        self.tree.nodes_processed = number
        return node

    def node_of(self, number: int, line_no: int) -> Node:
        if self.current is None or self.tree.nodes[self.current].number != number:
            raise TraceError(f"line {line_no}: a line of node {number} outside its node")
        return self.tree.nodes[self.current]

    def read(self, kind: str, groups: tuple[str, ...], line_no: int) -> None:
        tree = self.tree
        if kind == "name":
            tree.problem_name = groups[0]
        elif kind == "progress":
            if int(groups[0]) != tree.nodes_processed + 1:
                raise TraceError(f"line {line_no}: progress line out of order")
        elif kind == "infeasible":
            self.pop(int(groups[0]), line_no).outcome = Outcome.INFEASIBLE
        elif kind == "node":
            node = self.pop(int(groups[0]), line_no)
            if int(groups[1]) != node.depth:
                raise TraceError(f"line {line_no}: depth {groups[1]}, expected {node.depth}")
            node.objective = float(groups[2])
            node.outcome = Outcome.INTEGRAL  # unless a line below says otherwise
        elif kind == "pruned":
            self.node_of(int(groups[0]), line_no).outcome = Outcome.PRUNED
        elif kind == "incumbent":
            self.node_of(int(groups[0]), line_no).outcome = Outcome.INCUMBENT
            tree.incumbent = self.current
        elif kind == "branching":
            self.node_of(int(groups[0]), line_no).outcome = Outcome.BRANCHED
            self.branching = branch_bounds(groups[1], groups[2])
        elif kind == "children":
            self.add_children(self.node_of(int(groups[0]), line_no), groups, line_no)
        elif kind == "complete":
            self.closed = True
        elif self.closed:
            self.read_closing(kind, groups, line_no)

    def add_children(self, parent: Node, groups: tuple[str, ...], line_no: int) -> None:
        if self.branching is None or {int(groups[1]), int(groups[2])} != {parent.depth + 1}:
            raise TraceError(f"line {line_no}: children without their branching")
        down, up = self.branching
        self.branching = None
        for bound in (up, down):  # the order of the pushes
            self.stack.append(len(self.tree.nodes))
            self.tree.nodes.append(Node(parent=self.current, depth=parent.depth + 1, bound=bound))
        parent.children = [len(self.tree.nodes) - 1, len(self.tree.nodes) - 2]

    def read_closing(self, kind: str, groups: tuple[str, ...], line_no: int) -> None:
        tree = self.tree
        if kind == "processed" and int(groups[0]) != tree.nodes_processed:
            raise TraceError(
                f"line {line_no}: {groups[0]} nodes processed, the trace shows "
                f"{tree.nodes_processed}"
            )
        if kind == "pruned_count":
            tree.nodes_pruned = int(groups[0])
        elif kind == "status":
            tree.status = groups[0]
        elif kind == "objective":
            tree.objective = float(groups[0])


def parse_traces(lines: Iterable[str]) -> list[SearchTree]:
    """The trees of every solve in the lines, in order.

    Lines that belong to no trace (a program's own output, the relaxation's
    traces) are skipped, so the whole output of a program can be given. A
    trace cut short leaves its pending nodes open.
    """
    trees: list[SearchTree] = []
    parser: _Parser | None = None
    for line_no, line in enumerate(lines, start=1):
        line = line.rstrip("\r\n")
        read = read_line(line)
        if read is None:
            continue
        kind, groups = read
        if kind == "banner":
            parser = _Parser()
            trees.append(parser.tree)
        elif parser is None:
            raise TraceError(f"line {line_no}: {line!r} before the solver's banner")
        else:
            parser.read(kind, groups, line_no)
    return trees


def parse_trace(text: str) -> SearchTree:
    """The tree of the one solve in the text; :class:`TraceError` unless it holds exactly one."""
    trees = parse_traces(text.splitlines())
    if len(trees) != 1:
        raise TraceError(f"expected the trace of one solve, found {len(trees)}")
    return trees[0]
