"""One solve of a :class:`~brevantis_tools.model.Model`, in this process or in a child.

The module holds the interpreter lock for the whole search and offers no
time limit, progress or interruption to Python. A solve that needs one of
those runs in a child process instead, one of a pool that outlives the
solve (:mod:`brevantis_tools._pool`): the model goes over, the child solves
it with its trace on, and this process reads the trace as it comes,
reports progress from it and stops the child at the time limit, the node
limit or on Ctrl-C. A solve that needs none of them runs here, as fast as
calling the module directly. (:mod:`brevantis_tools._search` runs the
search where it must run, within the share of the deadline cut for it.)

What a stopped solve gives back: a point recovered from the last incumbent
the child's trace printed, which gives every value with six significant
digits only (:mod:`brevantis_tools.recovery`). The integers it stands for,
with the continuous values solved again in this process with those integers
fixed (one relaxation, no search), give the point at full precision; failing
that, the printed values themselves, marked ``exact=False``. Either is
reported only once it satisfies the model
(:func:`brevantis_tools.clean.violation`), with the objective computed from
its values. When the trace printed no incumbent before the stop, or no point
from it satisfies the model, there is no point, and ``Result.note`` says why
in the second case.
"""

from __future__ import annotations

from collections.abc import Callable
from typing import TYPE_CHECKING

from . import options
from ._search import before_tree
from .clock import Deadline
from .model import Model
# The result types live in .result, below this module and the pool's; a
# caller meets them here ("as" marks each as named here on purpose).
from .result import STATUS_OF_CODE as STATUS_OF_CODE
from .result import WITH_POINT as WITH_POINT
from .result import Progress as Progress
from .result import Result as Result
from .result import SolveInterrupted as SolveInterrupted
from .result import SolverProcessDied as SolverProcessDied
from .result import Status as Status
from .result import result_of as result_of

if TYPE_CHECKING:
    import concurrent.futures

    from .answer import Answer
    from .polish import Improvement


