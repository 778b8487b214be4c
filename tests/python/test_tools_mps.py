"""brevantis_tools.mps: MPS files read into a Model, checked against known
answers, against its one-line errors and against HiGHS' reader."""

import gzip
import math
from dataclasses import dataclass
from pathlib import Path

import highspy
import pytest

from brevantis_tools import mps
from brevantis_tools.model import Model
from brevantis_tools.mps import MAX_LINE_BYTES, MpsError, parse_mps, read_mps

INF = math.inf
ROOT = Path(__file__).resolve().parents[2]


# Copied into the repository with their sources (tests/data/models/README.md).
PUBLIC_MODELS = sorted((ROOT / "tests" / "data" / "models").glob("*.mps"))


def fixed(*fields: str) -> str:
    """A fixed-format data line: fields in columns 2-3, 5-12, 15-22, 25-36, 40-47, 50-61."""
    line = ""
    for start, text in zip((2, 5, 15, 25, 40, 50), fields):
        line = line.ljust(start - 1) + text
    return line


# Every section and the conventions that matter, in free format.
SAMPLE = """\
* a comment
NAME          SAMPLE
OBJSENSE
    MAX
ROWS
 N  profit
 L  cap
 G  floor
 E  even
 N  spare
 E  band
 L  wide
COLUMNS
    x      profit   3   cap   2
    x      spare    9
    MARKER 'MARKER' 'INTORG'
    y      profit   2   floor 1
    y      even     1
    z      cap      1   band  4
    MARKER 'MARKER' 'INTEND'
    w      profit  -1   wide  1
RHS
    RHS    profit  -7   cap   10
    RHS    floor    1   even  4
    RHS    band     2   wide  1e30
RANGES
    RNG    cap      4   even  -3
    RNG    band     0
BOUNDS
 UP BND    x        8
 MI BND    w
ENDATA
"""

SAMPLE_MODEL = {
    "name": "SAMPLE",
    "sense": "MAXIMIZE",
    "objective_constant": 7.0,  # minus the RHS on the objective row
    "file_rows": 5,  # the rows of ROWS but the N rows, 'wide' included
    "variables": [  # in order of first appearance
        {"name": "x", "kind": "CONTINUOUS", "lower": 0.0, "upper": 8.0, "objective": 3.0},
        # integer by markers, named by no bound: binary-bounded
        {"name": "y", "kind": "INTEGER", "lower": 0.0, "upper": 1.0, "objective": 2.0},
        {"name": "z", "kind": "INTEGER", "lower": 0.0, "upper": 1.0, "objective": 0.0},
        {"name": "w", "kind": "CONTINUOUS", "lower": -INF, "upper": INF, "objective": -1.0},
    ],
    "rows": [  # the N row 'spare' dropped, 'wide' (a free row) left out
        {"name": "cap", "sense": "GREATER_EQUAL", "rhs": 6.0, "coefficients": [(0, 2.0), (2, 1.0)]},
        {"name": "cap", "sense": "LESS_EQUAL", "rhs": 10.0, "coefficients": [(0, 2.0), (2, 1.0)]},
        {"name": "floor", "sense": "GREATER_EQUAL", "rhs": 1.0, "coefficients": [(1, 1.0)]},
        {"name": "even", "sense": "GREATER_EQUAL", "rhs": 1.0, "coefficients": [(1, 1.0)]},
        {"name": "even", "sense": "LESS_EQUAL", "rhs": 4.0, "coefficients": [(1, 1.0)]},
        {"name": "band", "sense": "EQUAL", "rhs": 2.0, "coefficients": [(2, 4.0)]},
    ],
}

