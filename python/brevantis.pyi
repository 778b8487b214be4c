"""Python bindings for the Brevantis C++ library"""

# Type stubs for the extension module. Signatures are those the module
# reports in its docstrings (checked by tests/python/test_stubs.py), with
# pybind11's typing.SupportsInt and typing.SupportsFloat narrowed to int and
# float: a float passes SupportsInt, but the module refuses a float index.
# Docstrings start with the module's own, where it has one, and go on to say
# what a caller needs: the generated API reference is read from here.
import typing

class VariableType:
    """What values a variable may take.

    Pass a member to :meth:`Problem.add_variable`; an ``int`` is refused
    there. ``INTEGER`` and ``BINARY`` variables must end integral (within
    1e-6). Members are not ints: ``INTEGER == 1`` is ``False`` and
    ``int(INTEGER) == 1`` is ``True``. Each member is also a module
    attribute, ``brevantis.INTEGER``.
    """

    CONTINUOUS: typing.ClassVar[VariableType]  # value 0
    """Any real value between the variable's bounds (value 0)."""
    INTEGER: typing.ClassVar[VariableType]  # value 1
    """A whole number between the variable's bounds (value 1)."""
    BINARY: typing.ClassVar[VariableType]  # value 2
    """0 or 1 (value 2).

    :meth:`Problem.add_variable` gives it no bounds of its own (-inf..+inf,
    like any variable), and the problem keeps whatever bounds the caller
    sets. The search, though, keeps it within 0..1 whatever those bounds
    are: it narrows its own copy of them to 0..1 at the start of each
    solve, and the problem is left unchanged.
    """
    __members__: typing.ClassVar[dict[str, VariableType]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self, /) -> int: ...
    def __index__(self, /) -> int: ...
    def __int__(self, /) -> int: ...
    def __getstate__(self, /) -> int: ...
    def __setstate__(self, state: int, /) -> None: ...
    def __repr__(self, /) -> str: ...
    def __str__(self, /) -> str: ...
    @property
    def name(self, /) -> str:
        """The member's name, or ``"???"`` for a code that has none."""
    @property
    def value(self) -> int:
        """The member's code, as ``int(member)`` gives it."""

class ObjectiveType:
    """Whether the objective is maximised or minimised.

    Each member is also a module attribute, ``brevantis.MAXIMIZE``.
    """

    MAXIMIZE: typing.ClassVar[ObjectiveType]  # value 0
    """Maximise the objective (value 0)."""
    MINIMIZE: typing.ClassVar[ObjectiveType]  # value 1
    """Minimise the objective (value 1)."""
    __members__: typing.ClassVar[dict[str, ObjectiveType]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self, /) -> int: ...
    def __index__(self, /) -> int: ...
    def __int__(self, /) -> int: ...
    def __getstate__(self, /) -> int: ...
    def __setstate__(self, state: int, /) -> None: ...
    def __repr__(self, /) -> str: ...
    def __str__(self, /) -> str: ...
    @property
    def name(self, /) -> str:
        """The member's name, or ``"???"`` for a code that has none."""
    @property
    def value(self) -> int:
        """The member's code, as ``int(member)`` gives it."""

class ConstraintType:
    """How a constraint's left-hand side compares with its right-hand side.

    The left-hand side (lhs) is the sum of coefficient times variable over
    the constraint's coefficients.

    Each member is also a module attribute, ``brevantis.LESS_EQUAL``.
    """

    LESS_EQUAL: typing.ClassVar[ConstraintType]  # value 0
    """lhs <= rhs (value 0)."""
    GREATER_EQUAL: typing.ClassVar[ConstraintType]  # value 1
    """lhs >= rhs (value 1)."""
    EQUAL: typing.ClassVar[ConstraintType]  # value 2
    """lhs = rhs (value 2)."""
    __members__: typing.ClassVar[dict[str, ConstraintType]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self, /) -> int: ...
    def __index__(self, /) -> int: ...
    def __int__(self, /) -> int: ...
    def __getstate__(self, /) -> int: ...
    def __setstate__(self, state: int, /) -> None: ...
    def __repr__(self, /) -> str: ...
    def __str__(self, /) -> str: ...
    @property
    def name(self, /) -> str:
        """The member's name, or ``"???"`` for a code that has none."""
    @property
    def value(self) -> int:
        """The member's code, as ``int(member)`` gives it."""

class SolutionStatus:
    """How a solve ended; :meth:`Solution.get_status` returns one.

    Only two codes have a name. The others come back unnamed, with ``name``
    ``"???"``: 4 when the node limit (100000 from Python) stopped the search
    with nodes left, 5 when the time limit (3600 s from Python) did. Test
    them with ``int(status) == 4``. Each call of ``get_status`` returns a
    new object, so compare with ``==``, not ``is``. The statuses page of the
    documentation says what each one means for the objective and values.
    """

    OPTIMAL: typing.ClassVar[SolutionStatus]  # value 2
    """The search explored its whole tree and found an integral point (value 2).

    The solution holds the best point found: not a proof that no better
    point exists, since the relaxation is a repair heuristic.
    """
    INFEASIBLE: typing.ClassVar[SolutionStatus]  # value 1
    """The search explored its whole tree without a finite integral point (value 1).

    It found no integral point with a finite objective.

    The model may be infeasible, the relaxation may have missed its
    points, or the objective is infinite at the points found.
    """
    __members__: typing.ClassVar[dict[str, SolutionStatus]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self, /) -> int: ...
    def __index__(self, /) -> int: ...
    def __int__(self, /) -> int: ...
    def __getstate__(self, /) -> int: ...
    def __setstate__(self, state: int, /) -> None: ...
    def __repr__(self, /) -> str: ...
    def __str__(self, /) -> str: ...
    @property
    def name(self, /) -> str:
        """The member's name, or ``"???"`` for a code that has none."""
    @property
    def value(self) -> int:
        """The member's code, as ``int(member)`` gives it."""

