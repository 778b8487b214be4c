"""MPS model files, read into a :class:`~brevantis_tools.model.Model`.

:func:`read_mps` reads a file (``.mps``, or ``.mps.gz`` compressed),
:func:`parse_mps` the text of one. Both read free and fixed format and the
sections the classic MIPLIB files use: NAME, OBJSENSE, ROWS, COLUMNS
(integer columns between ``'MARKER'`` ``'INTORG'`` and ``'INTEND'``), RHS,
RANGES, BOUNDS and ENDATA. A fault ends with :class:`MpsError`, whose
message is one line naming the file, the line and what is wrong.

What the file means, as HiGHS' reader reads it (the tests check the two
agree on public MIPLIB files):

- the first N row is the objective; further N rows are dropped, and so are
  their entries in COLUMNS, RHS and RANGES;
- an RHS entry on the objective row gives the objective the constant minus
  that value;
- RANGES with value R: an L row holds within [rhs - abs(R), rhs], a G row
  within [rhs, rhs + abs(R)], an E row within [rhs, rhs + abs(R)] when R > 0
  and [rhs - abs(R), rhs] when R < 0;
- a column starts at [0, +inf); an integer column from markers that no
  BOUNDS line names is binary-bounded, [0, 1], and kept INTEGER; a column
  that BOUNDS names starts at [0, +inf) whatever its kind;
- UP sets the upper bound only: UP -5 on a column whose lower bound is 0
  gives the empty range [0, -5] (HiGHS warns and keeps it; some readers set
  the lower bound to -inf instead; write MI to get that); LO sets the lower
  bound, MI makes it -inf, PL makes the upper +inf, FR does both, FX fixes
  the column; LI and UI set a bound and make the column INTEGER; BV makes it
  BINARY within [0, 1];
- SC (semi-continuous: 0, or within the bounds) is read when it adds
  nothing, that is when the column's range holds 0; otherwise it is an error;
- a bound, right-hand side or range of magnitude 1e20 or more is infinite,
  as is ``inf`` or ``infinity``.

What it refuses, each with the line, where a lenient reading would solve a
different model: an infinite coefficient (``inf``, or ``1e400``, which
overflows) in COLUMNS or on the objective row's RHS; a row that can never
hold (a G row whose right-hand side is +inf, an L row's -inf, an E row's
either, or a range that leaves such a side); a lower bound of +inf (LO, LI
or FX) or an upper bound of -inf (UP, UI, SC or FX); a section's name with
more on its line (a data line that lost its leading blank, whose entries
would be lost). Numbers are ASCII, as MPS writes them: ``float()`` also
reads other scripts' digits and ``1_000``, which are refused, as is
``nan``. Lines end at ``\\n`` or ``\\r\\n`` and nowhere else (a form feed or
U+2028 is part of its line). A file with a NUL byte, a line longer than
:data:`MAX_LINE_BYTES` or more text than :data:`MAX_FILE_BYTES`, or
compressed data that is cut short or corrupt, is refused early.

The model comes in a fixed order, because the relaxation's answer depends on
it: variables in the order they first appear in COLUMNS, rows in the order of
ROWS. A row that holds within a range (an L, G or E row with a RANGES entry)
becomes its ``>=`` row followed by its ``<=`` row, both with the file's name;
a range of width 0 stays one EQUAL row, and a free row (an L row with
right-hand side +inf, a G row with -inf), which always holds, is left out;
``Model.file_rows`` counts the rows as the file lists them (N rows aside).
This is the order the benchmark of real models has always handed them over
in, and part of what a command on a file means.

Free format: fields are separated by blanks, so names hold none; a
section's name starts in the first column and a data line does not. Fixed
format: fields sit in columns 2-3, 5-12, 15-22, 25-36, 40-47 and 50-61, so
names may hold blanks. ``format="auto"`` reads free format and falls back to
fixed when free cannot read the file; when neither can, the error reported is
the one that came further through the file. In free format an RHS or RANGES
line may leave out the set name, and a BOUNDS line the bound name, when the
count of fields says so. A file's sets are not told apart: every RHS entry
counts, and a row given two is an error.

Where it reads a file otherwise than HiGHS: it refuses, with an error,
what HiGHS reads leniently (a BOUNDS line for a column COLUMNS does not name,
which HiGHS adds; a column that comes back after others, which HiGHS makes a
second column of the same name; a second entry for one row and column, or a
second RHS for a row, of which HiGHS keeps the first); it keeps coefficients
of zero or nearly zero as the file writes them (HiGHS drops them); it reads
a RANGES line without a set name and OBJSENSE in fixed format (HiGHS refuses
both); and it refuses SC where HiGHS keeps a semi-continuous column.

Why a reader of our own: PuLP's ``LpProblem.fromMPS`` (3.3.2) fails on a
RANGES section, ignores OBJSENSE, reads MI as an upper bound of 0 and fails
on an RHS for the objective row; highspy reads everything, but would make a
peer solver a run-time dependency of reading a file, and its errors name no
line.
"""