# The same model in fixed format, with blanks in names, no RHS set name
# and the objective sense in the fixed form.
SAMPLE_FIXED = "\n".join(
    [
        "NAME          SAMPLE",
        "OBJSENSE",
        fixed("", "MAXIMIZE"),
        "ROWS",
        fixed("N", "pro fit"), fixed("L", "cap"), fixed("G", "floor"), fixed("E", "even"),
        fixed("N", "spare"), fixed("E", "band"), fixed("L", "wide"),
        "COLUMNS",
        fixed("", "x 1", "pro fit", "3", "cap", "2"),
        fixed("", "x 1", "spare", "9"),
        fixed("", "MARKER", "'MARKER'", "", "'INTORG'"),
        fixed("", "y", "pro fit", "2", "floor", "1"),
        fixed("", "y", "even", "1"),
        fixed("", "z", "cap", "1", "band", "4"),
        fixed("", "MARKER", "'MARKER'", "", "'INTEND'"),
        fixed("", "w", "pro fit", "-1", "wide", "1"),
        "RHS",
        fixed("", "", "pro fit", "-7", "cap", "10"),
        fixed("", "", "floor", "1", "even", "4"),
        fixed("", "", "band", "2", "wide", "1e30"),
        "RANGES",
        fixed("", "RNG", "cap", "4", "even", "-3"),
        fixed("", "RNG", "band", "0"),
        "BOUNDS",
        fixed("UP", "BND", "x 1", "8"),
        fixed("MI", "", "w"),
        "ENDATA",
    ]
)


def expected_sample(first_name: str = "x") -> dict:
    expected = {**SAMPLE_MODEL, "variables": [dict(v) for v in SAMPLE_MODEL["variables"]]}
    expected["variables"][0]["name"] = first_name
    return expected


def as_dict(model: Model) -> dict:
    data = model.to_dict()
    for row in data["rows"]:
        row["coefficients"] = [tuple(pair) for pair in row["coefficients"]]
    return data


@pytest.mark.parametrize("format", ["auto", "free"])
def test_sample_in_free_format(format, tmp_path):
    model = parse_mps(SAMPLE, format=format)
    assert as_dict(model) == expected_sample()
    assert our_view(model) == highs_view(write(tmp_path, SAMPLE))


@pytest.mark.parametrize("format", ["auto", "fixed"])
def test_sample_in_fixed_format_with_blanks_in_names(format):
    assert as_dict(parse_mps(SAMPLE_FIXED, format=format)) == expected_sample("x 1")


def test_read_mps_reads_files_plain_or_compressed_and_names_a_blank_model(tmp_path):
    text = SAMPLE.replace("NAME          SAMPLE", "NAME")
    (tmp_path / "plain.mps").write_text(text)
    with gzip.open(tmp_path / "packed.mps.gz", "wt") as packed:
        packed.write(text)
    for name in ("plain", "packed"):
        model = read_mps(next(tmp_path.glob(f"{name}.*")))
        assert as_dict(model) == {**expected_sample(), "name": name}


def one_column(bounds: str, integer: bool = False) -> str:
    """A model of one column x, integer by markers or not, with BOUNDS lines."""
    column = " x obj 1 c1 1"
    if integer:
        column = f" M 'MARKER' 'INTORG'\n{column}\n M 'MARKER' 'INTEND'"
    return (
        f"NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n{column}\nRHS\n R c1 1\n"
        f"BOUNDS\n{bounds}\nENDATA\n"
    )


