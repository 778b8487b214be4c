"""The options of a solve, each declared once, and their checks.

:data:`OPTIONS` holds one :class:`Option` for each: its name, its domain
(the check, which returns the value checked or raises
:class:`~brevantis_tools.errors.OptionError`), its default, a line on what
it does and the name each layer gives it, in the spirit of Pyomo's
``ConfigDict``. What a reader meets of an option comes from there: the
checks that :func:`brevantis_tools.solve.solve`, the portfolio, the
command line and every layer run, ``solve()``'s parameter sections
(:func:`parameters`), each layer's translation of its own names
(:func:`names`), the command line's arguments (:func:`add_arguments`) and
the options table of the documentation (:func:`table`).
"""

from __future__ import annotations

import argparse
import dataclasses
import math
import numbers
import re
import textwrap
from collections.abc import Callable, Mapping
from typing import Any

from .errors import OptionError
from .words import shorten

LAYERS = ("solve()", "PuLP", "scipy", "CVXPY", "Pyomo", "command", "tree")
"""Where an option is given: :func:`brevantis_tools.solve.solve`, the PuLP
solver, scipy's ``milp``, the CVXPY and Pyomo solvers, ``brevantis solve``
and ``brevantis tree``."""


def time_limit(value: object, name: str = "time limit") -> float | None:
    """A time limit in seconds, checked: None and infinity are no limit
    (None); else a real number >= 0 (a numpy one too), not a bool, not NaN."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Real) or not value >= 0:
        raise OptionError(f"{name} must be a number of seconds >= 0, not {_short(value)}")
    return None if math.isinf(value) else float(value)


def _whole(value: object) -> bool:
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def node_limit(value: object, name: str = "node limit") -> int | None:
    """A node limit, checked: None (no limit) or a whole number >= 1 (a numpy one too), not a bool."""
    if value is not None and (not _whole(value) or value < 1):  # type: ignore[operator]
        raise OptionError(f"{name} must be a whole number of nodes >= 1, not {_short(value)}")
    return None if value is None else int(value)  # type: ignore[call-overload]


GAP_REL = 1e-6
"""The default relative gap tolerance: stricter than HiGHS' 1e-4."""
GAP_ABS = 1e-9
"""The default absolute gap tolerance."""


def prove(value: object, name: str = "prove") -> bool:
    """A prove option, checked: True or False (None, as a layer leaves it, is True)."""
    if value is None:
        return True
    if not isinstance(value, bool):
        raise OptionError(f"{name} must be True or False, not {_short(value)}")
    return value


def _gap(default: float) -> Callable[[object, str], float]:
    def check(value: object, name: str) -> float:
        if value is None:  # a layer that leaves its gap unset
            return default
        if isinstance(value, bool) or not isinstance(value, numbers.Real) or not 0 <= value < math.inf:
            raise OptionError(f"{name} must be a finite number >= 0, not {_short(value)}")
        return float(value)

    return check


gap_rel = _gap(GAP_REL)
"""A relative gap tolerance, checked: a finite real number >= 0; None is :data:`GAP_REL`."""
gap_abs = _gap(GAP_ABS)
"""An absolute gap tolerance, checked: a finite real number >= 0; None is :data:`GAP_ABS`."""


def parse_seconds(text: str) -> float | None:
    """A time limit written as text (``"2.5"``, ``"inf"``), checked as :func:`time_limit`."""
    try:
        return time_limit(float(text))
    except (ValueError, OptionError):  # float() says ValueError; the check, OptionError
        raise OptionError(f"{text!r} is not a number of seconds >= 0") from None


def portfolio_members(value: object, name: str = "portfolio") -> bool | int | list[list[tuple[str, int]]]:
    """A portfolio option, checked: False (none), True (the recommended set),
    a number of members >= 1, or members as lists of steps (name, number)."""
    if isinstance(value, bool):
        return value
    if _whole(value):
        if value < 1:  # type: ignore[operator]
            raise OptionError(f"a portfolio needs at least 1 member, not {value}")
        return int(value)  # type: ignore[call-overload]
    if isinstance(value, (list, tuple)) and value and all(_is_steps(member) for member in value):
        return [[(str(name), int(number)) for name, number in member] for member in value]
    raise OptionError(
        f"{name} must be True, False, a number of members >= 1 or a list of members' steps, "
        f"not {_short(value)}"
    )


