"""A :class:`~brevantis_tools.tree.SearchTree` drawn with graphviz.

:func:`to_graphviz` makes the picture, :func:`draw` writes it to a file,
:func:`draw_trace` draws a trace's tree for a command line. Importing this
module also registers the picture with the tree, so that in a notebook a
tree that ends a cell shows as its picture: the drawing depends on the
tree, never the other way round.

The layout is dot's: the root on top, each node's down child left of its
up child. Colours stay apart for most colour-blind readers, and the shapes
differ too, so a picture printed in grey still reads.

This needs the ``draw`` extra, the Python package graphviz, which is
imported here only when a picture is made, and graphviz's ``dot`` program,
which comes from the system (Debian's ``graphviz`` package). Without the
first, :class:`~brevantis_tools._extras.MissingExtra` (an ``ImportError``)
says which extra to install; without the second, :class:`DotNotFound`.
"""

from __future__ import annotations

import html
import re
from collections.abc import Sequence
from pathlib import Path
from types import ModuleType
from typing import TYPE_CHECKING

from ._extras import import_extra
from .errors import Error, ModelMismatch, OptionError
from .tree import Node, Outcome, SearchTree, TraceError, parse_traces
from .words import count

if TYPE_CHECKING:
    import graphviz  # type: ignore[import-untyped]  # the package ships no type information

DEFAULT_MAX_NODES = 300
"""Beyond this many nodes, a drawing shows only the top levels and the
incumbent's path."""
MAX_LEVELS = 30
"""Beyond this many levels, a drawing shows only the top levels and the
incumbent's path."""

HELP_NOTES = f"""\
Edge labels: a node that branches on xJ = V has a down child with
xJ <= floor(V) and an up child with xJ >= ceil(V). The trace prints V with
six significant digits, so the bound is floor or ceil of the printed value
when that decides it, and otherwise every bound the true value could give:
V printed as 3 (the true value is fractional, between 2.999995 and
3.000005) gives "x3 <= 2 or 3" and "x3 >= 3 or 4"; V printed as 1.23457e+06
gives "x3 <= 1234565..1234575".

Large trees: past {DEFAULT_MAX_NODES} nodes (--max-nodes, where a command takes
it) or {MAX_LEVELS} levels, the picture shows the levels from the root down as
far as both limits allow, and the path to the final incumbent whatever its
depth; each subtree below them becomes one grey box that counts its nodes
by outcome."""
"""How to read a picture: what ``brevantis tree --help`` says after the
options (and the example ``search_tree.py``'s ``--help``)."""

STYLE = {
    Outcome.BRANCHED: {"shape": "ellipse", "fillcolor": "white"},
    Outcome.INCUMBENT: {"shape": "box", "fillcolor": "#5aae61"},
    Outcome.INTEGRAL: {"shape": "box", "fillcolor": "#d9f0d3"},
    Outcome.PRUNED: {"shape": "ellipse", "fillcolor": "#fdb863"},
    Outcome.INFEASIBLE: {"shape": "octagon", "fillcolor": "#b2abd2"},
    Outcome.OPEN: {"shape": "ellipse", "fillcolor": "white", "style": "dashed,filled"},
}
"""Each outcome's node shape and colour in a drawn tree."""
PATH_COLOUR = "#1b7837"
"""The colour of the path from the root to the final incumbent."""
SUMMARY_COLOUR = "#e0e0e0"
"""The fill of a box that stands for subtrees a large drawing leaves out."""
SOURCE_SUFFIXES = (".dot", ".gv")
"""Suffixes written as dot's source rather than rendered."""


class DotNotFound(Error, RuntimeError):
    """graphviz's ``dot`` program, which renders the picture, is not on PATH."""


def _graphviz() -> ModuleType:
    return import_extra("graphviz", "draw", "drawing a search tree")


def shown_nodes(tree: SearchTree, max_nodes: int) -> set[int]:
    """The positions of the nodes to draw.

    All of them when there are at most ``max_nodes`` in at most
    :data:`MAX_LEVELS` levels; else the levels from the
    root down while the total stays within both, and the path to the final
    incumbent, so the answer's path is always in the picture.
    """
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


