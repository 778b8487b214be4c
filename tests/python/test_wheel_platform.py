"""The release wheel loads wherever its tag says: any x86-64 Linux whose glibc
is as new as the tag's, whatever C++ runtime the system has or lacks.

Beyond what auditwheel checks, the module in the wheel needs only glibc's own
libraries, no glibc symbol newer than the tag, no C++ or GCC runtime symbol,
no instruction beyond the x86-64 baseline, and exports only its initialiser
(each of its two modules: the search's and the exact LP's);
an older glibc's own loader (Debian 11's, glibc 2.31, fetched by
scripts/old-glibc.sh) resolves everything in it but the Python API. Each
check also runs over a module that must fail it (the development build, or a
small library built with newer instructions), so that none passes by seeing
nothing.
"""

import re
import subprocess
import zipfile
from pathlib import Path

import brevantis
import pytest

pytestmark = pytest.mark.packaging

ROOT = Path(__file__).resolve().parents[2]
GLIBC_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "ld-linux-x86-64.so.2"}
DEVELOPMENT_MODULE = Path(brevantis.__file__)

# Instructions past the x86-64 baseline (SSE2) that are not VEX or EVEX
# encoded: SSE3, SSSE3, SSE4.1, SSE4.2 and the extensions named after them.
# tzcnt is not among them: its encoding is `rep bsf`, which a CPU without
# BMI1 runs as bsf, and compilers emit it for tuning only where the operand
# is not zero, the one case where the two differ. lzcnt (`rep bsr`) has no
# such reading: it is listed.
NOT_BASELINE = set("""
    addsubpd addsubps haddpd haddps hsubpd hsubps lddqu movddup movshdup movsldup monitor mwait
    fisttp fisttps fisttpl fisttpll
    pabsb pabsw pabsd palignr phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw pmulhrsw
    pshufb psignb psignw psignd
    blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw packusdw
    pblendvb pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb pmaxsd
    pmaxud pmaxuw pminsb pminsd pminud pminuw pmuldq pmulld ptest roundpd roundps roundsd roundss
    pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq
    popcnt lzcnt movbe adcx adox rdrand rdseed cmpxchg16b lahf sahf prefetchw xgetbv
    pclmulqdq aesenc aesenclast aesdec aesdeclast aesimc aeskeygenassist
    andn bextr blsi blsmsk blsr bzhi mulx pdep pext rorx sarx shlx shrx
""".split())
NOT_BASELINE_PREFIXES = ("crc32", "pmovsx", "pmovzx", "sha1", "sha256", "xsave", "xrstor")
LEGACY_PREFIXES = {0xF0, 0xF2, 0xF3, 0x2E, 0x36, 0x3E, 0x26, 0x64, 0x65, 0x66, 0x67}
# In 64-bit mode these opcodes start a VEX (c4, c5) or EVEX (62) instruction.
VEX_OR_EVEX = {0xC4, 0xC5, 0x62}
# What objdump writes before a mnemonic.
PREFIX_WORDS = {"lock", "rep", "repz", "repnz", "cs", "ds", "data16", "notrack", "bnd"}
WIDE_REGISTER = re.compile(r"%[yz]mm\d|%k[0-7]\b")