def _is_steps(member: object) -> bool:
    return isinstance(member, (list, tuple)) and all(
        isinstance(step, (list, tuple)) and len(step) == 2 and isinstance(step[0], str) and _whole(step[1])
        for step in member
    )


def polish(value: object, name: str = "polish") -> bool | None:
    """A polish option, checked: True, False or None (on with a portfolio)."""
    if value is not None and not isinstance(value, bool):
        raise OptionError(f"{name} must be True, False or None, not {_short(value)}")
    return value


def conflicts(
    *,
    portfolio: object = False,
    relax: bool = False,
    polish: bool | None = None,
    progress: Callable[..., Any] | None = None,
    in_child: bool | None = None,
    limited: bool = False,
    prove: bool = False,
) -> None:
    """Refuses options that cannot go together: a portfolio with ``relax``,
    ``progress`` or ``in_child=False``; ``in_child=False`` with a time or
    node limit (``limited``) or ``progress`` unless the solve proves (the
    tree keeps its limits in this process); ``polish`` with ``relax``."""
    if polish and relax:
        raise OptionError("polish improves a point of the model, not of its relaxation")
    if portfolio is not False:
        if relax:
            raise OptionError("a portfolio solves the model, not its relaxation")
        if progress is not None or in_child is False:
            raise OptionError("a portfolio takes no progress or in_child=False: its members run apart")
    elif in_child is False and not prove and (limited or progress is not None):
        raise OptionError("a time limit, node limit or progress needs a solve in a child process")


def workers(value: object, name: str = "workers") -> int | None:
    """A number of worker processes, checked: None (the machine's cores) or >= 1."""
    if value is not None and (not _whole(value) or value < 1):  # type: ignore[operator]
        raise OptionError(f"{name} must be at least 1, not {_short(value)}")
    return None if value is None else int(value)  # type: ignore[call-overload]


def _short(value: object) -> str:
    return shorten(repr(value))


# -- The record ---------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Name:
    """How one layer takes an option: ``key`` is what its user writes
    (``timeLimit``, ``--time-limit``); ``shown`` how the table shows it
    (``key`` itself when empty), ``default`` the default as the table shows
    it, ``note`` what this layer does otherwise (empty: the same),
    ``argument`` the command line's ``add_argument`` keywords, and
    ``instead`` the layer's own way, when it refuses ``key`` for it."""

    key: str
    shown: str = ""
    default: str = "None"
    note: str = ""
    argument: Mapping[str, Any] | None = None
    instead: str = ""


@dataclasses.dataclass(frozen=True)
class Option:
    """One option: ``name`` is ``solve()``'s keyword (for an option of one
    layer only, that layer's); ``type`` and ``text`` make its parameter
    section (``text`` also the table's line), ``check`` its domain, and
    ``layers`` each layer's :class:`Name` for it."""

    name: str
    type: str
    default: Any
    text: str
    layers: Mapping[str, Name]
    check: Callable[[Any, str], Any] | None = None

    def checked(self, value: object, layer: str = "solve()") -> Any:
        """``value`` as :attr:`check` leaves it (as given without a check),
        a refusal naming the option as ``layer`` does."""
        if self.check is None:
            return value
        name = self.layers[layer].key if layer != "solve()" else self.name.replace("_", " ")
        return self.check(value, name)


def _argument(check: Callable[[str], Any], says: str) -> Callable[[str], Any]:
    """An argparse type from a check: its refusal is argparse's usage error."""

    def parse(text: str) -> Any:
        try:
            return check(text)
        except (ValueError, OptionError):  # int() says ValueError; the checks, OptionError
            raise argparse.ArgumentTypeError(f"{text!r} is not {says}") from None

    parse.__name__ = says  # argparse names a type by it
    return parse


def _members(text: str) -> int:
    count = portfolio_members(int(text) if text.isdigit() else None)
    assert isinstance(count, int) and not isinstance(count, bool)
    return count


