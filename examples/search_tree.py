"""Draws the search tree of a solve from its trace.

The trace that `set_verbose(True)` writes names every node the search
processed, in the order it processed them, and says what became of it.
brevantis_tools.tree rebuilds the tree from those lines and draws it with
graphviz's dot: each node with its number and LP objective, each edge with
the bound its branching set, each node's outcome by colour and shape, the
path to the final incumbent in bold, and the nodes that a node limit left
unexplored dashed. This is its command line.

Run: python examples/search_tree.py trace.txt -o tree.png
     python my_model.py | python examples/search_tree.py -o tree.svg
     python examples/search_tree.py --example production_plan -o tree.png

It needs the draw extra (pip install '.[draw]' in the clone's root folder) and the dot program
(Debian's graphviz).
"""

from __future__ import annotations

import argparse
import importlib
import sys
from pathlib import Path

from brevantis_tools.trace import solve_with_trace
from brevantis_tools.drawing import DEFAULT_MAX_NODES, HELP_NOTES, draw_trace

EXAMPLES = Path(__file__).resolve().parent
# The examples whose model the tool can solve itself: they have a build_problem().
TRACEABLE_EXAMPLES = ("production_plan", "knapsack")


def example_trace(name: str) -> str:
    """The trace of examples/<name>.py's build_problem(), solved here."""
    sys.path.insert(0, str(EXAMPLES))
    example = importlib.import_module(name)
    return solve_with_trace(example.build_problem())[1]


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
        tree = draw_trace(text, args.output, solve=args.solve, max_nodes=args.max_nodes)
    except ValueError as error:  # a TraceError, or a suffix that names no format
        parser.error(str(error))
    print(f"{tree.nodes_processed} nodes processed, {len(tree.nodes)} created; wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