# The variable of an edge label, as the trace names it: "x3 <= 2".
_TRACE_VARIABLE = re.compile(r"x(\d+)(?= )")


def check_names(tree: SearchTree, names: Sequence[str], model: str = "the model") -> None:
    """Raises :class:`~brevantis_tools.errors.ModelMismatch` (a ``ValueError``) when the tree branches on a variable that
    ``names`` does not reach: they belong to another model (``model`` names
    it in the message)."""
    indices = [int(match[1]) for node in tree.nodes if (match := _TRACE_VARIABLE.match(node.bound))]
    if indices and max(indices) >= len(names):
        raise ModelMismatch(
            f"the search branches on x{max(indices)}, and {model} has "
            f"{count(len(names), 'variable')}"
        )


def _edge_label(bound: str, names: Sequence[str] | None) -> str:
    """The bound a branching set, its variable named as the model names it
    (the trace gives only its index: x3 is the fourth variable)."""
    match = _TRACE_VARIABLE.match(bound)
    if names is None or match is None:
        return bound
    # dot reads backslashes in a label as escapes.
    return names[int(match[1])].replace("\\", "\\\\") + bound[match.end() :]


def _node_label(node: Node) -> str:
    if node.number is None:
        return "open"
    if node.objective is None:
        return f"{node.number}\ninfeasible"
    return f"{node.number}\n{node.objective:g}"


def _caption(tree: SearchTree, summarised: int) -> list[str]:
    lines = [f"{tree.problem_name or 'search'}: {tree.nodes_processed} nodes processed"]
    if tree.status is None:
        lines.append("the trace ends before the search's closing report")
    else:
        lines.append(f"{tree.status}, objective {tree.objective:g}")
    open_nodes = sum(node.outcome is Outcome.OPEN for node in tree.nodes)
    if open_nodes:
        lines.append(f"{count(open_nodes, 'node')} left open (dashed)")
    if tree.incumbent is not None:
        lines.append("bold: the path to the final incumbent")
    if summarised:
        lines.append(f"{count(summarised, 'deeper node')} summarised in grey boxes")
    return lines


def _graph_label(tree: SearchTree, summarised: int) -> str:
    """dot's HTML-like label: the caption, and a legend of the outcomes that
    occur, in their colours."""
    text = "".join(f'{html.escape(line)}<BR ALIGN="LEFT"/>' for line in _caption(tree, summarised))
    present = [outcome for outcome in Outcome if any(n.outcome is outcome for n in tree.nodes)]
    cells = "".join(
        f'<TD BORDER="1" BGCOLOR="{STYLE[outcome]["fillcolor"]}">{outcome.value}</TD>'
        for outcome in present
    )
    return (
        f'<<TABLE BORDER="0" CELLBORDER="0" CELLSPACING="4"><TR><TD ALIGN="LEFT" COLSPAN="{len(present)}">'
        f"{text}</TD></TR><TR>{cells}</TR></TABLE>>"
    )


def to_graphviz(
    tree: SearchTree, max_nodes: int = DEFAULT_MAX_NODES, names: Sequence[str] | None = None
) -> graphviz.Digraph:
    """The tree as a ``graphviz.Digraph``, to render or to change before rendering.

    Each node shows its number and LP objective, each edge the bound its
    branching set; the outcome sets a node's colour and shape, a legend
    names the outcomes that occur, the path to the final incumbent is
    bold and open nodes are dashed. Past ``max_nodes`` nodes or
    :data:`MAX_LEVELS` levels, the top levels and the incumbent's path
    are drawn and each subtree below them is one grey box that counts
    its nodes by outcome.

    With ``names`` (the model's variable names, in its order), edge labels
    name the variable a branching bounds instead of the trace's ``xJ``;
    :func:`check_names` says when they cannot belong to the tree.
    """
    if names is not None:
        check_names(tree, names)
    gv = _graphviz()
    shown = shown_nodes(tree, max_nodes)
    on_path = set(tree.path_to(tree.incumbent))
    counts = outcome_counts(tree) if len(shown) < len(tree.nodes) else []
    graph = gv.Digraph(tree.problem_name or "search")
    graph.attr(ordering="out", labelloc="b", labeljust="l", fontname="Helvetica", fontsize="11")
    graph.attr("node", style="filled", fontname="Helvetica", fontsize="10")
    graph.attr("edge", fontname="Helvetica", fontsize="9")

    summarised = 0
    for position in sorted(shown):
        node = tree.nodes[position]
        bold = {"penwidth": "3", "color": PATH_COLOUR} if position in on_path else {}
        graph.node(f"n{position}", _node_label(node), **STYLE[node.outcome], **bold)
        for child in node.children:
            edge_bold = bold if child in on_path else {}
            if child in shown:
                label = _edge_label(tree.nodes[child].bound, names)
                graph.edge(f"n{position}", f"n{child}", label, **edge_bold)
                continue
            below = counts[child]
            summarised += sum(below.values())
            summary = [count(sum(below.values()), "node")] + [
                f"{count} {outcome.value}" for outcome, count in below.items()
            ]
            graph.node(
                f"n{child}", "\n".join(summary), shape="box", fillcolor=SUMMARY_COLOUR,
                style="filled,rounded",
            )
            label = _edge_label(tree.nodes[child].bound, names)
            graph.edge(f"n{position}", f"n{child}", label, style="dashed")

    graph.attr(label=_graph_label(tree, summarised))
    return graph