def output(*args) -> str:
    run = subprocess.run(args, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout


def needed_libraries(path: Path) -> set[str]:
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", output("readelf", "-d", path)))


def required_versions(path: Path) -> set[str]:
    """Every symbol version the module asks of another library: the version
    needs and each undefined symbol's version."""
    needs = re.findall(r"Name: (\S+)\s+Flags", output("readelf", "-V", "-W", path))
    symbols = re.findall(r"\sUND \S+@(\S+)", output("readelf", "--dyn-syms", "-W", path))
    return set(needs) | {version.split(" ")[0] for version in symbols}


def newer_than(versions: set[str], floor: tuple[int, int]) -> set[str]:
    """The versions that are not GLIBC_x.y with x.y at most `floor`."""
    too_new = set()
    for version in versions:
        glibc = re.fullmatch(r"GLIBC_(\d+)\.(\d+)(?:\.\d+)?", version)
        if not glibc or (int(glibc[1]), int(glibc[2])) > floor:
            too_new.add(version)
    return too_new


def exported_symbols(path: Path) -> set[str]:
    symbols = set()
    for line in output("readelf", "--dyn-syms", "-W", path).splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        numbered = len(fields) >= 8 and fields[0].rstrip(":").isdigit()
        if numbered and fields[6] != "UND" and fields[4] != "LOCAL":
            symbols.add(fields[7].split("@")[0])
    return symbols


def beyond_baseline(path: Path) -> set[str]:
    """The mnemonics of instructions that an x86-64 CPU without SSE3 and
    later extensions cannot run: VEX and EVEX encodings, the 256- and 512-bit
    and mask registers, and the listed non-VEX ones."""
    found = set()
    for line in output("objdump", "-d", "--insn-width=16", path).splitlines():
        parts = line.split("\t")
        if len(parts) < 3 or not parts[2].strip():
            continue
        code = [int(byte, 16) for byte in parts[1].split()]
        while code and (code[0] in LEGACY_PREFIXES or 0x40 <= code[0] <= 0x4F):
            code.pop(0)
        words = [w for w in parts[2].split() if w not in PREFIX_WORDS and not w.startswith("{")]
        mnemonic = words[0] if words else ""
        if (
            (code and code[0] in VEX_OR_EVEX)
            or WIDE_REGISTER.search(parts[2])
            or mnemonic in NOT_BASELINE
            or mnemonic.startswith(NOT_BASELINE_PREFIXES)
        ):
            found.add(mnemonic)
    return found


def old_loader_report(path: Path) -> str:
    """What Debian 11's loader says when it loads the module and binds every
    symbol now, as `ldd -r` does."""
    lib = Path(output(ROOT / "scripts" / "old-glibc.sh").strip())
    run = subprocess.run(
        [lib / "ld-linux-x86-64.so.2", path],
        capture_output=True,
        text=True,
        env={"LD_TRACE_LOADED_OBJECTS": "1", "LD_BIND_NOW": "1", "LD_WARN": "1",
             "LD_LIBRARY_PATH": str(lib)},
    )
    return run.stdout + run.stderr


def unresolved_outside_python(report: str) -> list[str]:
    """The loader's complaints other than undefined Python API names, which the
    interpreter supplies."""
    complaints = []
    for line in report.splitlines():
        undefined = re.match(r"undefined symbol: (\S+)", line)
        if undefined:
            if not re.match(r"_?Py", undefined[1]):
                complaints.append(line)
        elif "not found" in line or "error" in line:
            complaints.append(line)
    return complaints


# Each compiled module of the wheel, by the start of its path there: the
# search's, and the exact LP's inside the companion package.
MODULES = ["brevantis.", "brevantis_tools/_lp."]


@pytest.fixture(scope="module", params=MODULES, ids=["brevantis", "_lp"])
def module(wheel, tmp_path_factory, request) -> Path:
    folder = tmp_path_factory.mktemp("wheel")
    with zipfile.ZipFile(wheel) as archive:
        (name,) = [n for n in archive.namelist() if n.startswith(request.param) and n.endswith(".so")]
        archive.extract(name, folder)
    return folder / name


@pytest.fixture(scope="module")
def glibc_floor(wheel) -> tuple[int, int]:
    """The glibc version the wheel's tag promises to need at most."""
    tag = re.search(r"-manylinux_(\d+)_(\d+)_x86_64\.whl$", wheel.name)
    assert tag, wheel.name
    return int(tag[1]), int(tag[2])


@pytest.fixture(scope="module")
def other_library(tmp_path_factory) -> Path:
    """A shared library that exports its functions and uses SSE4.2, POPCNT,
    LZCNT, BMI2, FMA, AVX2 and AVX-512."""
    folder = tmp_path_factory.mktemp("isa")
    source = folder / "newer.c"
    source.write_text(
        "#include <immintrin.h>\n"
        "unsigned bits(unsigned long long x, unsigned y) {\n"
        "  return __builtin_popcountll(x) + __builtin_clz(y) + _pdep_u32(y, 7) + _mm_crc32_u32(y, 1);\n"
        "}\n"
        "double fused(double a, double b, double c) { return __builtin_fma(a, b, c); }\n"
        "__m256d wide(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }\n"
        "__m512d wider(__m512d a, __m512d b) { return _mm512_add_pd(a, b); }\n"
    )
    built = folder / "newer.so"
    output("gcc", "-O2", "-march=x86-64-v4", "-shared", "-fPIC", source, "-o", built)
    return built


def test_module_needs_only_glibc_libraries(module):
    assert needed_libraries(module) <= GLIBC_LIBRARIES
    # The development build needs the C++ runtimes, which the check sees.
    assert {"libstdc++.so.6", "libgcc_s.so.1"} <= needed_libraries(DEVELOPMENT_MODULE)


def test_module_needs_no_glibc_newer_than_its_tag_and_no_cxx_runtime(module, glibc_floor):
    assert glibc_floor <= (2, 28)
    versions = required_versions(module)
    assert any(v.startswith("GLIBC_") for v in versions)
    assert newer_than(versions, glibc_floor) == set()

    development = newer_than(required_versions(DEVELOPMENT_MODULE), glibc_floor)
    assert {"GLIBC_2.32", "GLIBCXX_3.4.29", "CXXABI_1.3.13"} <= development


def test_module_exports_only_its_initialiser(module, other_library):
    assert exported_symbols(module) == {"PyInit_" + module.name.split(".")[0]}
    assert exported_symbols(other_library) == {"bits", "fused", "wide", "wider"}


def test_module_runs_on_the_x86_64_baseline(module, other_library):
    assert beyond_baseline(module) == set()
    newer = beyond_baseline(other_library)
    assert {"popcnt", "lzcnt", "pdep", "crc32", "vaddpd"} <= newer
    assert any(m.startswith("vfmadd") for m in newer)


def test_an_older_glibcs_loader_resolves_all_but_the_python_api(module):
    lib = Path(output(ROOT / "scripts" / "old-glibc.sh").strip())
    report = old_loader_report(module)
    assert unresolved_outside_python(report) == [], report
    # Python's names are what is left, and glibc came from Debian 11.
    assert "undefined symbol: Py" in report
    loaded = dict(re.findall(r"^\s*(\S+) => (\S+)", report, re.MULTILINE))
    assert {name: Path(where).parent.resolve() for name, where in loaded.items()} == {
        name: lib.resolve() for name in loaded
    }
    assert loaded.keys() >= {"libc.so.6", "libm.so.6"}

    development = unresolved_outside_python(old_loader_report(DEVELOPMENT_MODULE))
    assert any("GLIBC_2.32' not found" in line for line in development)
