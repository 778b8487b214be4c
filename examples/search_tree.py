"""Draws the search tree of a solve from its trace.

The trace that `set_verbose(True)` writes names every node the search
processed, in the order it processed them, and says what became of it. This
tool rebuilds the tree from those lines and the search's depth-first order,
then draws it with graphviz's dot: each node with its number and LP
objective, each edge with the bound its branching set, each node's outcome
by colour and shape, the path to the final incumbent in bold, and the nodes
that a node limit left unexplored dashed.

Run: python examples/search_tree.py trace.txt -o tree.png
     python my_model.py | python examples/search_tree.py -o tree.svg
     python examples/search_tree.py --example production_plan -o tree.png

It needs the Python package graphviz and the dot program (Debian's graphviz).
"""

from __future__ import annotations

import argparse
import html
import math
import re
import subprocess
import sys
from collections.abc import Iterable
from dataclasses import dataclass, field
from enum import Enum
from pathlib import Path

import graphviz  # type: ignore[import-untyped]  # the package ships no type information

EXAMPLES = Path(__file__).resolve().parent
# The examples whose model the tool can solve itself: they have a build_problem().
TRACEABLE_EXAMPLES = ("production_plan", "knapsack")
# Beyond this many nodes, or levels, only the top levels and the incumbent's
# path are drawn.
DEFAULT_MAX_NODES = 300
MAX_LEVELS = 30

HELP_NOTES = f"""\
Edge labels: a node that branches on xJ = V has a down child with
xJ <= floor(V) and an up child with xJ >= ceil(V). The trace prints V with
six significant digits, so the tool takes floor and ceil of the printed value
when that decides them, and otherwise gives every bound the true value could
have: V printed as 3 (the true value is fractional, between 2.999995 and
3.000005) gives "x3 <= 2 or 3" and "x3 >= 3 or 4"; V printed as 1.23457e+06
gives "x3 <= 1234565..1234575".

Large trees: past --max-nodes nodes (default {DEFAULT_MAX_NODES}) or {MAX_LEVELS} levels,
the tool draws the levels from the root down as far as both limits allow,
and the path to the final incumbent whatever its depth; each subtree below
them becomes one grey box that counts its nodes by outcome."""


class Outcome(Enum):
    """What the search did with a node."""

    BRANCHED = "branched"
    INCUMBENT = "new incumbent"
    INTEGRAL = "integral, no better"  # only a NaN objective is neither pruned nor better
    PRUNED = "pruned by bound"
    INFEASIBLE = "infeasible"
    OPEN = "open at the limit"


@dataclass
class Node:
    parent: int | None  # the parent's position in SearchTree.nodes
    depth: int
    bound: str = ""  # the bound that created it, "x3 <= 2"; "" for the root
    number: int | None = None  # in the order processed; None while never processed
    objective: float | None = None  # None when infeasible or never processed
    outcome: Outcome = Outcome.OPEN
    children: list[int] = field(default_factory=list)  # down child, then up child


@dataclass
class SearchTree:
    """One solve's tree. Nodes are listed in the order they were created, so
    a parent always comes before its children."""

    nodes: list[Node]
    nodes_processed: int = 0
    problem_name: str = ""
    status: str | None = None  # the report's word ("Optimal"); None without the closing report
    objective: float | None = None
    nodes_pruned: int | None = None
    incumbent: int | None = None  # position of the node that holds the final incumbent

    def path_to(self, position: int | None) -> list[int]:
        """Positions from the root down to the given node; empty for None."""
        path = []
        while position is not None:
            path.append(position)
            position = self.nodes[position].parent
        return path[::-1]


class TraceError(ValueError):
    pass


NUMBER = r"(-?(?:inf|nan|[0-9.]+(?:e[-+][0-9]+)?))"
LINES = {
    "banner": re.compile(r"------- Branch & Bound Solver -------"),
    "name": re.compile(r"Problem Name: (.*)"),
    "progress": re.compile(rf"Processed (\d+) nodes, best: {NUMBER}"),
    "node": re.compile(rf"Node (\d+) at depth (\d+): LP obj = {NUMBER}"),
    "infeasible": re.compile(r"Node (\d+): LP infeasible, pruned"),
    "pruned": re.compile(rf"Node (\d+): Bound {NUMBER} pruned \(current best: {NUMBER}\)"),
    "branching": re.compile(rf"Node (\d+): Branching on x(\d+) = {NUMBER}"),
    "children": re.compile(r"Node (\d+): Created 2 children \(depths (\d+), (\d+)\)"),
    "incumbent": re.compile(rf"Node (\d+): New integer solution found! Objective: {NUMBER} \[.*\]"),
    "complete": re.compile(r"------- Branch & Bound Complete -------"),
    "processed": re.compile(r"Nodes processed: (\d+)"),
    "pruned_count": re.compile(r"Nodes pruned: (\d+)"),
    "status": re.compile(r"Solution Status: (.*)"),
    "objective": re.compile(rf"Objective Value: {NUMBER}"),
}