PORTFOLIO_COST = (
    "about three times a plain solve's time where the plain search takes a second or so "
    "(gt2: 0.55 s plain, 1.7 s with the portfolio, 5.4 s with its polish), and hundreds of times "
    "where it takes microseconds (the workshop: under 0.1 ms plain, 4 ms with the portfolio, 10 ms "
    "with its polish)"
)
"""What a portfolio costs, measured, as every page and ``--help`` say it."""

_SAME = ("scipy", "CVXPY", "Pyomo")  # the three array layers spell most options alike


def _alike(name: str, default: str = "None", **others: Name) -> dict[str, Name]:
    return {**{layer: Name(name, default=default) for layer in _SAME}, **others}


OPTIONS: tuple[Option, ...] = (
    Option(
        "time_limit", "float or None", None,
        "stops the search after that many seconds, counted from the call, with the best point found; "
        "the solve runs in a child process (None or infinity: no limit)",
        {
            "solve()": Name("time_limit", "`time_limit=` seconds"),
            "PuLP": Name("timeLimit", "`timeLimit=` seconds"),
            **_alike("time_limit"),
            "Pyomo": Name("time_limit", note="the same (the legacy interface's `timelimit`)"),
            "command": Name("--time-limit", "`--time-limit SECONDS`", "none", argument=dict(
                metavar="SECONDS", type=_argument(parse_seconds, "a number of seconds >= 0"),
                help="stop the search after SECONDS and print the best point found (inf: no limit)")),
        },
        time_limit,
    ),
    Option(
        "node_limit", "int or None", None,
        "stops the search at the first progress line (every 10 nodes) at or past that many nodes: "
        "ITERATION_LIMIT, with the best point found; the solve runs in a child process",
        {
            "solve()": Name("node_limit", "`node_limit=` N"),
            "PuLP": Name("maxNodes", "`maxNodes=` N", note="the same (the name PuLP's CBC solvers give it)"),
            **_alike("node_limit"),
            "command": Name("--node-limit", "`--node-limit N`", "none", argument=dict(
                metavar="N", type=_argument(lambda text: node_limit(int(text)), "a number of nodes >= 1"),
                help="stop the search once it has processed N nodes and print the best point found; "
                "read from the search's progress, which comes every 10 nodes, so it stops at the first "
                "progress line at or past N")),
        },
        node_limit,
    ),
    Option(
        "prove", "bool", True,
        "proves the answer: a model without integers is solved by the exact LP, a MILP's point from the "
        "search is proven by a branch-and-bound over it ([statuses](statuses.md)); False: the search "
        "alone, which proves nothing",
        {
            "solve()": Name("prove", "`prove=False`", "True"),
            "PuLP": Name("prove", "`prove=False`", "True"),
            **_alike("prove", "True"),
            "command": Name("--no-prove", "`--no-prove`", "proves", argument=dict(
                action="store_false", default=True,
                help="the search alone, as the module answers: no bound, no proof (by default a model "
                "without integers is solved by the exact LP and a MILP's answer is proven by a "
                "branch-and-bound, within the limits)")),
        },
        prove,
    ),
    Option(
        "gap_rel", "float", GAP_REL,
        "a proving solve ends once its bound is within this much of the point, relative to "
        "the objective's magnitude",
        {
            "solve()": Name("gap_rel", "`gap_rel=`", "1e-6"),
            "PuLP": Name("gapRel", "`gapRel=`", "1e-6"),
            "scipy": Name("mip_rel_gap", "`mip_rel_gap=`", "1e-6"),
            "CVXPY": Name("mip_rel_gap", "`mip_rel_gap=`", "1e-6"),
            "Pyomo": Name("rel_gap", "`rel_gap=`", "1e-6"),
            "command": Name("--gap-rel", "`--gap-rel GAP`", "1e-6", argument=dict(
                metavar="GAP", type=_argument(lambda text: gap_rel(float(text), "gap"), "a finite gap >= 0"),
                default=GAP_REL, help="stop proving once the bound is within GAP of the point, relative "
                "(default 1e-6)")),
        },
        gap_rel,
    ),
    Option(
        "gap_abs", "float", GAP_ABS,
        "a proving solve ends once its bound is within this much of the point, in the objective's units",
        {
            "solve()": Name("gap_abs", "`gap_abs=`", "1e-9"),
            "PuLP": Name("gapAbs", "`gapAbs=`", "1e-9"),
            "CVXPY": Name("mip_abs_gap", "`mip_abs_gap=`", "1e-9"),
            "Pyomo": Name("abs_gap", "`abs_gap=`", "1e-9"),
            "command": Name("--gap-abs", "`--gap-abs GAP`", "1e-9", argument=dict(
                metavar="GAP", type=_argument(lambda text: gap_abs(float(text), "gap"), "a finite gap >= 0"),
                default=GAP_ABS, help="stop proving once the bound is within GAP of the point, in the "
                "objective's units (default 1e-9)")),
        },
        gap_abs,
    ),
    Option(
        "portfolio", "bool, int or list of lists of (str, int)", False,
        "also solves equivalent models (8 for True, K in all, the model as given first) and answers "
        "with the best point, checked against the model ([better answers](better-answers.md)); "
        "not with `relax`",
        {
            "solve()": Name("portfolio", "`portfolio=` True, K or member steps", "False"),
            "PuLP": Name("portfolio", "`portfolio=` True, K or member steps", "False"),
            **_alike("portfolio", "False"),
            "command": Name("--portfolio", "`--portfolio [K]`", "off", argument=dict(
                metavar="K", nargs="?", const=True, default=False,
                type=_argument(_members, "a number of members >= 1"),
                help="also solve equivalent models, K in all (default 8, the model as given first), and "
                "print the best point found, checked against the model; off by default (it costs "
                "more cores, and time: see below); brings --polish with it unless --no-polish")),
        },
        portfolio_members,
    ),
    Option(
        "polish", "bool or None", None,
        "then searches small neighbourhoods of the best point for a better one, each checked against "
        "the model; `time_limit` bounds both together, and without one polish stops by itself or at "
        "its own budget, twice the solve's time, at least a second "
        "([better answers](better-answers.md)); not with `relax`",
        {
            "solve()": Name("polish", "`polish=` True or False", "None: on with a portfolio"),
            "PuLP": Name("polish", "`polish=` True or False", "None: on with a portfolio"),
            **_alike("polish", "None: on with a portfolio"),
            "command": Name("--polish", "`--polish`, `--no-polish`", "on with `--portfolio`", argument=dict(
                action=argparse.BooleanOptionalAction, default=None,
                help="then search small neighbourhoods of the best point for a better one (on with "
                "--portfolio, off without); --time-limit bounds both together; without it, polish "
                "stops by itself or after twice the solve's time, at least 1 s")),
        },
        polish,
    ),
    Option(
        "workers", "int or None", None,
        "how many of a portfolio's members run at once, each in a child process (None: the cores)",
        {"solve()": Name("workers", "`workers=`", "the cores")},
        workers,
    ),
    Option(
        "executor", "concurrent.futures.Executor or None", None,
        "runs a portfolio's members on a {py:class}`concurrent.futures.Executor` (a Dask cluster's, say)",
        {"solve()": Name("executor", "`executor=`")},
    ),
    Option(
        "member_time_limit", "float or None", None,
        "caps each portfolio member but the model as given, in seconds",
        {"solve()": Name("member_time_limit", "`member_time_limit=` seconds")},
        lambda value, name: time_limit(value, name),
    ),
    Option(
        "relax", "bool", False,
        "solves with every variable continuous; not with a portfolio or polish",
        {
            "solve()": Name("relax", "`relax=True`", "False"),
            "PuLP": Name("mip", "`mip=False`", "True"),
            "scipy": Name("relax", "`relax`", "", instead="give `integrality=0`"),
            "command": Name("--relax", "`--relax`", "off", argument=dict(
                action="store_true", help="solve with every variable continuous: the relaxation of the model")),
        },
    ),
    Option(
        "verbose", "bool", False,
        "shows the search's trace on standard output as it goes",
        {
            "solve()": Name("verbose", "`verbose=True`", "False"),
            "PuLP": Name("trace", "`trace=` True or a file name", "False",
                         "prints the trace on `sys.stdout` in place of the log, or writes it to the file"),
            "scipy": Name("disp", "`disp=True`", "False", "the same; `mip_node_count` then counts the nodes"),
            "CVXPY": Name("verbose", "`verbose=True`", "False"),
            "Pyomo": Name("tee", "`tee=True`", "False", "the same (or to the streams given)"),
            "command": Name("--trace", "`--trace FILE`", "none",
                            "keeps the trace in FILE; `-` writes it to standard output"),
        },
    ),
    Option("keep_trace", "bool", False, "keeps the trace in `Result.trace`",
           {"solve()": Name("keep_trace", "`keep_trace=True`", "False")}),
    Option(
        "progress", "callable or None", None,
        "called with each progress line of the trace (every 10 nodes); the solve runs in a child process",
        {"solve()": Name("progress", "`progress=` a function")},
    ),
    Option(
        "on_improvement", "callable or None", None,
        "called with each better point polish finds (an `Improvement`: values, objective, residual, "
        "neighbourhood), as it finds it",
        {"solve()": Name("on_improvement", "`on_improvement=` a function")},
    ),
    Option(
        "on_member", "callable or None", None,
        "called as each portfolio member ends, and when a running member finds a better objective, with "
        "the members ended, their number and the best objective so far (None before any)",
        {"solve()": Name("on_member", "`on_member=` a function")},
    ),
    Option(
        "in_child", "bool or None", None,
        "True solves in a child process even without a limit or progress; False with either is an error",
        {"solve()": Name("in_child", "`in_child=`")},
    ),
    Option("msg", "bool", True,
           "prints a short log: the model's size, progress (with a `timeLimit`), how the search ended",
           {"PuLP": Name("msg", "`msg=`", "True")}),
    Option("warmStart", "bool", False,
           "the variables' current values become a candidate answer, kept when they satisfy the model "
           "and beat brevantis' point", {"PuLP": Name("warmStart", "`warmStart=True`", "False")}),
    Option("model", "str", None, "reads the model from standard input, compressed or not",
           {"command": Name("MODEL", "`MODEL` `-`", "")}),
    Option("json", "bool", False, "writes the result as one JSON object",
           {"command": Name("--json", "`--json`", "off")}),
    Option("solution_file", "str", None,
           "writes the result as a HiGHS raw solution file, which `Highs.readSolution` reads back; `-` "
           "writes it to standard output in place of the report",
           {"command": Name("--solution-file", "`--solution-file FILE`", "none")}),
    Option("nonzero", "bool", False, "leaves out the values that are 0 (in `--json` too)",
           {"command": Name("--nonzero", "`--nonzero`", "off")}),
    Option("tree", "str", None, "draws the search tree to an `.svg` or `.png` file (the `draw` extra)",
           {"command": Name("--tree", "`--tree FILE`", "none")}),
    Option("format", "str", "auto", "the MPS format: `auto`, `free` or `fixed`",
           {"command": Name("--format", "`--format`", "`auto`"),
            "tree": Name("--format", "`--format`", "`auto`", "the format of the `--model` file")}),
    Option("output", "str", None,
           "the picture to draw the trace TRACE to, `.svg` or `.png` (TRACE `-` reads standard input)",
           {"tree": Name("-o", "`-o FILE`", "")}),
    Option("names", "str", None, "names the tree's variables as that file does; without it `x0`, `x1`, ...",
           {"tree": Name("--model", "`--model FILE.mps`", "none")}),
    Option("max_nodes", "int", 300,
           "past that many nodes the picture shows the top levels and the final incumbent's path",
           {"tree": Name("--max-nodes", "`--max-nodes N`", "300", argument=dict(
               metavar="N", type=_argument(lambda text: node_limit(int(text)), "a number of nodes >= 1"),
               default=300, help="past N nodes (default 300), draw the top levels and the path to the "
               "final incumbent"))}),
)
"""Every option of every layer, once."""

