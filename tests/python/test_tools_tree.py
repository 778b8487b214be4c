"""brevantis_tools.tree: the tree it rebuilds from a trace, node by node, and
the picture it draws, in a file, in a notebook, or from the command line of
examples/search_tree.py."""

import html
import math
import re
import subprocess
import sys
from pathlib import Path

import pytest
from brevantis_tools.drawing import DotNotFound, draw, draw_trace, shown_nodes, to_graphviz
from brevantis_tools.trace import solve_with_trace
from brevantis_tools.tree import (
    Outcome,
    SearchTree,
    TraceError,
    branch_bounds,
    parse_trace,
    parse_traces,
)

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

BANNER = """
------- Branch & Bound Solver -------
Problem Name: test
Objective Type: Maximize
Number of Variables: 2
Number of Constraints: 1
 - Continuous Variables: 0
 - Integer Variables: 2
 - Binary Variables: 0
"""


def trace(body: str, processed: int, pruned: int, status: str, objective: str) -> str:
    return f"""{BANNER}{body}
------- Branch & Bound Complete -------
Nodes processed: {processed}
Nodes pruned: {pruned}
Solution Status: {status}
Objective Value: {objective}
Solve Time: 0 seconds
Iterations: {processed}
Variable Values:
"""


INF = Outcome.INFEASIBLE
# Each case: a trace, then its nodes in the order created, as (number, the
# parent's number, bound, depth, LP objective, outcome), and the number of
# the node that holds the final incumbent.
CASES = {
    "integral root": (
        trace(
            "Node 1 at depth 0: LP obj = 7\n"
            "Node 1: New integer solution found! Objective: 7 [7, 0]",
            1, 0, "Optimal", "7",
        ),
        [(1, None, "", 0, 7.0, Outcome.INCUMBENT)],
        1,
    ),
    "infeasible root": (
        trace("Node 1: LP infeasible, pruned", 1, 1, "Infeasible", "-inf"),
        [(1, None, "", 0, None, INF)],
        None,
    ),
    "prunes of both kinds": (
        trace(
            "Node 1 at depth 0: LP obj = 12\n"
            "Node 1: Branching on x0 = 2.5\n"
            "Node 1: Created 2 children (depths 1, 1)\n"
            "Node 2 at depth 1: LP obj = 11\n"
            "Node 2: Branching on x1 = 0.333333\n"
            "Node 2: Created 2 children (depths 2, 2)\n"
            "Node 3 at depth 2: LP obj = 10\n"
            "Node 3: New integer solution found! Objective: 10 [2, 0]\n"
            "Node 4: LP infeasible, pruned\n"
            "Node 5 at depth 1: LP obj = 9.5\n"
            "Node 5: Bound 9.5 pruned (current best: 10)",
            5, 2, "Optimal", "10",
        ),
        [
            (1, None, "", 0, 12.0, Outcome.BRANCHED),
            (5, 1, "x0 >= 3", 1, 9.5, Outcome.PRUNED),
            (2, 1, "x0 <= 2", 1, 11.0, Outcome.BRANCHED),
            (4, 2, "x1 >= 1", 2, None, INF),
            (3, 2, "x1 <= 0", 2, 10.0, Outcome.INCUMBENT),
        ],
        3,
    ),
    "a later incumbent, and an integral node (NaN) that is no better": (
        trace(
            "Node 1 at depth 0: LP obj = 4\n"
            "Node 1: Branching on x1 = -1.5\n"
            "Node 1: Created 2 children (depths 1, 1)\n"
            "Node 2 at depth 1: LP obj = nan\n"
            "Node 3 at depth 1: LP obj = 3\n"
            "Node 3: New integer solution found! Objective: 3 [0, -1]",
            3, 0, "Optimal", "3",
        ),
        [
            (1, None, "", 0, 4.0, Outcome.BRANCHED),
            (3, 1, "x1 >= -1", 1, 3.0, Outcome.INCUMBENT),
            (2, 1, "x1 <= -2", 1, "nan", Outcome.INTEGRAL),
        ],
        3,
    ),
    "a node limit stops the search with nodes open": (
        trace(
            "Node 1 at depth 0: LP obj = 0\n"
            "Node 1: Branching on x0 = 100.25\n"
            "Node 1: Created 2 children (depths 1, 1)\n"
            "Node 2 at depth 1: LP obj = 0\n"
            "Node 2: Branching on x1 = 99.5\n"
            "Node 2: Created 2 children (depths 2, 2)\n"
            "Node 3: LP infeasible, pruned",
            3, 1, "Iteration Limit Reached", "inf",
        ),
        [
            (1, None, "", 0, 0.0, Outcome.BRANCHED),
            (None, 1, "x0 >= 101", 1, None, Outcome.OPEN),
            (2, 1, "x0 <= 100", 1, 0.0, Outcome.BRANCHED),
            (None, 2, "x1 >= 100", 2, None, Outcome.OPEN),
            (3, 2, "x1 <= 99", 2, None, INF),
        ],
        None,
    ),
    "a node limit of 0: the root stays open": (
        trace("", 0, 0, "Infeasible", "-inf"),
        [(None, None, "", 0, None, Outcome.OPEN)],
        None,
    ),
    # Down children infeasible, up children branching, until node 11 is integral.
    "progress lines": (
        trace(
            "".join(
                f"Node {n} at depth {n // 2}: LP obj = 5\n"
                f"Node {n}: Branching on x0 = {n // 2}.5\n"
                f"Node {n}: Created 2 children (depths {n // 2 + 1}, {n // 2 + 1})\n"
                + ("Processed 10 nodes, best: -inf\n" if n == 9 else "")
                + f"Node {n + 1}: LP infeasible, pruned\n"
                for n in (1, 3, 5, 7, 9)
            )
            + "Node 11 at depth 5: LP obj = 5\n"
            "Node 11: New integer solution found! Objective: 5 [5, 0]",
            11, 5, "Optimal", "5",
        ),
        [(1, None, "", 0, 5.0, Outcome.BRANCHED)]
        + [
            row
            for depth, n in enumerate((3, 5, 7, 9, 11), start=1)
            for row in (
                (n, n - 2, f"x0 >= {depth}", depth, 5.0,
                 Outcome.INCUMBENT if n == 11 else Outcome.BRANCHED),
                (n - 1, n - 2, f"x0 <= {depth - 1}", depth, None, INF),
            )
        ],
        11,
    ),
}