from __future__ import annotations

import contextlib
import gzip
import io
import math
import os
import re
import zlib
from collections.abc import Callable, Iterable, Iterator
from dataclasses import dataclass, field
from pathlib import Path
from typing import Literal

from .errors import Error
from .model import Kind, Model, RowSense, Sense
from .words import quoted, shorten

Format = Literal["auto", "free", "fixed"]
"""How :func:`read_mps` reads a file: ``auto`` tries free format and falls
back to fixed."""

INFINITE = 1e20
"""Bounds, right-hand sides and ranges of this magnitude or more are
infinite."""

MAX_LINE_BYTES = 1 << 20
"""The longest line read, in bytes. Real files' lines are short (fixed
format ends at column 61; free format's longest names are a few hundred
bytes); a longer one is a file that is not MPS, like /dev/zero, and
reading it whole could exhaust memory."""
MAX_FILE_BYTES = 1 << 30
"""The most text read from one file, in bytes (after decompression). Real
models' files run to hundreds of MB, and models far smaller are beyond
what a search of this solver gets through; a model read holds some four
times its text in memory, so this bounds what an endless input (a pipe
of new columns, or of blank lines) takes before it is refused."""

_NUL = "not a text file (a NUL byte)"
_BLOCK_BYTES = 1 << 16  # read at a time; no more than MAX_LINE_BYTES

# ASCII digits only: float() also reads other scripts' digits and "1_000".
_NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eEdD][+-]?[0-9]+)?")
_INFINITY = re.compile(r"[+-]?inf(?:inity)?", re.IGNORECASE)

_SECTIONS = ("NAME", "OBJSENSE", "ROWS", "COLUMNS", "RHS", "RANGES", "BOUNDS", "ENDATA")
# Sections other writers use for what this reader does not read.
_UNSUPPORTED = (
    "OBJNAME", "SOS", "QUADOBJ", "QMATRIX", "QSECTION", "QCMATRIX", "CSECTION",
    "INDICATORS", "USERCUTS", "LAZYCONS", "GENCONS", "PWLOBJ", "BRANCH",
)  # fmt: skip
_SENSES: dict[str, Sense] = {
    "MIN": "MINIMIZE", "MINIMIZE": "MINIMIZE", "MAX": "MAXIMIZE", "MAXIMIZE": "MAXIMIZE",
}  # fmt: skip
_VALUE_BOUNDS = ("UP", "LO", "FX", "LI", "UI", "SC")
_FLAG_BOUNDS = ("MI", "PL", "FR", "BV")  # these need no value; one given is read, unused
# Where the six fields of a fixed-format line sit (0-based slices). The
# numbers may run on to the next field's start, as some writers let them.
_FIXED_FIELDS = ((1, 3), (4, 12), (14, 22), (24, 39), (39, 47), (49, None))


class MpsError(Error, ValueError):
    """An MPS file that cannot be read: ``str()`` is one line naming the
    file, the line number and what is wrong, as in
    ``model.mps:12: unknown row 'R9' in COLUMNS``."""

    def __init__(self, source: str, line: int, reason: str) -> None:
        super().__init__(f"{source}:{line}: {reason}")
        self.source = source
        self.line = line
        self.reason = reason

    def __reduce__(self) -> tuple[type[MpsError], tuple[str, int, str]]:
        # Rebuilt from its parts, so that it survives a trip to another process.
        return (MpsError, (self.source, self.line, self.reason))