BY_NAME: dict[str, Option] = {option.name: option for option in OPTIONS}
"""Each option of :data:`OPTIONS` by its name."""


def names(layer: str) -> dict[str, str]:
    """The options ``layer`` takes that ``solve()`` takes too: the layer's
    name for each, mapped to ``solve()``'s."""
    return {
        option.layers[layer].key: option.name
        for option in OPTIONS
        if layer in option.layers and "solve()" in option.layers and option.check is not None
        and not option.layers[layer].instead
    }


def refuse_elsewhere(layer: str, given: Mapping[str, Any]) -> None:
    """Refuses a name of ``given`` that ``layer`` takes its own way (scipy's ``relax``), naming that way."""
    for option in OPTIONS:
        spelled = option.layers.get(layer)
        if spelled is not None and spelled.instead and spelled.key in given:
            raise OptionError(f"{layer} takes no option {spelled.key}: {spelled.instead.replace('`', '')}")


def translated(layer: str, given: Mapping[str, Any]) -> dict[str, Any]:
    """``given`` (the layer's names, all known to :func:`names`) checked and
    under ``solve()``'s names."""
    known = names(layer)
    return {known[key]: BY_NAME[known[key]].checked(value, layer) for key, value in given.items()}


def add_arguments(parser: argparse.ArgumentParser, layer: str, *which: str) -> None:
    """Adds the options ``which`` (``solve()``'s names) to the command ``layer``'s ``parser``."""
    for name in which:
        spelled = BY_NAME[name].layers[layer]
        parser.add_argument(spelled.key, dest=name, **dict(spelled.argument or {}))