def rows(tree: SearchTree) -> list[tuple[object, ...]]:
    def number(position: int | None) -> int | None:
        return None if position is None else tree.nodes[position].number

    def objective(value: float | None) -> float | str | None:
        return "nan" if value is not None and math.isnan(value) else value  # NaN equals nothing

    return [
        (node.number, number(node.parent), node.bound, node.depth, objective(node.objective), node.outcome)
        for node in tree.nodes
    ]


@pytest.mark.parametrize("text, expected, incumbent", CASES.values(), ids=CASES.keys())
def test_trace_becomes_the_searched_tree(text, expected, incumbent):
    tree = parse_trace(text)
    assert rows(tree) == expected
    assert tree.nodes_processed == sum(row[0] is not None for row in expected)
    assert (None if tree.incumbent is None else tree.nodes[tree.incumbent].number) == incumbent
    for position, node in enumerate(tree.nodes):  # children listed down child first
        assert [tree.nodes[child].bound.split()[1] for child in node.children] in ([], ["<=", ">="])
        assert all(tree.nodes[child].parent == position for child in node.children)


def test_closing_report_is_read_and_other_lines_are_skipped():
    text = (
        "a line the program printed first\n"
        + CASES["prunes of both kinds"][0].replace(
            "Node 2 at depth", "------- Solving LP Relaxation -------\nLP objective: 11\nNode 2 at depth"
        )
        + "status: OPTIMAL\n"
        + CASES["infeasible root"][0]
    )
    first, second = parse_traces(text.splitlines())
    assert (first.problem_name, first.status, first.objective, first.nodes_pruned) == (
        "test", "Optimal", 10.0, 2,
    )
    assert [node.outcome for node in second.nodes] == [INF]
    assert second.objective == -math.inf


def test_a_trace_cut_short_leaves_its_pending_nodes_open():
    text = CASES["prunes of both kinds"][0].split("Node 4:")[0]
    tree = parse_trace(text)
    assert tree.status is None
    assert [node.number for node in tree.nodes if node.outcome is Outcome.OPEN] == [None, None]


@pytest.mark.parametrize(
    "change, message",
    [
        (("Node 2 at depth 1", "Node 3 at depth 1"), "node 3 out of order"),
        (("Node 2 at depth 1", "Node 2 at depth 2"), "depth 2, expected 1"),
        (("Node 5: Bound", "Node 4: Bound"), "a line of node 4 outside its node"),
        (("Nodes processed: 5", "Nodes processed: 6"), "6 nodes processed, the trace shows 5"),
        (("Node 1: Branching on x0 = 2.5\n", ""), "children without their branching"),
    ],
)
def test_a_trace_that_the_search_cannot_have_written_is_refused(change, message):
    text = CASES["prunes of both kinds"][0].replace(*change)
    with pytest.raises(TraceError, match=message):
        parse_trace(text)