def _render(graph: graphviz.Digraph, format: str) -> bytes:
    gv = _graphviz()
    try:
        # quiet: dot says on stderr when it scales a large bitmap down, which
        # is no fault; a failure still raises, with dot's words.
        picture: bytes = graph.pipe(format=format, quiet=True)
    except gv.ExecutableNotFound:
        raise DotNotFound(
            "drawing a search tree needs graphviz's dot program, which is not on PATH: "
            "install graphviz from your system's packages (Debian: apt-get install graphviz)"
        ) from None
    return picture


def svg(graph: graphviz.Digraph) -> str:
    """The graph rendered by dot as SVG text."""
    return _render(graph, "svg").decode()


def write(graph: graphviz.Digraph, path: Path) -> Path:
    """Writes the graph to ``path`` in the format its suffix names; returns ``path``.

    ``.dot`` and ``.gv`` write dot's source; any other suffix must name an
    output format of dot (``.svg``, ``.png``, ``.pdf``, ...).
    """
    gv = _graphviz()
    suffix = path.suffix.lower()
    if suffix in SOURCE_SUFFIXES:
        path.write_text(graph.source)
        return path
    if suffix.lstrip(".") not in gv.FORMATS:
        named = repr(suffix) if suffix else "no suffix"
        raise OptionError(
            f"{path}: the suffix picks the picture's format, and {named} names none of "
            "dot's: use .svg, .png, .pdf, or .dot for dot's source"
        )
    path.write_bytes(_render(graph, suffix.lstrip(".")))
    return path


def draw(tree: SearchTree, path: str | Path, max_nodes: int = DEFAULT_MAX_NODES) -> Path:
    """Writes the picture of :func:`to_graphviz` to ``path`` and returns the path.

    The suffix picks the format: ``.svg``, ``.png``, ``.pdf`` or any
    other output format of dot, or ``.dot`` (``.gv``) for dot's source.
    """
    return write(to_graphviz(tree, max_nodes), Path(path))


def draw_trace(
    text: str, path: str | Path, *, solve: int = 1, max_nodes: int = DEFAULT_MAX_NODES
) -> SearchTree:
    """Draws the tree of the ``solve``-th solve (from 1) in ``text`` to ``path``.

    For a command line: the text may hold a program's whole output and
    several solves. Returns the tree drawn; raises
    :class:`~brevantis_tools.tree.TraceError` when the text is no trace or
    holds no such solve. The suffix of ``path`` picks the format, as in
    :func:`draw`.
    """
    try:
        trees = parse_traces(text.splitlines())
    except TraceError as error:
        raise TraceError(f"not a trace the search writes: {error}") from None
    if not 1 <= solve <= len(trees):
        raise TraceError(f"the trace holds {len(trees)} solves; solve {solve} is not one of them")
    tree = trees[solve - 1]
    draw(tree, path, max_nodes)
    return tree


def _svg_of(tree: SearchTree) -> str:
    return svg(to_graphviz(tree))


SearchTree.svg_of = _svg_of