def parameters(function_names: list[str]) -> str:
    """The numpydoc ``Parameters`` section of ``solve()``'s options, in the order given."""
    lines = ["Parameters", "----------"]
    for name in function_names:
        option = BY_NAME[name]
        lines.append(f"{name} : {option.type}, default {option.default!r}")
        lines += textwrap.wrap(_plain(option.text), 72, initial_indent="    ", subsequent_indent="    ")
    return "\n".join(lines)


def _plain(text: str) -> str:
    """The table's Markdown as a docstring's reStructuredText: a link
    becomes its words, a role the same role."""
    text = re.sub(r"\(\[([^]]*)\]\([^)]*\)\)", r"(see the documentation's \1)", text)
    text = re.sub(r"\{py:class\}``([^`]*)``", r":class:`\1`", text.replace("`", "``"))
    return text[:1].upper() + text[1:] + "."


def table() -> str:
    """The documentation's table of every option of every layer (``docs/_options.md``)."""
    rows = ["| layer | option | default | what it does |", "|---|---|---|---|"]
    for option in OPTIONS:
        groups: list[tuple[list[str], Name]] = []
        for layer in LAYERS:
            name = option.layers.get(layer)
            if name is None:
                continue
            for layers, seen in groups:
                if (seen.shown or seen.key, seen.default, seen.note) == (name.shown or name.key, name.default, name.note):
                    layers.append(layer)
                    break
            else:
                groups.append(([layer], name))
        for number, (layers, name) in enumerate(groups):
            what = f"refused: {name.instead}" if name.instead else name.note or (
                option.text if number == 0 else "the same")
            shown = name.shown or f"`{name.key}`"
            rows.append(f"| {', '.join(_cell(layer) for layer in layers)} | {shown} | {name.default} | {what} |")
    return _TABLE_HEAD + "\n".join(rows) + "\n" + _TABLE_FOOT