@pytest.mark.parametrize(
    "printed, down, up",
    [
        ("2.5", "x3 <= 2", "x3 >= 3"),
        ("4.66667", "x3 <= 4", "x3 >= 5"),
        ("-0.5", "x3 <= -1", "x3 >= 0"),
        ("99999.5", "x3 <= 99999", "x3 >= 100000"),
        # Six digits cannot tell which side of the integer the value was on.
        ("3", "x3 <= 2 or 3", "x3 >= 3 or 4"),
        ("1.23457e+06", "x3 <= 1234565..1234575", "x3 >= 1234565..1234575"),
    ],
)
def test_edge_labels_are_the_bounds_that_the_printed_value_decides(printed, down, up):
    assert branch_bounds("3", printed) == (down, up)


def test_a_large_tree_draws_its_top_levels_and_summarises_the_rest():
    tree = parse_trace(CASES["progress lines"][0])
    # Levels 0 and 1 fit in 3 nodes; the incumbent's path goes on to depth 5.
    shown = shown_nodes(tree, max_nodes=4)
    assert sorted(tree.nodes[p].number for p in shown) == [1, 2, 3, 5, 7, 9, 11]
    source = to_graphviz(tree, max_nodes=4).source
    for box in ("1 node\n1 infeasible", "4 deeper nodes summarised"):
        assert box in source


@pytest.fixture(scope="module")
def workshop() -> SearchTree:
    """The tree of examples/production_plan.py, the README's picture."""
    sys.path.insert(0, str(EXAMPLES))
    import production_plan

    return parse_trace(solve_with_trace(production_plan.build_problem())[1])


def test_the_svg_shows_every_node_edge_and_outcome(workshop, tmp_path):
    svg = workshop._repr_svg_()
    assert svg.startswith("<?xml") and "<svg" in svg
    texts = {html.unescape(text) for text in re.findall(r">([^<>]*)</text>", svg)}
    assert {str(node.number) for node in workshop.nodes} <= texts
    assert {"infeasible" if n.objective is None else f"{n.objective:g}" for n in workshop.nodes} <= texts
    assert {node.bound for node in workshop.nodes[1:]} <= texts
    assert {"x1 <= 2", "x1 >= 3", "workshop: 11 nodes processed", "Optimal, objective 25"} <= texts
    assert {outcome.value for outcome in Outcome} - texts == {"integral, no better", "open at the limit"}
    # The file and the notebook show the same picture.
    assert draw(workshop, tmp_path / "tree.svg").read_text() == svg


@pytest.mark.parametrize("max_nodes", [300, 3], ids=["whole", "summarised"])
def test_edges_name_the_variables_as_the_model_does(workshop, max_nodes):
    source = to_graphviz(workshop, max_nodes, ["tables", "chairs", "overtime"]).source
    edge_labels = re.findall(r'-> n\d+ \[label="([^"]*)"', source)
    named = [n.bound.replace("x0", "tables").replace("x1", "chairs") for n in workshop.nodes[1:]]
    # Every edge drawn (to a summary box too) is named, none by index.
    assert edge_labels and set(edge_labels) <= set(named)
    if max_nodes == 300:
        assert sorted(edge_labels) == sorted(named)
    with pytest.raises(ValueError, match=r"^the search branches on x1, and the model has 1 variable$"):
        to_graphviz(workshop, max_nodes, ["tables"])


@pytest.mark.parametrize(
    "name, starts", [("tree.png", b"\x89PNG\r\n\x1a\n"), ("tree.pdf", b"%PDF-"), ("tree.dot", b"digraph")]
)
def test_the_suffix_picks_the_format(workshop, tmp_path, name, starts):
    assert draw(workshop, tmp_path / name) == tmp_path / name
    assert (tmp_path / name).read_bytes().startswith(starts)


@pytest.mark.parametrize("name, named", [("tree.txt", "'.txt'"), ("tree", "no suffix")])
def test_a_suffix_that_names_no_format_is_refused_before_drawing(workshop, tmp_path, name, named):
    with pytest.raises(ValueError, match=f"{named} names none of dot's: use .svg, .png, .pdf"):
        draw(workshop, tmp_path / name)
    assert list(tmp_path.iterdir()) == []


