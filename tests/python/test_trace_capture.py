"""brevantis_tools.trace.captured_stdout, the capture the docs teach: it takes
what the block writes to fd 1, from Python and from C, keeps what was
written before and after it out, and leaks no descriptor, even when the
block raises."""

CHECK = """
import ctypes, os
from brevantis_tools.trace import captured_stdout

libc = ctypes.CDLL(None)
descriptors = os.listdir("/proc/self/fd")
stdout_file = os.fstat(1).st_ino
print("before")  # stdout is a pipe: both stay in their buffers
libc.printf(b"before, from C\\n")
try:
    with captured_stdout() as text:
        print("inside")
        libc.printf(b"from C, unflushed\\n")
        raise KeyError("the block fails")
except KeyError:
    pass
assert text.getvalue() == "inside\\nfrom C, unflushed\\n", text.getvalue()
assert os.fstat(1).st_ino == stdout_file
assert os.listdir("/proc/self/fd") == descriptors
print("after")
"""


def test_capture_keeps_what_is_not_its_own_and_leaks_nothing(run_python):
    run = run_python(CHECK)
    assert (run.returncode, run.stderr) == (0, b"")
    assert run.stdout == b"before\nbefore, from C\nafter\n"