def solve(
    model: Model,
    *,
    verbose: bool = False,
    keep_trace: bool = False,
    relax: bool = False,
    time_limit: float | None = None,
    progress: Callable[[Progress], None] | None = None,
    in_child: bool | None = None,
    portfolio: bool | int | list[list[tuple[str, int]]] = False,
    workers: int | None = None,
    executor: concurrent.futures.Executor | None = None,
    member_time_limit: float | None = None,
    node_limit: int | None = None,
    polish: bool | None = None,
    on_improvement: Callable[[Improvement], None] | None = None,
    on_member: Callable[[int, int, float | None], None] | None = None,
    prove: bool = True,
    gap_rel: float = options.GAP_REL,
    gap_abs: float = options.GAP_ABS,
) -> Result:
    """Solves ``model`` and returns its :class:`Result`, proven by default.

    With ``prove`` (the default) a model without integers (or its
    relaxation, with ``relax``) is solved by the exact LP
    (:mod:`brevantis_tools.prove`), and a MILP's point from the search (or
    from a portfolio and polish, as asked) is the first cutoff of a
    branch-and-bound over that LP, which proves it optimal within
    ``gap_rel`` and ``gap_abs``, finds a better one, or proves the model
    infeasible or unbounded; it keeps the time and node limits in this
    process, reports ``progress`` and ``on_improvement`` as its best point
    and bound improve, and answers Ctrl-C between nodes with
    :class:`SolveInterrupted` carrying its best point and bound. With a
    time limit the search before it takes at most half (on a worker).
    ``prove=False`` gives the search alone, as below.

    Without ``prove``, a time limit, a node limit or ``progress`` runs the
    solve in a child process. Ctrl-C during a child's solve stops the child and raises
    :class:`SolveInterrupted`, which carries the result so far; a child
    that ends without a result raises :class:`SolverProcessDied`. A
    portfolio (:mod:`brevantis_tools.portfolio`) brings polish
    (:mod:`brevantis_tools.polish`) with it unless ``polish=False``: on
    tiny random models polish after the portfolio reaches the optimum on
    about a fifth more of them (84% against 70%), for about three times
    its milliseconds (``bench/portfolio.md``). Any finite time limit fits.
    A portfolio member whose process dies costs that member only: the
    answer is the best of the others, and ``Result.note`` says which died.
    After polish, ``Result.status`` and ``Result.note`` are polish's.

    Parameters
    ----------
    verbose : bool, default False
        Shows the search's trace on standard output as it goes.
    keep_trace : bool, default False
        Keeps the trace in ``Result.trace``.
    relax : bool, default False
        Solves with every variable continuous; not with a portfolio or
        polish.
    time_limit : float or None, default None
        Stops the search after that many seconds, counted from the call,
        with the best point found; the solve runs in a child process (None
        or infinity: no limit).
    progress : callable or None, default None
        Called with each progress line of the trace (every 10 nodes); the
        solve runs in a child process.
    in_child : bool or None, default None
        True solves in a child process even without a limit or progress;
        False with either is an error.
    portfolio : bool, int or list of lists of (str, int), default False
        Also solves equivalent models (8 for True, K in all, the model as
        given first) and answers with the best point, checked against the
        model (see the documentation's better answers); not with ``relax``.
    workers : int or None, default None
        How many of a portfolio's members run at once, each in a child
        process (None: the cores).
    executor : concurrent.futures.Executor or None, default None
        Runs a portfolio's members on a :class:`concurrent.futures.Executor`
        (a Dask cluster's, say).
    member_time_limit : float or None, default None
        Caps each portfolio member but the model as given, in seconds.
    node_limit : int or None, default None
        Stops the search at the first progress line (every 10 nodes) at or
        past that many nodes: ITERATION_LIMIT, with the best point found;
        the solve runs in a child process.
    polish : bool or None, default None
        Then searches small neighbourhoods of the best point for a better
        one, each checked against the model; ``time_limit`` bounds both
        together, and without one polish stops by itself or at its own
        budget, twice the solve's time, at least a second (see the
        documentation's better answers); not with ``relax``.
    on_improvement : callable or None, default None
        Called with each better point polish finds (an ``Improvement``:
        values, objective, residual, neighbourhood), as it finds it.
    on_member : callable or None, default None
        Called as each portfolio member ends, and when a running member
        finds a better objective, with the members ended, their number and
        the best objective so far (None before any).
    prove : bool, default True
        Proves the answer: a model without integers is solved by the exact
        LP, a MILP's point from the search is proven by a branch-and-bound
        over it (see the documentation's statuses); False: the search alone,
        which proves nothing.
    gap_rel : float, default 1e-06
        A proving solve ends once its bound is within this much of the
        point, relative to the objective's magnitude.
    gap_abs : float, default 1e-09
        A proving solve ends once its bound is within this much of the
        point, in the objective's units.
    """
    # The one clock of this solve, from the user's call: every part below
    # reads this deadline (the solve before polish, its share of it; the
    # tree, what is left of it).
    deadline = Deadline.after(options.time_limit(time_limit))
    member_time_limit = options.time_limit(member_time_limit, "member time limit")
    node_limit = options.node_limit(node_limit)
    portfolio = options.portfolio_members(portfolio)
    polish = options.polish(polish)
    prove = options.prove(prove)
    gap_rel, gap_abs = options.gap_rel(gap_rel, "gap_rel"), options.gap_abs(gap_abs, "gap_abs")
    options.conflicts(
        portfolio=portfolio, relax=relax, progress=progress, in_child=in_child, polish=polish,
        limited=deadline.limited or node_limit is not None, prove=prove,
    )  # fmt: skip
    if prove:
        from .prove import has_integers, lp_answer

        if relax or not has_integers(model):
            return lp_answer(model, deadline=deadline, gap_rel=gap_rel, gap_abs=gap_abs, verbose=verbose, relax=relax)
    if polish is None:
        polish = portfolio is not False and not relax
    if prove and in_child is None:
        in_child = deadline.limited or node_limit is not None
    if prove and portfolio is False and not polish and not verbose and not keep_trace and not in_child:
        # The lean path: the module's bare answer goes to the tree, which
        # checks its point itself (a tiny model's whole solve takes tens of
        # microseconds, as long as cleaning a point).
        from .answer import search

        first: Result | Answer = search(model.to_problem())
    else:
        first = before_tree(
            model, deadline.share(_BEFORE_TREE) if prove else deadline, prove=prove, verbose=verbose,
            keep_trace=keep_trace, relax=relax, progress=progress, in_child=in_child, portfolio=portfolio,
            workers=workers, executor=executor, member_time_limit=member_time_limit, node_limit=node_limit,
            polish=polish, on_improvement=on_improvement, on_member=on_member,
        )  # fmt: skip
        if not prove:
            return first
    from .prove import proven_answer

    found_by = "search" if portfolio is False else "member"
    if isinstance(first, Result) and first.member is not None and first.member.startswith("polish"):
        found_by = "polish"
    return proven_answer(
        model, first, found_by, deadline=deadline, node_limit=node_limit, gap_rel=gap_rel, gap_abs=gap_abs,
        verbose=verbose, progress=progress, on_improvement=on_improvement,
    )  # fmt: skip


_BEFORE_TREE = 0.5
"""The share of a proving solve's time limit that the search (with a
portfolio and polish, if asked) may take before the tree: on small models
the search ends in microseconds and the tree has the rest, on large ones
the tree still has half to prove or bound its point."""