def test_without_the_dot_program_the_error_says_to_install_it(workshop, tmp_path, monkeypatch):
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(DotNotFound, match=r"needs graphviz's dot program, which is not on PATH"):
        draw(workshop, tmp_path / "tree.svg")
    with pytest.raises(DotNotFound):
        workshop._repr_svg_()
    assert draw(workshop, tmp_path / "tree.dot").read_text() == to_graphviz(workshop).source


NO_GRAPHVIZ = """
import sys
sys.modules["graphviz"] = None  # as without the draw extra
from brevantis_tools.tree import parse_trace
tree = parse_trace({text!r})
print(tree.nodes_processed, "nodes")
from brevantis_tools.drawing import draw, to_graphviz
for attempt in (lambda: draw(tree, "tree.svg"), tree._repr_svg_, lambda: to_graphviz(tree)):
    try:
        attempt()
    except ImportError as error:
        print(type(error).__name__, error)
"""


def test_parsing_needs_no_extra_and_drawing_names_it(run_python, tmp_path):
    code = NO_GRAPHVIZ.format(text=CASES["prunes of both kinds"][0])
    run = run_python(code, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    message = "MissingExtra drawing a search tree needs the Python package graphviz: pip install '.[draw]' in the root folder of a clone of brevantis"
    assert run.stdout.decode().splitlines() == ["5 nodes", message, message, message]
    assert list(tmp_path.iterdir()) == []


TWO_SOLVES = CASES["prunes of both kinds"][0] + "the program's own line\n" + CASES["infeasible root"][0]


def test_draw_trace_draws_the_solve_it_is_asked_for(tmp_path):
    tree = draw_trace(TWO_SOLVES, tmp_path / "tree.dot", solve=2)
    assert (tree.status, tree.nodes_processed) == ("Infeasible", 1)
    assert (tmp_path / "tree.dot").read_text() == to_graphviz(tree).source


@pytest.mark.parametrize(
    "text, solve, message",
    [
        (TWO_SOLVES, 3, "the trace holds 2 solves; solve 3 is not one of them"),
        ("no trace here\n", 1, "the trace holds 0 solves; solve 1 is not one of them"),
        (TWO_SOLVES.replace("Node 2 at", "Node 3 at"), 1,
         "not a trace the search writes: line 13: node 3 out of order"),
    ],
)
def test_draw_trace_refuses_a_solve_the_text_does_not_hold(tmp_path, text, solve, message):
    with pytest.raises(TraceError, match=message):
        draw_trace(text, tmp_path / "tree.dot", solve=solve)
    assert list(tmp_path.iterdir()) == []


def test_tool_draws_an_example_as_a_png(tmp_path):
    picture = tmp_path / "tree.png"
    run = subprocess.run(
        [sys.executable, str(EXAMPLES / "search_tree.py"), "--example", "production_plan",
         "-o", str(picture)],
        capture_output=True, text=True, timeout=120,
    )
    assert run.returncode == 0, run.stderr
    assert run.stdout == f"11 nodes processed, 11 created; wrote {picture}\n"
    assert picture.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    assert picture.stat().st_size > 10_000


PARITY = """
import brevantis
problem = brevantis.Problem("parity", brevantis.MINIMIZE)
x = problem.add_variable("x", brevantis.INTEGER)
y = problem.add_variable("y", brevantis.INTEGER)
for var in (x, y):
    problem.set_variable_bounds(var, 0.0, float("inf"))
odd = problem.add_constraint("odd", brevantis.EQUAL, 1.0)
problem.add_constraint_coefficient(odd, x, 2.0)
problem.add_constraint_coefficient(odd, y, -2.0)
solver = brevantis.Solver()
solver.set_verbose(True)
solver.solve(problem)
"""


def test_a_real_search_stopped_by_the_node_limit_is_rebuilt_consistently(run_python):
    # 100000 nodes, each checked against the replayed stack as it is read.
    run = run_python(PARITY)
    assert run.returncode == 0, run.stderr
    tree = parse_trace(run.stdout.decode())
    outcomes = [node.outcome for node in tree.nodes]
    assert tree.status == "Iteration Limit Reached"
    assert tree.nodes_processed == 100_000
    assert tree.nodes_pruned == outcomes.count(Outcome.PRUNED) + outcomes.count(INF)
    assert len(tree.nodes) - tree.nodes_processed == outcomes.count(Outcome.OPEN) > 0