# (BOUNDS lines, integer by markers, then the column's kind, lower, upper);
# "highs" marks the cases HiGHS' reader reads alike.
BOUND_CASES = {
    "none": ("", False, ("CONTINUOUS", 0.0, INF)),
    "none, marker": ("", True, ("INTEGER", 0.0, 1.0)),
    "UP, marker": (" UP B x 5", True, ("INTEGER", 0.0, 5.0)),
    "LO, marker": (" LO B x 2", True, ("INTEGER", 2.0, INF)),
    "PL, marker": (" PL B x", True, ("INTEGER", 0.0, INF)),
    "UP negative": (" UP B x -5", False, ("CONTINUOUS", 0.0, -5.0)),
    "UP negative, marker": (" UP B x -5", True, ("INTEGER", 0.0, -5.0)),
    "MI": (" MI B x", False, ("CONTINUOUS", -INF, INF)),
    "MI then UP negative": (" MI B x\n UP B x -3", False, ("CONTINUOUS", -INF, -3.0)),
    "LO then UP": (" LO B x -3\n UP B x 4", False, ("CONTINUOUS", -3.0, 4.0)),
    "FR": (" FR B x", True, ("INTEGER", -INF, INF)),
    "FX": (" FX B x 2.5", False, ("CONTINUOUS", 2.5, 2.5)),
    "BV": (" BV B x", False, ("BINARY", 0.0, 1.0)),
    "BV with a value, marker": (" BV B x 1", True, ("BINARY", 0.0, 1.0)),
    "LI": (" LI B x -2", False, ("INTEGER", -2.0, INF)),
    "UI": (" UI B x 7", False, ("INTEGER", 0.0, 7.0)),
    "1e20 and more are infinite": (" LO B x -1e30\n UP B x 1e20", False, ("CONTINUOUS", -INF, INF)),
    "below 1e20 is finite": (" UP B x 1e19", False, ("CONTINUOUS", 0.0, 1e19)),
    "inf, Infinity": (" LO B x -inf\n UP B x Infinity", False, ("CONTINUOUS", -INF, INF)),
    "Fortran exponent": (" UP B x 1.5d2", False, ("CONTINUOUS", 0.0, 150.0)),
    "no bound name": (" UP x 4\n MI x", False, ("CONTINUOUS", -INF, 4.0)),
}
# HiGHS keeps SC columns semi-continuous; here the column's range holds 0,
# so SC adds nothing.
OURS_ONLY = {
    "SC": (" SC B x 4", False, ("CONTINUOUS", 0.0, 4.0)),
    "SC after MI": (" MI B x\n SC B x 4", True, ("INTEGER", -INF, 4.0)),
}


@pytest.mark.parametrize(
    "bounds, integer, expected",
    list(BOUND_CASES.values()) + list(OURS_ONLY.values()),
    ids=list(BOUND_CASES) + list(OURS_ONLY),
)
def test_bounds(bounds, integer, expected, tmp_path):
    text = one_column(bounds, integer)
    (variable,) = parse_mps(text).variables
    assert (variable.kind, variable.lower, variable.upper) == expected
    if bounds not in (case[0] for case in OURS_ONLY.values()):
        (column,) = highs_view(write(tmp_path, text)).columns
        kind, lower, upper = expected
        assert column[1:4] == (lower, upper, kind != "CONTINUOUS")


def one_row(kind: str, rhs: str, range_: str | None) -> str:
    ranges = f"RANGES\n R r {range_}\n" if range_ is not None else ""
    return (
        f"NAME t\nROWS\n N obj\n {kind} r\nCOLUMNS\n x obj 1 r 1\nRHS\n R r {rhs}\n"
        f"{ranges}ENDATA\n"
    )


# (row type, rhs, range) -> the rows handed over, in order.
ROW_CASES = [
    ("L", "10", None, [("LESS_EQUAL", 10.0)]),
    ("G", "1", None, [("GREATER_EQUAL", 1.0)]),
    ("E", "4", None, [("EQUAL", 4.0)]),
    ("L", "10", "4", [("GREATER_EQUAL", 6.0), ("LESS_EQUAL", 10.0)]),
    ("L", "10", "-4", [("GREATER_EQUAL", 6.0), ("LESS_EQUAL", 10.0)]),
    ("G", "1", "3", [("GREATER_EQUAL", 1.0), ("LESS_EQUAL", 4.0)]),
    ("G", "1", "-3", [("GREATER_EQUAL", 1.0), ("LESS_EQUAL", 4.0)]),
    ("E", "4", "2", [("GREATER_EQUAL", 4.0), ("LESS_EQUAL", 6.0)]),
    ("E", "4", "-3", [("GREATER_EQUAL", 1.0), ("LESS_EQUAL", 4.0)]),
    ("E", "4", "0", [("EQUAL", 4.0)]),
    ("L", "4", "0", [("EQUAL", 4.0)]),
    ("L", "1e30", None, []),
    ("G", "-inf", None, []),
    ("G", "1", "1e20", [("GREATER_EQUAL", 1.0)]),
]