def read_mps(path: str | os.PathLike[str], *, format: Format = "auto") -> Model:
    """Reads an MPS file (gzip-compressed when its name ends in ``.gz``).

    ``format`` is ``"free"``, ``"fixed"`` or ``"auto"`` (free, or fixed when
    free cannot read the file). The model's name is the file's NAME, or the
    file's name without its suffixes when NAME is blank. Error messages name
    the file as ``path`` gives it. A missing or unreadable file raises
    ``OSError``; a file that is not MPS, or compressed data that is cut short
    or corrupt, raises :class:`MpsError`.
    """
    path = Path(path)
    with open(path, "rb") as raw:
        return _read_binary(raw, str(path), path.name.split(".")[0] or path.name, path.suffix == ".gz", format)


def read_mps_stream(
    raw: io.BufferedReader, *, source: str = "standard input", name: str = "", format: Format = "auto"
) -> Model:
    """Reads an MPS file from a binary stream, such as ``sys.stdin.buffer``:
    gzip-compressed when it starts with gzip's magic number. ``source``
    names it in error messages, and ``name`` is the model's name when the
    file's NAME is blank. Raises as :func:`read_mps` does."""
    return _read_binary(raw, source, name, raw.peek(2)[:2] == b"\x1f\x8b", format)


def _read_binary(raw: io.BufferedReader, source: str, stem: str, compressed: bool, format: Format) -> Model:
    with gzip.GzipFile(fileobj=raw) if compressed else contextlib.nullcontext(raw) as file:
        lines = _Lines(file, source)
        if format != "auto":
            model = _Reader(source, fixed=format == "fixed").read(lines, stem)
        elif raw.seekable():  # read again from the start for the fixed pass
            model = _read_either(source, stem, lines, lines.rewind)
        else:  # a pipe cannot be read twice: its lines are kept
            kept = list(lines)
            model = _read_either(source, stem, kept, lambda: kept)
        if compressed:
            lines.finish()
    return model


def parse_mps(
    text: str, *, source: str = "<string>", name: str = "", format: Format = "auto"
) -> Model:
    """Reads the text of an MPS file; ``source`` names it in error messages,
    and ``name`` is the model's name when the file's NAME is blank."""
    lines = text.split("\n")
    if lines[-1] == "":  # the end of the last line, not a line
        lines.pop()
    lines = [line.removesuffix("\r") for line in lines]
    for number, line in enumerate(lines, start=1):
        if "\0" in line:
            raise _InputError(source, number, _NUL)
    if format != "auto":
        return _Reader(source, fixed=format == "fixed").read(lines, name)
    return _read_either(source, name, lines, lambda: lines)


def _read_either(
    source: str, name: str, first: Iterable[str], again: Callable[[], Iterable[str]]
) -> Model:
    """Free format, else fixed; when neither reads the lines, the error of
    the one that came further."""
    try:
        return _Reader(source, fixed=False).read(first, name)
    except _InputError:
        raise  # the same in either format
    except MpsError as free_error:
        try:
            return _Reader(source, fixed=True).read(again(), name)
        except MpsError as fixed_error:
            raise (fixed_error if fixed_error.line > free_error.line else free_error) from None


class _InputError(MpsError):
    """Bytes that are no text to read, whatever the format."""