def branch_bounds(var: str, printed: str) -> tuple[str, str]:
    """The down and up bounds of a branching on x<var> = <printed>, as labels.

    The printed value has six significant digits, so the true one lies within
    half a unit of the sixth digit of it; a bound that differs across that
    interval is given as the integers it can be (see HELP_NOTES).
    """
    value = float(printed)
    half_digit = 0.5 * 10.0 ** (math.floor(math.log10(abs(value))) - 5) if value else 0.0

    def label(sign: str, low: int, high: int) -> str:
        if low == high:
            return f"x{var} {sign} {low}"
        joiner = " or " if high == low + 1 else ".."
        return f"x{var} {sign} {low}{joiner}{high}"

    low, high = value - half_digit, value + half_digit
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
    """The trees of every solve in the text, in order. Lines that belong to
    no trace (a program's own output, the relaxation's traces) are skipped."""
    trees: list[SearchTree] = []
    parser: _Parser | None = None
    for line_no, line in enumerate(lines, start=1):
        line = line.rstrip("\r\n")
        for kind, pattern in LINES.items():
            match = pattern.fullmatch(line)
            if match:
                break
        else:
            continue
        if kind == "banner":
            parser = _Parser()
            trees.append(parser.tree)
        elif parser is None:
            raise TraceError(f"line {line_no}: {line!r} before the solver's banner")
        else:
            parser.read(kind, match.groups(), line_no)
    return trees


def parse_trace(text: str) -> SearchTree:
    """The tree of the one solve in the text."""
    trees = parse_traces(text.splitlines())
    if len(trees) != 1:
        raise TraceError(f"expected the trace of one solve, found {len(trees)}")
    return trees[0]


# --- Drawing ---------------------------------------------------------------

STYLE = {  # colours that stay apart for most colour-blind readers, and shapes that differ too
    Outcome.BRANCHED: {"shape": "ellipse", "fillcolor": "white"},
    Outcome.INCUMBENT: {"shape": "box", "fillcolor": "#5aae61"},
    Outcome.INTEGRAL: {"shape": "box", "fillcolor": "#d9f0d3"},
    Outcome.PRUNED: {"shape": "ellipse", "fillcolor": "#fdb863"},
    Outcome.INFEASIBLE: {"shape": "octagon", "fillcolor": "#b2abd2"},
    Outcome.OPEN: {"shape": "ellipse", "fillcolor": "white", "style": "dashed,filled"},
}
PATH_COLOUR = "#1b7837"


def shown_nodes(tree: SearchTree, max_nodes: int) -> set[int]:
    """The nodes to draw: all of them when there are at most max_nodes in at
    most MAX_LEVELS levels, else the levels from the root down while the
    total stays within both, and the path to the final incumbent."""
    per_depth: dict[int, int] = {}
    for node in tree.nodes:
        per_depth[node.depth] = per_depth.get(node.depth, 0) + 1
    deepest, total = 0, 0
    for depth in sorted(per_depth):
        total += per_depth[depth]
        if total > max_nodes or depth >= MAX_LEVELS:
            break
        deepest = depth
    shown = {i for i, node in enumerate(tree.nodes) if node.depth <= deepest}
    return shown | set(tree.path_to(tree.incumbent))


def outcome_counts(tree: SearchTree) -> list[dict[Outcome, int]]:
    """For each node, how many nodes of each outcome its subtree holds."""
    counts: list[dict[Outcome, int]] = [{node.outcome: 1} for node in tree.nodes]
    for position in range(len(tree.nodes) - 1, 0, -1):  # children come after parents
        parent_position = tree.nodes[position].parent
        assert parent_position is not None
        parent = counts[parent_position]
        for outcome, count in counts[position].items():
            parent[outcome] = parent.get(outcome, 0) + count
    return counts


def plural(count: int, noun: str) -> str:
    return f"{count} {noun}" if count == 1 else f"{count} {noun}s"


def node_label(node: Node) -> str:
    if node.number is None:
        return "open"
    if node.objective is None:
        return f"{node.number}\ninfeasible"
    return f"{node.number}\n{node.objective:g}"


def caption(tree: SearchTree, summarised: int) -> list[str]:
    lines = [f"{tree.problem_name or 'search'}: {tree.nodes_processed} nodes processed"]
    if tree.status is None:
        lines.append("the trace ends before the search's closing report")
    else:
        lines.append(f"{tree.status}, objective {tree.objective:g}")
    open_nodes = sum(node.outcome is Outcome.OPEN for node in tree.nodes)
    if open_nodes:
        lines.append(f"{plural(open_nodes, 'node')} left open (dashed)")
    if tree.incumbent is not None:
        lines.append("bold: the path to the final incumbent")
    if summarised:
        lines.append(f"{plural(summarised, 'deeper node')} summarised in grey boxes")
    return lines