@pytest.mark.parametrize(
    "kind, rhs, range_, expected", ROW_CASES, ids=[f"{k} {r} {g}" for k, r, g, _ in ROW_CASES]
)
def test_rows_and_ranges(kind, rhs, range_, expected, tmp_path):
    text = one_row(kind, rhs, range_)
    rows = parse_mps(text).rows
    assert [(row.sense, row.rhs) for row in rows] == expected
    assert all(row.name == "r" and row.coefficients == [(0, 1.0)] for row in rows)
    assert [(sense, rhs) for _, sense, rhs, _ in highs_view(write(tmp_path, text)).rows] == expected


def test_set_names_may_be_left_out(tmp_path):
    text = "NAME t\nROWS\n N obj\n L c1\n G c2\nCOLUMNS\n x obj 1 c1 1\n x c2 1\nRHS\n c1 4 c2 1\n"
    model = parse_mps(text + "ENDATA\n")
    assert [(row.sense, row.rhs) for row in model.rows] == [
        ("LESS_EQUAL", 4.0), ("GREATER_EQUAL", 1.0)
    ]
    assert our_view(model) == highs_view(write(tmp_path, text + "ENDATA\n"))
    ranged = parse_mps(text + "RANGES\n c1 2\nENDATA\n")  # which HiGHS refuses
    assert [(row.sense, row.rhs) for row in ranged.rows] == [
        ("GREATER_EQUAL", 2.0), ("LESS_EQUAL", 4.0), ("GREATER_EQUAL", 1.0)
    ]


@pytest.mark.parametrize(
    "header, sense",
    [
        ("", "MINIMIZE"),
        ("OBJSENSE MAX\n", "MAXIMIZE"),
        ("OBJSENSE MINIMIZE\n", "MINIMIZE"),
        ("OBJSENSE\n    MAXIMIZE\n", "MAXIMIZE"),
        ("OBJSENSE\n    MIN\n", "MINIMIZE"),
    ],
    ids=["none", "MAX same line", "MINIMIZE same line", "MAXIMIZE next line", "MIN next line"],
)
def test_objective_sense_and_constant(header, sense, tmp_path):
    text = (
        f"NAME t\n{header}ROWS\n N obj\n L c1\nCOLUMNS\n x obj 2 c1 1\n"
        "RHS\n R c1 1 obj 2.5\nENDATA\n"
    )
    model = parse_mps(text)
    assert (model.sense, model.objective_constant) == (sense, -2.5)
    highs = highs_view(write(tmp_path, text))
    assert (highs.sense, highs.offset) == (sense, -2.5)


BASE = """\
NAME t
ROWS
 N obj
 L c1
COLUMNS
 x obj 1 c1 2
RHS
 RHS c1 4
BOUNDS
 UP BND x 3
ENDATA
"""


def fault(line: int, replacement: str) -> str:
    lines = BASE.splitlines()
    # Not splitlines, which would break a line at a form feed as the reader must not.
    lines[line - 1 : line] = replacement.split("\n") if replacement else []
    return "\n".join(lines) + "\n"