class _Lines:
    """A binary file's lines, decoded, each without its ``\\n`` or ``\\r\\n``;
    :attr:`number` counts the lines read.

    Binary lines end at ``\\n`` only; ``str.splitlines`` would also end one at
    a form feed, U+0085 or U+2028, which a comment may hold.
    """

    def __init__(self, file: io.BufferedIOBase, source: str) -> None:
        self.file = file
        self.source = source
        self.number = 0
        self.total = 0

    def __iter__(self) -> Iterator[str]:
        # In blocks of whole lines, each decoded and split at once: line by
        # line in Python takes a third longer on a large file.
        rest = b""  # the start of a line that the next block ends
        while True:
            chunk = self.read(self.file.read, _BLOCK_BYTES)
            data = rest + chunk
            cut = data.rfind(b"\n") + 1 if chunk else len(data)  # at the end, the last line
            block, rest = data[:cut], data[cut:]
            if not block and not chunk:
                return
            # Only a block's first line can hold more than a block's bytes.
            first = block.find(b"\n")
            if (first if first >= 0 else len(block)) > MAX_LINE_BYTES:
                raise self.fail(f"a line longer than {_size(MAX_LINE_BYTES)}", self.number + 1)
            nul = data.find(b"\0")  # in the line carried over too: /dev/zero has no lines
            if nul >= 0:
                raise self.fail(_NUL, self.number + data.count(b"\n", 0, nul) + 1)
            try:
                text = block.decode()
            except UnicodeDecodeError as error:
                line = self.number + block.count(b"\n", 0, error.start) + 1
                raise self.fail("not a text file (bytes that are not UTF-8)", line) from None
            lines = text.split("\n")
            if lines[-1] == "":
                lines.pop()  # the end of the last line, not a line
            for line_text in lines:
                self.number += 1
                yield line_text.removesuffix("\r")
            if len(rest) > MAX_LINE_BYTES:
                raise self.fail(f"a line longer than {_size(MAX_LINE_BYTES)}", self.number + 1)

    def rewind(self) -> _Lines:
        self.file.seek(0)
        self.number = self.total = 0
        return self

    def finish(self) -> None:
        """Reads to the end of the file, past ENDATA: compressed data is
        checked whole (its checksum and length come last)."""
        while self.read(self.file.read, 1 << 20):
            pass

    def read(self, read: Callable[[int], bytes], size: int) -> bytes:
        try:
            data = read(size)
        except (EOFError, zlib.error, gzip.BadGzipFile) as error:
            # EOFError: the data is cut short; zlib.error: corrupt; BadGzipFile:
            # not gzip at all, or a checksum or length that does not match.
            raise self.fail(f"bad gzip data: {error}", self.number + 1) from None
        self.total += len(data)
        if self.total > MAX_FILE_BYTES:
            raise self.fail(f"more than {_size(MAX_FILE_BYTES)} of text", self.number + 1)
        return data

    def fail(self, reason: str, line: int | None = None) -> _InputError:
        """An error at the line just read, or at ``line``: the one being read."""
        return _InputError(self.source, self.number if line is None else line, reason)


def _size(count: int) -> str:
    for unit, shift in (("GiB", 30), ("MiB", 20)):
        if count >= 1 << shift and count % (1 << shift) == 0:
            return f"{count >> shift} {unit}"
    return f"{count} bytes"


_SHAPES = {
    "ROWS": "a ROWS line has a type and a name",
    "COLUMNS": "a COLUMNS line has a column, then one or two rows each with a value",
    "RHS": "an RHS line has a set name, then one or two rows each with a value",
    "RANGES": "a RANGES line has a set name, then one or two rows each with a value",
    "BOUNDS": "a BOUNDS line has a type, a bound name, a column and a value",
}


def _free_fields(section: str, tokens: list[str]) -> list[str] | None:
    """The fields of a free-format line in their fixed-format places, or None
    when their count does not fit the section."""
    count = len(tokens)
    if section == "ROWS":
        return tokens if count == 2 else None
    if section == "COLUMNS":
        if count == 3 and tokens[1] == "'MARKER'":
            return ["", tokens[0], tokens[1], "", tokens[2]]
        return ["", *tokens] if count in (3, 5) else None
    if section in ("RHS", "RANGES"):  # an even count leaves the set name out
        return ["", *tokens] if count in (3, 5) else ["", "", *tokens] if count in (2, 4) else None
    # BOUNDS: the count tells whether the bound name is left out; a flag
    # (a type that needs no value) may come without a value.
    kind, rest = tokens[0], tokens[1:]
    flag = kind in _FLAG_BOUNDS or kind not in _VALUE_BOUNDS  # an unknown type is reported as such
    if len(rest) == 3 or (len(rest) == 2 and flag):
        return [kind, *rest]
    if len(rest) == 2 or (len(rest) == 1 and flag):
        return [kind, "", *rest]
    return None


def _number(token: str) -> float | None:
    if _NUMBER.fullmatch(token):
        return float(token.replace("d", "e").replace("D", "e"))
    if _INFINITY.fullmatch(token):
        return float(token)
    return None


def _bound(value: float) -> float:
    """A value of a bound, right-hand side or range, with large ones infinite."""
    return math.copysign(math.inf, value) if abs(value) >= INFINITE else value


