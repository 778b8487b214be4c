"""Writes the fuzz targets' seed corpus from readable model descriptions.

Run from the repository root: python tests/fuzz/make_seeds.py. The encoding
mirrors the decoder in fuzz_model.h: every value is a FuzzedDataProvider
integral, which reads its bytes from the end of the input, most significant
byte first.
"""

import pathlib
import struct

CORPUS = pathlib.Path(__file__).parent / "corpus"
INT32_MAX = 2**31 - 1


class Seed:
    def __init__(self, objective=0, node_limit=200, time_limit=0, verbose=False, lp_verbose=False):
        self.stream = bytearray()
        self.variables = 0
        self.constraints = 0
        self.integral(objective, 0, 2)
        self.integral(node_limit, -1, 200)
        self.integral(time_limit, 0, 6)  # index into {3600, 0, -1, NaN, inf, -inf, 1e-4}
        self.integral(int(verbose), 0, 255)
        self.integral(int(lp_verbose), 0, 255)

    def integral(self, value, low, high):
        span = high - low
        count = 0
        while count < 8 and span >> (8 * count) > 0:
            count += 1
        offset = value - low
        assert 0 <= offset <= span
        self.stream += offset.to_bytes(count, "big") if count else b""

    def number(self, value):
        """A double as case 9 of consume_double: any bit pattern."""
        self.integral(0, 0, 255)  # sign byte, unused by this case
        self.integral(9, 0, 15)
        self.integral(struct.unpack("<Q", struct.pack("<d", value))[0], 0, 2**64 - 1)

    def index(self, value, count):
        specials = {-1: 0, count: 1, count + 1: 2, INT32_MAX: 3, -(2**31): 4}
        if 0 <= value < count:
            self.integral(5, 0, 9)
            self.integral(value, 0, count - 1)
        else:
            self.integral(specials[value], 0, 9)

    def variable(self, vtype=0, bounds=None, objective=None):
        self.integral(0, 0, 5)
        self.integral(vtype, 0, 3)
        index = self.variables
        self.variables += 1
        if bounds is not None:
            self.bounds(index, *bounds)
        if objective is not None:
            self.objective(index, objective)
        return index

    def objective(self, var, coeff):
        self.integral(1, 0, 5)
        self.index(var, self.variables)
        self.number(coeff)

    def constraint(self, ctype, rhs, coefficients=()):
        self.integral(2, 0, 5)
        self.integral(ctype, 0, 3)
        self.number(rhs)
        row = self.constraints
        self.constraints += 1
        for var, coeff in coefficients:
            self.coefficient(row, var, coeff)
        return row

    def coefficient(self, row, var, coeff):
        self.integral(3, 0, 5)
        self.index(row, self.constraints)
        self.index(var, self.variables)
        self.number(coeff)

    def bounds(self, var, lower, upper):
        self.integral(4, 0, 5)
        self.index(var, self.variables)
        self.number(lower)
        self.number(upper)

    def data(self):
        return bytes(reversed(self.stream))


MAXIMIZE, MINIMIZE = 0, 1
CONTINUOUS, INTEGER, BINARY = 0, 1, 2
LE, GE, EQ = 0, 1, 2
INF = float("inf")


def seeds():
    s = Seed(MAXIMIZE)  # the README's workshop
    x = s.variable(INTEGER, (0.0, INF), 5.0)
    y = s.variable(INTEGER, (0.0, INF), 4.0)
    s.constraint(LE, 24.0, [(x, 6.0), (y, 4.0)])
    s.constraint(LE, 6.0, [(x, 1.0), (y, 2.0)])
    yield "workshop", s

    s = Seed(MAXIMIZE, verbose=True, lp_verbose=True)  # a knapsack of binaries
    items = [s.variable(BINARY, (0.0, 1.0), value) for value in (10.0, 13.0, 7.0, 8.0)]
    s.constraint(LE, 10.5, list(zip(items, (4.0, 6.0, 3.0, 5.0))))
    yield "knapsack_verbose", s

    s = Seed(MINIMIZE)  # binaries left unbounded by the caller
    a = s.variable(BINARY, None, -1.0)
    b = s.variable(BINARY, None, -2.0)
    s.constraint(GE, 0.5, [(a, 1.0), (b, 1.0)])
    yield "binary_default_bounds", s

    s = Seed(MAXIMIZE)  # inf * 0 in a row
    x = s.variable(CONTINUOUS)
    s.constraint(LE, -2.0, [(x, INF)])
    yield "infinite_coefficient_times_zero", s

    s = Seed(MAXIMIZE)  # a row sum that overflows
    xs = [s.variable(CONTINUOUS, (v, v)) for v in (1e308, 1e308, -1e308)]
    s.constraint(GE, 1.5e308, [(v, 1.0) for v in xs])
    yield "overflowing_row", s

    s = Seed(MINIMIZE, node_limit=200)  # no integral point: runs to the node limit
    x = s.variable(INTEGER)
    y = s.variable(INTEGER)
    s.constraint(EQ, 1.0, [(x, 2.0), (y, 2.0)])
    yield "node_limit", s

    s = Seed(MAXIMIZE, time_limit=1)  # stopped by the time limit before the root
    s.variable(INTEGER, (0.0, 5.5), 1.0)
    yield "time_limit_zero", s

    s = Seed(MAXIMIZE)  # bad indices, inverted bounds, keys beyond the list
    x = s.variable(INTEGER, (5.0, 1.0), 1.0)
    s.bounds(-1, 0.0, 1.0)
    s.bounds(1, 0.0, 1.0)
    row = s.constraint(LE, 3.0, [(x, 1.0), (2, 2.0), (-1, 1.0), (INT32_MAX, 1.0)])
    s.coefficient(row + 1, x, 1.0)
    s.objective(-(2**31), 3.0)
    yield "bad_indices", s

    s = Seed(2, verbose=True, lp_verbose=True)  # types outside the named ones, NaN traced
    x = s.variable(3, (float("nan"), 4.0), float("nan"))
    y = s.variable(INTEGER, (-1e300, 1e300), 5e-324)
    s.constraint(3, 1.0, [(x, 1.0)])
    s.constraint(EQ, float("nan"), [(y, 1e308), (x, -INF)])
    yield "unnamed_types_and_nan", s

    yield "empty", Seed(MAXIMIZE)


if __name__ == "__main__":
    CORPUS.mkdir(exist_ok=True)
    for name, seed in seeds():
        (CORPUS / name).write_bytes(seed.data())