ERRORS = {
    "unknown section": (fault(2, "ROWZ"), "2: unknown section 'ROWZ'"),
    # A 900 KB word is echoed cut short, not whole.
    "a long unknown section": (fault(2, "R" * 900_000), "2: unknown section '" + "R" * 80
                               + "'... (900000 characters)"),
    "a long unknown row": (fault(7, " x obj 1 " + "c" * 5000 + " 2"), "7: unknown row '" + "c" * 80
                           + "'... (5000 characters) in COLUMNS"),
    "unsupported section": (fault(9, "SOS"), "9: unsupported section 'SOS'"),
    "data before a section": (fault(1, " NAME t"), "1: a data line outside a section"),
    "unknown objective sense": (fault(1, "OBJSENSE UP"), "1: unknown objective sense 'UP' "
                                "(MIN, MINIMIZE, MAX or MAXIMIZE)"),
    "unknown row type": (fault(4, " X c1"), "4: unknown row type 'X' (N, L, G or E)"),
    "row named twice": (fault(4, " N obj"), "4: row 'obj' named twice in ROWS"),
    "unknown row in COLUMNS": (fault(6, " x obj 1 c9 2"), "6: unknown row 'c9' in COLUMNS"),
    "number": (fault(6, " x obj 1,5 c1 2"),
               "6: cannot read '1,5' as a number (the coefficient in row 'obj')"),
    "fields in COLUMNS": (fault(6, " x obj 1 c1"), "6: 4 fields where a COLUMNS line has a "
                          "column, then one or two rows each with a value"),
    "entry twice": (fault(6, " x obj 1 obj 2"), "6: a second entry for column 'x' in row 'obj'"),
    "column again": (fault(6, " x obj 1\n y c1 1\n x c1 2"),
                     "8: column 'x' appears again after other columns"),
    "unknown row in RHS": (fault(8, " RHS c9 4"), "8: unknown row 'c9' in RHS"),
    "NaN": (fault(8, " RHS c1 nan"),
            "8: cannot read 'nan' as a number (the right-hand side of row 'c1')"),
    "RHS twice": (fault(8, " RHS c1 4 c1 5"), "8: a second RHS entry for row 'c1'"),
    "unknown row in RANGES": (fault(8, " RHS c1 4\nRANGES\n RNG c2 1"),
                              "10: unknown row 'c2' in RANGES"),
    "unknown bound type": (fault(10, " XX BND x 3"), "10: unknown bound type 'XX'"),
    "unknown column": (fault(10, " UP BND y 3"), "10: unknown column 'y' in BOUNDS"),
    "fields in BOUNDS": (fault(10, " UP BND x 3 4"), "10: 5 fields where a BOUNDS line has a "
                         "type, a bound name, a column and a value"),
    "semi-continuous without 0": (fault(10, " LO BND x 1\n SC BND x 3"),
                                  "11: semi-continuous column 'x' with range [1, 3] that "
                                  "excludes 0 is not supported"),
    "no ENDATA": (fault(11, ""), "10: the file ends before ENDATA"),
}  # fmt: skip


@pytest.mark.parametrize("text, message", ERRORS.values(), ids=ERRORS.keys())
def test_errors_name_the_file_and_line(text, message, tmp_path):
    path = write(tmp_path, text)
    with pytest.raises(MpsError) as raised:
        read_mps(path)
    assert str(raised.value) == f"{path}:{message}"
    assert isinstance(raised.value, ValueError)


def test_a_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        read_mps(tmp_path / "none.mps")


def packed(text: str) -> bytes:
    return gzip.compress(text.encode(), mtime=0)


def corrupted(data: bytes) -> bytes:
    middle = len(data) // 2
    return data[:middle] + bytes(b ^ 0xFF for b in data[middle : middle + 4]) + data[middle + 4 :]


AFTER_END = BASE + "* after the end\n" * 20_000  # more than one block of the reader