def _cell(layer: str) -> str:
    return "`solve()`" if layer == "solve()" else layer


_TABLE_HEAD = """\
% Made by brevantis_tools.options.table() from the record of options: edit that, then run
% python -c "from brevantis_tools import options; print(options.table(), end='')" > docs/_options.md

Every option of every layer, by what it does: `solve()` is
{py:func}`brevantis_tools.solve.solve`, PuLP the `BREVANTIS` solver of
{py:mod}`brevantis_tools.pulp`, scipy `brevantis_tools.milp`'s `options`,
CVXPY `prob.solve(solver=BREVANTIS(), ...)`'s keywords, Pyomo the
`"brevantis"` solver's options (or its `solver_options`), command
`brevantis solve MODEL` and tree `brevantis tree TRACE`. The module itself
takes none from Python: its node limit (100000) and time limit (3600 s) are
fixed there. Numbers may be any real number (a numpy one too), whole where
a count is asked; a bool is no number.

"""

_TABLE_FOOT = """
Through PuLP, an option that asks for what brevantis cannot do (`threads` other than 1, `options=[...]`, `keepFiles=True`,
`path`, `logPath`) raises `PulpSolverError` naming it; left at None, False
or empty it is accepted. An option of another layer that this layer does
its own way is refused, naming that way (scipy's `relax`: give
`integrality=0`). A portfolio or polish with a relaxation (`relax`,
`mip=False`, `--relax`) is refused in every layer that takes one.
"""