@dataclass
class _Row:
    name: str
    kind: str  # L, G or E
    coefficients: list[tuple[int, float]] = field(default_factory=list)
    rhs: float = 0.0
    range: float | None = None
    rhs_line: int = 0
    range_line: int = 0

    def sides(self) -> tuple[float, float]:
        """The row's lower and upper side."""
        lower = -math.inf if self.kind == "L" else self.rhs
        upper = math.inf if self.kind == "G" else self.rhs
        if self.range is not None:
            width = abs(self.range)
            if self.kind == "L" or (self.kind == "E" and self.range < 0):
                lower = self.rhs - width
            else:
                upper = self.rhs + width
        return lower, upper


@dataclass
class _Column:
    name: str
    kind: Kind
    lower: float = 0.0
    upper: float = math.inf
    objective: float = 0.0
    bounded: bool = False  # a BOUNDS line names it
    semi_continuous_line: int = 0


class _Reader:
    """One pass over the lines of a file, in one format."""

    def __init__(self, source: str, *, fixed: bool) -> None:
        self.source = source
        self.fixed = fixed
        self.line = 0
        self.name = ""
        self.sense: Sense = "MINIMIZE"
        self.objective: str | None = None
        self.objective_constant = 0.0
        self.objective_rhs_line = 0
        self.dropped: set[str] = set()
        self.rows: dict[str, _Row] = {}
        self.columns: dict[str, _Column] = {}
        self.column_order: list[_Column] = []
        self.current: _Column | None = None
        self.current_rows: set[str] = set()
        self.integer = False

    def fail(self, reason: str) -> MpsError:
        return MpsError(self.source, self.line, reason)

    def read(self, lines: Iterable[str], default_name: str) -> Model:
        section: str | None = None
        ended = False
        handlers = {
            "ROWS": self.row_line, "COLUMNS": self.column_line, "RHS": self.rhs_line,
            "RANGES": self.range_line, "BOUNDS": self.bound_line,
        }  # fmt: skip
        for self.line, text in enumerate(lines, start=1):
            text = text.rstrip()
            if not text or text.startswith("*"):
                continue
            if text[0] not in " \t":
                section = self.header(text)
                if section == "ENDATA":
                    ended = True
                    break
                continue
            if section is None or section in ("NAME", "ENDATA"):
                raise self.fail("a data line outside a section")
            if section == "OBJSENSE":
                self.objective_sense(text.strip())
                continue
            handlers[section](self.fields(section, text))
        if not ended:
            self.line = max(self.line, 1)  # the last line
            raise self.fail("the file ends before ENDATA")
        return self.model(self.name or default_name)

    def header(self, text: str) -> str:
        word, *rest_of_line = text.split(maxsplit=1)
        rest = rest_of_line[0].strip() if rest_of_line else ""
        if word == "NAME":
            self.name = rest
        elif word == "OBJSENSE" and rest:  # else its value comes on the next line
            self.objective_sense(rest)
        elif word in _UNSUPPORTED:
            raise self.fail(f"unsupported section {quoted(word)}")
        elif word not in _SECTIONS:
            raise self.fail(f"unknown section {quoted(word)}")
        elif rest and word != "ENDATA":
            # A data line that lost its leading blank: its entries would be
            # dropped without a word.
            raise self.fail(
                f"{shorten(word)} followed by {quoted(rest)}: a section's name stands alone, "
                "and a data line starts with a blank"
            )
        return word

    def objective_sense(self, text: str) -> None:
        sense = _SENSES.get(text.upper())
        if sense is None:
            raise self.fail(f"unknown objective sense {quoted(text)} (MIN, MINIMIZE, MAX or MAXIMIZE)")
        self.sense = sense

    def fields(self, section: str, text: str) -> list[str]:
        """A data line's six fields as fixed format places them, blank ones
        empty: type, name, name, value, name, value."""
        if self.fixed:
            return [text[start:end].strip() for start, end in _FIXED_FIELDS]
        tokens = text.split()
        shaped = _free_fields(section, tokens)
        if shaped is None:
            raise self.fail(f"{len(tokens)} fields where {_SHAPES[section]}")
        return shaped + [""] * (6 - len(shaped))

    def number(self, token: str, what: str) -> float:
        if not token:
            raise self.fail(f"missing {what}")
        value = _number(token)
        if value is None:
            raise self.fail(f"cannot read {quoted(token)} as a number ({what})")
        return value

    def finite(self, token: str, what: str) -> float:
        """A number that must be finite: ``inf``, or one that overflows to it
        (``1e400``), is refused rather than handed over."""
        value = self.number(token, what)
        if not math.isfinite(value):
            raise self.fail(f"{what} is infinite ({token})")
        return value

    def row_line(self, fields: list[str]) -> None:
        kind, name = fields[0], fields[1]
        if not name:
            raise self.fail("a row without a name")
        if name in self.rows or name in self.dropped or name == self.objective:
            raise self.fail(f"row {quoted(name)} named twice in ROWS")
        if kind == "N":
            if self.objective is None:
                self.objective = name
            else:
                self.dropped.add(name)
        elif kind in ("L", "G", "E"):
            self.rows[name] = _Row(name, kind)
        else:
            raise self.fail(f"unknown row type {quoted(kind)} (N, L, G or E)")

    def column_line(self, fields: list[str]) -> None:
        name = fields[1]
        if fields[2] == "'MARKER'":
            self.marker(fields[4])
            return
        if not name:
            raise self.fail("a COLUMNS line without a column name")
        column = self.column(name)
        for row_name, value in self.pairs(fields, "COLUMNS"):
            if row_name in self.current_rows:
                raise self.fail(f"a second entry for column {quoted(name)} in row {quoted(row_name)}")
            self.current_rows.add(row_name)
            coefficient = self.finite(value, f"the coefficient in row {quoted(row_name)}")
            if row_name == self.objective:
                column.objective = coefficient
            elif row_name not in self.dropped:
                column_index = len(self.column_order) - 1
                self.rows[row_name].coefficients.append((column_index, coefficient))

    def marker(self, which: str) -> None:
        if which == "'INTORG'":
            self.integer = True
        elif which == "'INTEND'":
            self.integer = False
        else:
            raise self.fail(f"unknown marker {quoted(which)} ('INTORG' or 'INTEND')")

    def column(self, name: str) -> _Column:
        """The column of a COLUMNS line: the current one, or a new one."""
        if self.current is not None and self.current.name == name:
            return self.current
        if name in self.columns:
            raise self.fail(f"column {quoted(name)} appears again after other columns")
        column = _Column(name, "INTEGER" if self.integer else "CONTINUOUS")
        self.columns[name] = column
        self.column_order.append(column)
        self.current = column
        self.current_rows = set()
        return column

    def pairs(self, fields: list[str], section: str) -> list[tuple[str, str]]:
        """The (row, value) pairs of a line, each row checked against ROWS."""
        found = []
        for row_name, value in ((fields[2], fields[3]), (fields[4], fields[5])):
            if not row_name and not value:
                continue
            if not row_name:
                raise self.fail(f"a value without a row in {section}")
            known = row_name in self.rows or row_name in self.dropped or row_name == self.objective
            if not known:
                raise self.fail(f"unknown row {quoted(row_name)} in {section}")
            if not value:
                raise self.fail(f"missing value for row {quoted(row_name)}")
            found.append((row_name, value))
        if not found:
            raise self.fail(f"a line of {section} without a row and value")
        return found

    def rhs_line(self, fields: list[str]) -> None:
        for row_name, value in self.pairs(fields, "RHS"):
            what = f"the right-hand side of row {quoted(row_name)}"
            number = self.number(value, what)
            if row_name == self.objective:
                if self.objective_rhs_line:
                    raise self.fail(f"a second RHS entry for row {quoted(row_name)}")
                self.objective_rhs_line = self.line
                self.objective_constant = -self.finite(value, what)
            elif row_name in self.rows:
                row = self.rows[row_name]
                if row.rhs_line:
                    raise self.fail(f"a second RHS entry for row {quoted(row_name)}")
                row.rhs, row.rhs_line = _bound(number), self.line

    def range_line(self, fields: list[str]) -> None:
        for row_name, value in self.pairs(fields, "RANGES"):
            number = self.number(value, f"the range of row {quoted(row_name)}")
            row = self.rows.get(row_name)
            if row is None:  # the objective or a dropped N row: a range means nothing
                continue
            if row.range_line:
                raise self.fail(f"a second RANGES entry for row {quoted(row_name)}")
            row.range, row.range_line = _bound(number), self.line

    def bound_line(self, fields: list[str]) -> None:
        kind, name, value = fields[0], fields[2], fields[3]
        if kind not in _VALUE_BOUNDS and kind not in _FLAG_BOUNDS:
            raise self.fail(f"unknown bound type {quoted(kind)}")
        if not name:
            raise self.fail(f"a bound of type {kind} without a column")
        column = self.columns.get(name)
        if column is None and not self.fixed and not fields[1] and value in self.columns:
            # Free format read "UP BND x" as column BND with value x.
            raise self.fail(f"missing the value of bound {kind} on column {quoted(value)}")
        if column is None:
            raise self.fail(f"unknown column {quoted(name)} in BOUNDS")
        column.bounded = True
        if kind in _FLAG_BOUNDS:
            if value:
                self.number(value, f"the value of bound {kind} on column {quoted(name)}")
            if kind in ("MI", "FR"):
                column.lower = -math.inf
            if kind in ("PL", "FR"):
                column.upper = math.inf
            if kind == "BV":
                column.kind, column.lower, column.upper = "BINARY", 0.0, 1.0
            return
        number = _bound(self.number(value, f"the value of bound {kind} on column {quoted(name)}"))
        if (number == math.inf and kind in ("LO", "LI", "FX")) or (
            number == -math.inf and kind in ("UP", "UI", "SC", "FX")
        ):
            which = "lower" if number > 0 else "upper"
            raise self.fail(
                f"bound {kind} {shorten(value)} on column {quoted(name)} makes its {which} bound {number:+}, "
                "which no value meets"
            )
        if kind in ("LO", "LI", "FX"):
            column.lower = number
        if kind in ("UP", "UI", "SC", "FX"):
            column.upper = number
        if kind in ("LI", "UI"):
            column.kind = "INTEGER"
        if kind == "SC":
            column.semi_continuous_line = self.line

    def model(self, name: str) -> Model:
        for column in self.column_order:
            if column.semi_continuous_line and not column.lower <= 0.0 <= column.upper:
                self.line = column.semi_continuous_line
                raise self.fail(
                    f"semi-continuous column {quoted(column.name)} with range "
                    f"[{column.lower:g}, {column.upper:g}] that excludes 0 is not supported"
                )
        for row in self.rows.values():
            self.check_sides(row)
        model = Model(
            name=name, sense=self.sense, objective_constant=self.objective_constant,
            file_rows=len(self.rows),
        )  # fmt: skip
        for column in self.column_order:
            upper = column.upper
            if column.kind == "INTEGER" and not column.bounded:
                upper = 1.0
            model.add_variable(column.name, column.kind, column.lower, upper, column.objective)
        for row in self.rows.values():
            for sense, rhs in _expand(*row.sides()):
                model.add_row(row.name, sense, rhs, row.coefficients)
        return model

    def check_sides(self, row: _Row) -> None:
        """Refuses a row that no point can meet, rather than leave it out."""
        lower, upper = row.sides()
        if lower < math.inf and upper > -math.inf:  # False for NaN, from inf - inf too
            return
        rhs = f"{row.rhs:+}" if math.isinf(row.rhs) else f"{row.rhs:g}"
        plain = _Row(row.name, row.kind, rhs=row.rhs).sides()
        if plain[0] < math.inf and plain[1] > -math.inf:  # the range does it
            self.line = row.range_line
            raise self.fail(f"row {quoted(row.name)} can never hold: a range on right-hand side {rhs}")
        self.line = row.rhs_line
        article = "a" if row.kind == "G" else "an"
        raise self.fail(
            f"row {quoted(row.name)} can never hold: {article} {row.kind} row with right-hand side {rhs}"
        )


def _expand(lower: float, upper: float) -> list[tuple[RowSense, float]]:
    """A row's sides as module constraints: one EQUAL row when they meet,
    else the ``>=`` row, then the ``<=`` row, each when finite."""
    if lower == upper and math.isfinite(lower):
        return [("EQUAL", lower)]
    sides: list[tuple[RowSense, float]] = []
    if math.isfinite(lower):
        sides.append(("GREATER_EQUAL", lower))
    if math.isfinite(upper):
        sides.append(("LESS_EQUAL", upper))
    return sides