# (file name, its bytes, then the message after "path:"): files that must
# end in one line naming the file and line, however they are wrong.
HOSTILE = {
    "gzip cut short": ("t.mps.gz", packed(BASE)[:12], "1: bad gzip data: Compressed file ended"),
    "gzip corrupted": ("t.mps.gz", corrupted(packed(BASE)), "1: bad gzip data: "),
    "gzip without its end": ("t.mps.gz", packed(BASE)[:-8], "1: bad gzip data: Compressed file"),
    # Found past ENDATA, in the checksum at the end of what follows it.
    "gzip checksum": ("t.mps.gz", packed(AFTER_END)[:-8] + bytes(4) + packed(AFTER_END)[-4:],
                      "12: bad gzip data: CRC check failed"),
    "gzip that is not": ("t.mps.gz", BASE.encode(), "1: bad gzip data: Not a gzipped file"),
    "inf coefficient": ("t.mps", fault(6, " x obj 1 c1 inf").encode(),
                        "6: the coefficient in row 'c1' is infinite (inf)"),
    "overflowing coefficient": ("t.mps", fault(6, " x obj 1e400 c1 2").encode(),
                                "6: the coefficient in row 'obj' is infinite (1e400)"),
    "infinite objective constant": ("t.mps", fault(8, " RHS obj -inf").encode(),
                                    "8: the right-hand side of row 'obj' is infinite (-inf)"),
    "G row at +inf": ("t.mps", fault(4, " G c1").replace("c1 4", "c1 1e30").encode(),
                      "8: row 'c1' can never hold: a G row with right-hand side +inf"),
    "L row at -inf": ("t.mps", fault(8, " RHS c1 -1e30").encode(),
                      "8: row 'c1' can never hold: an L row with right-hand side -inf"),
    "E row at -Infinity": ("t.mps", fault(4, " E c1").replace("c1 4", "c1 -Infinity").encode(),
                           "8: row 'c1' can never hold: an E row with right-hand side -inf"),
    "range on a free row": ("t.mps", fault(8, " RHS c1 1e30\nRANGES\n RNG c1 5").encode(),
                            "10: row 'c1' can never hold: a range on right-hand side +inf"),
    "LO at +inf": ("t.mps", fault(10, " LO BND x 1e30").encode(),
                   "10: bound LO 1e30 on column 'x' makes its lower bound +inf, which no value meets"),
    "FX at -inf": ("t.mps", fault(10, " FX BND x -inf").encode(),
                   "10: bound FX -inf on column 'x' makes its upper bound -inf, which no value meets"),
    "UP at -inf": ("t.mps", fault(10, " UP BND x -1e400").encode(),
                   "10: bound UP -1e400 on column 'x' makes its upper bound -inf, which no value meets"),
    "form feed in a comment": ("t.mps", fault(2, "* page\x0cbreak\nROWS").replace(
        "c1 2", "c9 2").encode(), "7: unknown row 'c9' in COLUMNS"),
    "U+2028 and U+0085 in a comment": ("t.mps", fault(2, "* a\u2028b\x85c\nROWS").replace(
        "c1 2", "c9 2").encode(), "7: unknown row 'c9' in COLUMNS"),
    "NUL byte": ("t.mps", BASE.replace(" UP", "\0UP").encode(), "10: not a text file (a NUL byte)"),
    "endless line": ("t.mps", b"*" * (MAX_LINE_BYTES + 1), "1: a line longer than 1 MiB"),
    "not UTF-8": ("t.mps", BASE.encode().replace(b"x obj", b"\xff obj"),
                  "6: not a text file (bytes that are not UTF-8)"),
    "Arabic-Indic digit": ("t.mps", fault(10, " UP BND x \u0663").encode(),
                           "10: cannot read '\u0663' as a number (the value of bound UP on column 'x')"),
    "underscore": ("t.mps", fault(8, " RHS c1 1_000").encode(),
                   "8: cannot read '1_000' as a number (the right-hand side of row 'c1')"),
    "data line in the first column": ("t.mps", fault(8, "RHS c1 4").encode(),
                                      "8: RHS followed by 'c1 4': a section's name stands alone"),
    "bound without its value": ("t.mps", fault(10, " UP BND x").encode(),
                                "10: missing the value of bound UP on column 'x'"),
}  # fmt: skip


@pytest.mark.parametrize("name, data, message", HOSTILE.values(), ids=HOSTILE.keys())
def test_hostile_files_end_in_one_line(name, data, message, tmp_path):
    path = tmp_path / name
    path.write_bytes(data)
    with pytest.raises(MpsError) as raised:
        read_mps(path)
    assert str(raised.value).startswith(f"{path}:{message}")
    assert "\n" not in str(raised.value)