# Members exported to module level.
CONTINUOUS: VariableType
"""The same member as :attr:`VariableType.CONTINUOUS`."""
INTEGER: VariableType
"""The same member as :attr:`VariableType.INTEGER`."""
BINARY: VariableType
"""The same member as :attr:`VariableType.BINARY`."""
MAXIMIZE: ObjectiveType
"""The same member as :attr:`ObjectiveType.MAXIMIZE`."""
MINIMIZE: ObjectiveType
"""The same member as :attr:`ObjectiveType.MINIMIZE`."""
LESS_EQUAL: ConstraintType
"""The same member as :attr:`ConstraintType.LESS_EQUAL`."""
GREATER_EQUAL: ConstraintType
"""The same member as :attr:`ConstraintType.GREATER_EQUAL`."""
EQUAL: ConstraintType
"""The same member as :attr:`ConstraintType.EQUAL`."""
OPTIMAL: SolutionStatus
"""The same member as :attr:`SolutionStatus.OPTIMAL`."""
INFEASIBLE: SolutionStatus
"""The same member as :attr:`SolutionStatus.INFEASIBLE`."""

class Solution:
    """What a solve found: its status, objective value and variable values.

    Solutions come only from :meth:`Solver.solve`: ``Solution()`` raises
    ``TypeError``. A solution cannot be pickled. Its ``repr`` shows the
    objective: ``<brevantis.Solution objective=24.000000>``.
    """

    # No constructor: a parameter that no value fills makes a type checker
    # refuse the call too.
    def __init__(self, no_constructor: typing.Never, /) -> None: ...
    def get_status(self) -> SolutionStatus:
        """How the solve ended: a new :class:`SolutionStatus` object on each call."""
    def get_objective_value(self) -> float:
        """The objective at the point found.

        ``-inf`` when maximising and ``+inf`` when minimising if no integral
        point was found; infinite too when the point found has an infinite
        objective (an infinite coefficient, or a sum that overflows), and the
        status is then ``INFEASIBLE``.
        """
    def get_values(self) -> list[float]:
        """Returns the solution values as a list of floats.

        A new list on each call, one value per variable in index order.
        Values of integer variables are integral within 1e-6, not rounded.
        All 0.0 when no integral point was found.
        """
    def __repr__(self) -> str: ...

class Problem:
    """A model, built call by call: variables, an objective and constraints.

    Variables and constraints are addressed by the index their ``add_*``
    call returned, counted from 0 in order of addition. Indices are 32-bit:
    one outside that range (such as ``2**31``) is a wrong type. Wrong
    argument types raise ``TypeError`` before anything changes; an ``int``
    is accepted wherever a ``float`` is expected, but not the reverse. A
    problem cannot be pickled. ``Problem(name, objective_type)`` makes a new,
    empty one.
    """

    def __init__(self, name: str, objective_type: ObjectiveType) -> None: ...
    def add_variable(self, name: str, type: VariableType = VariableType.CONTINUOUS) -> int:
        """Appends a variable and returns its index.

        A new variable has bounds -inf..+inf and objective coefficient 0, a
        ``BINARY`` one too (the search keeps ``BINARY`` variables within
        0..1 all the same: see :attr:`VariableType.BINARY`). ``type`` must be
        a :class:`VariableType`, not an ``int``.
        """
    def set_objective_coefficient(self, var_index: int, coeff: float) -> None:
        """Sets a variable's objective coefficient, replacing the old one.

        An index that names no variable is ignored silently.
        """
    def add_constraint(self, name: str, type: ConstraintType, rhs: float) -> int:
        """Appends a constraint with no coefficients and returns its index."""
    def add_constraint_coefficient(
        self, constraint_index: int, var_index: int, coeff: float
    ) -> None:
        """Sets a variable's coefficient in a constraint.

        The last call for a pair wins. Raises
        ``IndexError("Constraint index out of range")`` for a constraint
        that does not exist. ``var_index`` is not checked: the coefficient
        counts only if that variable exists when the problem is solved.
        """
    def set_variable_bounds(self, var_index: int, lower: float, upper: float) -> None:
        """Sets a variable's bounds; ``float("inf")`` and ``-float("inf")`` mean no bound.

        Raises ``IndexError("Variable index out of range")`` for a variable
        that does not exist. ``lower > upper`` is stored as given, and a
        solve then returns ``INFEASIBLE``.
        """

class Solver:
    """The depth-first branch-and-bound search.

    ``Solver()`` makes a quiet solver with a node limit of 100000 and a time
    limit of 3600 s; Python cannot change the limits (C++ can).
    """

    def __init__(self) -> None: ...
    def set_verbose(self, verbose: bool) -> None:
        """Turns the trace of every later solve on or off (``None``, 0 and 1 work too)."""
    def solve(self, problem: Problem) -> Solution:
        """Solves the given optimization problem.

        Returns a new :class:`Solution` and leaves the problem unchanged.
        Runs on the calling thread and holds the interpreter lock for the
        whole search: other Python threads wait, and Ctrl-C takes effect
        when it returns. Raises ``MemoryError`` if memory runs out. When
        verbose, the trace goes to the process's file descriptor 1, not
        through ``sys.stdout``; ``sys.stdout`` is flushed before it and the
        trace after it, so that a pipe or a log file gets the lines in the
        order the program wrote them.
        """