def graph_label(tree: SearchTree, summarised: int) -> str:
    """dot's HTML-like label: the caption, and a legend of the outcomes that
    occur, in their colours."""
    text = "".join(f'{html.escape(line)}<BR ALIGN="LEFT"/>' for line in caption(tree, summarised))
    present = [outcome for outcome in Outcome if any(n.outcome is outcome for n in tree.nodes)]
    cells = "".join(
        f'<TD BORDER="1" BGCOLOR="{STYLE[outcome]["fillcolor"]}">{outcome.value}</TD>'
        for outcome in present
    )
    return (
        f'<<TABLE BORDER="0" CELLBORDER="0" CELLSPACING="4"><TR><TD ALIGN="LEFT" COLSPAN="{len(present)}">'
        f"{text}</TD></TR><TR>{cells}</TR></TABLE>>"
    )


def draw(tree: SearchTree, max_nodes: int = DEFAULT_MAX_NODES) -> graphviz.Digraph:
    """The tree as a graphviz graph. Past max_nodes nodes, the subtrees below
    the levels drawn become grey boxes that count their nodes by outcome."""
    shown = shown_nodes(tree, max_nodes)
    on_path = set(tree.path_to(tree.incumbent))
    counts = outcome_counts(tree) if len(shown) < len(tree.nodes) else []
    graph = graphviz.Digraph(tree.problem_name or "search")
    graph.attr(ordering="out", labelloc="b", labeljust="l", fontname="Helvetica", fontsize="11")
    graph.attr("node", style="filled", fontname="Helvetica", fontsize="10")
    graph.attr("edge", fontname="Helvetica", fontsize="9")

    summarised = 0
    for position in sorted(shown):
        node = tree.nodes[position]
        bold = {"penwidth": "3", "color": PATH_COLOUR} if position in on_path else {}
        graph.node(f"n{position}", node_label(node), **STYLE[node.outcome], **bold)
        for child in node.children:
            edge_bold = bold if child in on_path else {}
            if child in shown:
                graph.edge(f"n{position}", f"n{child}", tree.nodes[child].bound, **edge_bold)
                continue
            below = counts[child]
            summarised += sum(below.values())
            summary = [plural(sum(below.values()), "node")] + [
                f"{count} {outcome.value}" for outcome, count in below.items()
            ]
            graph.node(
                f"n{child}", "\n".join(summary), shape="box", fillcolor="#e0e0e0", style="filled,rounded"
            )
            graph.edge(f"n{position}", f"n{child}", tree.nodes[child].bound, style="dashed")

    graph.attr(label=graph_label(tree, summarised))
    return graph


# --- Command line ------------------------------------------------------------


def example_trace(name: str) -> str:
    """Solves examples/<name>.py's build_problem() with the trace on, in a
    child process, so the trace arrives on a pipe."""
    code = (
        f"import sys; sys.path.insert(0, {str(EXAMPLES)!r})\n"
        f"import brevantis, {name} as example\n"
        "solver = brevantis.Solver()\n"
        "solver.set_verbose(True)\n"
        "solver.solve(example.build_problem())\n"
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return run.stdout


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog=HELP_NOTES,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    source = parser.add_mutually_exclusive_group()
    source.add_argument("trace", nargs="?", help="a file holding a trace; - or nothing: stdin")
    source.add_argument("--example", choices=TRACEABLE_EXAMPLES, help="solve this example instead")
    parser.add_argument("--solve", type=int, default=1, help="which solve of the trace to draw, from 1")
    parser.add_argument(
        "-o", "--output", default="search_tree.png",
        help="the picture to write; its suffix picks the format (.png, .svg, .pdf, or .dot for dot's source)",
    )
    parser.add_argument("--max-nodes", type=int, default=DEFAULT_MAX_NODES)
    args = parser.parse_args(argv)

    if args.example:
        text = example_trace(args.example)
    elif args.trace in (None, "-"):
        text = sys.stdin.read()
    else:
        text = Path(args.trace).read_text()
    try:
        trees = parse_traces(text.splitlines())
    except TraceError as error:
        parser.error(f"not a trace the search writes: {error}")
    if not 1 <= args.solve <= len(trees):
        parser.error(f"the trace holds {len(trees)} solves; --solve {args.solve} is not one of them")
    tree = trees[args.solve - 1]

    graph = draw(tree, args.max_nodes)
    output = Path(args.output)
    if output.suffix == ".dot":
        output.write_text(graph.source)
    else:
        output.write_bytes(graph.pipe(format=output.suffix.lstrip(".")))
    print(f"{tree.nodes_processed} nodes processed, {len(tree.nodes)} created; wrote {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