def test_lines_end_only_at_newline(tmp_path):
    # Form feeds, U+0085 and U+2028 stay inside their line; \r\n ends one.
    text = BASE.replace("ROWS", "* page\x0c\x85\u2028break\r\nROWS").replace("\n", "\r\n")
    assert parse_mps(text) == parse_mps(BASE)
    assert read_mps(write(tmp_path, text)) == parse_mps(BASE)


def test_a_file_past_the_size_limit_is_refused(tmp_path, monkeypatch):
    monkeypatch.setattr(mps, "MAX_FILE_BYTES", len(BASE) - 1)
    # Read in blocks: the line is where the block that passes the limit starts.
    with pytest.raises(MpsError, match=r"t\.mps:1: more than \d+ bytes of text"):
        read_mps(write(tmp_path, BASE))


@dataclass
class View:
    """A model as the comparison with HiGHS sees it."""

    columns: list[tuple[str, float, float, bool, float]]  # name, bounds, integer, cost
    rows: list[tuple[str, str, float, list[tuple[int, float]]]]  # name, sense, rhs, entries
    sense: str
    offset: float


def highs_view(path: Path) -> View:
    """HiGHS' reading of a file, each row expanded into module rows the way
    the reader documents it."""
    highs = highspy.Highs()
    highs.setOptionValue("output_flag", False)
    assert highs.readModel(str(path)) == highspy.HighsStatus.kOk
    lp = highs.getLp()
    integrality = list(lp.integrality_) or [highspy.HighsVarType.kContinuous] * lp.num_col_
    columns = [
        (name, float(lower), float(upper), kind == highspy.HighsVarType.kInteger, float(cost))
        for name, lower, upper, kind, cost in zip(
            lp.col_names_, lp.col_lower_, lp.col_upper_, integrality, lp.col_cost_
        )
    ]
    entries: list[list[tuple[int, float]]] = [[] for _ in range(lp.num_row_)]
    matrix = lp.a_matrix_
    for column in range(lp.num_col_):
        for k in range(matrix.start_[column], matrix.start_[column + 1]):
            entries[matrix.index_[k]].append((column, float(matrix.value_[k])))
    rows = []
    for name, lower, upper, row in zip(lp.row_names_, lp.row_lower_, lp.row_upper_, entries):
        sides = [("EQUAL", lower)] if lower == upper else [
            ("GREATER_EQUAL", lower), ("LESS_EQUAL", upper)
        ]  # fmt: skip
        rows += [(name, sense, float(rhs), row) for sense, rhs in sides if math.isfinite(rhs)]
    sense = "MAXIMIZE" if lp.sense_ == highspy.ObjSense.kMaximize else "MINIMIZE"
    return View(columns, rows, sense, float(lp.offset_))


def our_view(model: Model) -> View:
    columns = [
        (v.name, v.lower, v.upper, v.kind != "CONTINUOUS", v.objective) for v in model.variables
    ]
    rows = [(r.name, r.sense, r.rhs, r.coefficients) for r in model.rows]
    return View(columns, rows, model.sense, model.objective_constant)


def write(tmp_path: Path, text: str) -> Path:
    path = tmp_path / "t.mps"
    path.write_text(text)
    return path


def test_the_public_models_are_in_the_repository():
    # An empty glob would skip the table below without a word.
    assert len(PUBLIC_MODELS) == 15


@pytest.mark.parametrize("path", PUBLIC_MODELS, ids=[path.stem for path in PUBLIC_MODELS])
def test_public_models_read_as_highs_reads_them(path):
    # Columns in order with names, bounds, integrality and costs; rows in
    # order with names, sides and coefficients; the objective's sense and constant.
    assert our_view(read_mps(path)) == highs_view(path)
    # Read as fixed format, a file reads the same or not at all.
    try:
        as_fixed = read_mps(path, format="fixed")
    except MpsError:
        return
    assert as_dict(as_fixed) == as_dict(read_mps(path))
