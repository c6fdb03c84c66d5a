#!/usr/bin/env python3
"""Mutation testing of diagfilter's test suite.

Applies standard mutation operators at every site of the files it is given
(all of src/ by default), one mutant at a time: a relational operator
flipped, 1 added to or taken from an integer, a "+ 1" or "- 1" dropped, "++"
and "--" swapped, a condition of "&&" or "||" dropped, a statement deleted,
a returned value changed. For each mutant it rebuilds a copy of the tree
and runs the suite (ctest, the 4 GiB test left out, with a time limit); a
mutant that no test fails survives. Only the tests of the programs the
mutant changed are run: a mutant whose programs are the unmutated tree's,
less their debugging sections, survives as the same code, which needs no
record. Mutants run in several copies of the tree at once.

    tests/mutation/mutate.py                      every mutant of src/
    tests/mutation/mutate.py --sample 50 --seed 7 a sample, for a quick run
    tests/mutation/mutate.py --list src/filter/pump.cpp
                                                  the mutants, without running
    tests/mutation/mutate.py FILES --again LOG --proofs-only
                                                  the proofs of LOG's recorded
                                                  survivors, the suite not run

Survivors that are equivalent (they change speed alone, or what they
change cannot happen) are recorded in tests/mutation/equivalent.txt, each
with why (the file says how). Every survivor is tried again under the
sanitizers, and every recorded one is proved: run against the unmutated
program on many inputs (differential.py), and, for "speed only", through
the cost guard (bench/cost_guard.sh); a mutant of the Windows platform's
code under Wine, of the NEON kernel's under qemu-aarch64, with their
release programs alone. The report lists the other
survivors, which want a test. The report also goes to
build/mutation/report.txt, and the tests that killed each mutant to
build/mutation/killers.txt (a test that kills a mutant it cannot see
fails by chance). Needs what the "test" preset needs.
"""

import argparse
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
EQUIVALENT = os.path.join(HERE, "equivalent.txt")

# Seconds the cost guard may take on a mutant: ten times what it takes on
# the unmutated programs here, past which the mutant's cost is over.
COST_GUARD_TIME_LIMIT = 120

# Generated tables are data, not logic.
SKIPPED = ("src/search/byte_table.h",)

# The preset that builds and tests each file that the "test" preset does
# not compile here; every other file is tried with "test".
PRESET_OF = {"src/platform/windows.cpp": "mingw", "src/platform/process_windows.cpp": "mingw",
             "src/search/kernels/neon.cpp": "aarch64"}
# The preset for code that only some builds compile, by the condition of
# its #if: the NEON kernel's, and what a C library other than glibc takes
# (the #else of __GLIBC__, which the Windows build has).
PRESET_OF_CONDITION = (("DIAGFILTER_KERNEL_NEON", "aarch64", False), ("__GLIBC__", "mingw", True))
# Code that the "test" preset compiles, but in one shape of many: the
# scans of every kernel, which NEON's lanes of 4 bits take through paths of
# their own; the command line, whose calls do more on Windows. A survivor
# there is tried again with these presets.
ALSO_WITH = {"src/search/kernels/scan.h": ("aarch64",), "src/entry/command_line.cpp": ("mingw",)}

# Where a mutant of code that another platform builds is proved: by the
# preset that builds its release program, the program, and what runs it here.
FOREIGN = {"mingw": ("mingw-release", "diagfilter.exe", "/usr/lib/wine/wine64"),
           "aarch64": ("static-aarch64", "diagfilter", "qemu-aarch64")}

# The strip of each cross build, by its preset's name: the host's cannot
# read their programs.
STRIP_OF = {"mingw": "x86_64-w64-mingw32-strip", "aarch64": "aarch64-linux-gnu-strip", "s390x": "s390x-linux-gnu-strip"}


def preset_of(mutant, text):
    """The preset that compiles the mutant's line: by its file, or by the
    #if block that holds it, else "test"."""
    if mutant.file in PRESET_OF:
        return PRESET_OF[mutant.file]
    stack = []  # the condition of each open #if, and whether its #else is reached
    for number, line in enumerate(text[:mutant.start].split("\n"), 1):
        directive = line.strip()
        if directive.startswith("#if"):
            stack.append([directive, False])
        elif directive.startswith("#else") and stack:
            stack[-1][1] = True
        elif directive.startswith("#endif") and stack:
            stack.pop()
    for condition, in_else in stack:
        for name, preset, of_else in PRESET_OF_CONDITION:
            if name in condition and in_else == of_else:
                return preset
    return "test"


@dataclass
class Mutant:
    file: str       # relative to the top of the tree
    start: int      # the span of the file's text that is replaced
    end: int
    replacement: str
    operator: str
    line: int       # where the span begins, from 1

    def original_text(self, text):
        return squeeze(text[self.start:self.end])

    def mutated_lines(self, text):
        """The lines the mutant touches, before and after, squeezed."""
        first = text.rfind("\n", 0, self.start) + 1
        last = text.find("\n", self.end)
        last = len(text) if last < 0 else last
        before = text[first:last]
        after = text[first:self.start] + self.replacement + text[self.end:last]
        return squeeze(before), squeeze(after)


def squeeze(text):
    return " ".join(text.split())


def masked(text):
    """The text with comments, string and character literals, and
    preprocessor lines blanked out, of the same length: sites are found in
    it, and mutants applied to the text itself."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and text[i:].lstrip(" \t").startswith("#"):
            end = i
            while True:  # a directive, with its continuation lines
                nl = text.find("\n", end)
                nl = n if nl < 0 else nl
                if nl > 0 and text[nl - 1] == "\\":
                    end = nl + 1
                    continue
                break
            blank(i, nl)
            i = nl
            continue
        at_line_start = c == "\n" or (at_line_start and c in " \t")
        if text.startswith("//", i):
            nl = text.find("\n", i)
            nl = n if nl < 0 else nl
            blank(i, nl)
            i = nl
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            blank(i, j + 1)
            i = j + 1
        else:
            i += 1
    return "".join(out)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


RELATIONAL = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
RETURN_LITERALS = {"0": "1", "1": "0", "true": "false", "false": "true", "-1": "0"}
# A statement that may be deleted alone: a call, an assignment to one
# lvalue, an increment, a break or a continue, on one line.
DELETABLE = re.compile(
    r"^\s*(?:"
    r"[\w.:\[\]>*-]+\s*(?:=|\+=|-=|\|=|&=|\^=|<<=|>>=)\s.*;"
    r"|(?:\+\+|--)[\w.\[\]>-]+;"
    r"|[\w.\[\]>-]+(?:\+\+|--);"
    r"|[\w:.>-]+\(.*\);"
    r"|break;|continue;"
    r")\s*$"
)
DECLARATION_START = re.compile(r"^\s*(?:const|constexpr|static|auto|using|return|typedef)\b")


def logical_operands(code, at, op):
    """The spans of the operands of the "&&" or "||" at `at`: where the left
    one begins and the right one ends, each scanned at the operator's depth
    of parentheses until a delimiter, or an operator that binds less."""
    stops = ("&&", "||") if op == "&&" else ("||",)

    def boundary(i, step):
        opening, closing = ("([{", ")]}") if step > 0 else (")]}", "([{")
        depth = 0
        while 0 <= i < len(code):
            c = code[i]
            if c in opening:
                depth += 1
            elif c in closing:
                if depth == 0:
                    return i
                depth -= 1
            elif depth == 0:
                pair = code[i:i + 2] if step > 0 else code[i - 1:i + 1]
                if pair in stops or c in ";,?":
                    return i
                if c == ":" and pair != "::" and code[i - 1:i + 1] != "::" and code[i:i + 2] != "::":
                    return i
                if c == "=" and code[i - 1] not in "=!<>" and code[i + 1:i + 2] != "=":
                    return i
                if step < 0 and code[i - 5:i + 1] == "return" and not code[i - 6:i - 5].isalnum():
                    return i
            i += step
        return i

    left_start = boundary(at - 1, -1) + 1
    while left_start < at and code[left_start].isspace():
        left_start += 1
    right_end = boundary(at + 2, 1)
    while right_end > at and code[right_end - 1].isspace():
        right_end -= 1
    return left_start, right_end


def find_mutants(path, text):
    code = masked(text)
    mutants = []

    def add(start, end, replacement, operator):
        mutants.append(Mutant(path, start, end, replacement, operator, line_of(text, start)))

    lines_with_static_assert = {line_of(text, m.start()) for m in re.finditer(r"static_assert", code)}

    # Relational operators, spaced as the code's style spaces binary ones.
    for m in re.finditer(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)", code):
        add(m.start(), m.end(), RELATIONAL[m.group(1)], "relational " + m.group(1) + " to " + RELATIONAL[m.group(1)])

    # Integers one more and one less, and "+ 1" and "- 1" dropped.
    for m in re.finditer(r"(?<![\w.])(\d+)(?![\w.])", code):
        value = int(m.group(1))
        add(m.start(), m.end(), str(value + 1), "integer %d to %d" % (value, value + 1))
        if value > 0:
            add(m.start(), m.end(), str(value - 1), "integer %d to %d" % (value, value - 1))
    for m in re.finditer(r" ([+-]) 1(?![\w.])", code):
        add(m.start(), m.end(), "", "'%s 1' dropped" % m.group(1))
    for m in re.finditer(r"\+\+|--", code):
        add(m.start(), m.end(), "--" if m.group(0) == "++" else "++", "%s to %s" % (m.group(0), "--" if m.group(0) == "++" else "++"))

    # A condition of "&&" or "||" dropped: the left one, or the right one.
    for m in re.finditer(r"&&|\|\|", code):
        op = m.group(0)
        left_start, right_end = logical_operands(code, m.start(), op)
        right_start = m.end()
        while right_start < len(code) and code[right_start].isspace():
            right_start += 1
        left_end = m.start()
        while left_end > left_start and code[left_end - 1].isspace():
            left_end -= 1
        if left_start < left_end and right_start < right_end:
            add(left_start, right_start, "", "left condition of %s dropped" % op)
            add(left_end, right_end, "", "right condition of %s dropped" % op)

    # Statements deleted, and returned values changed.
    offset = 0
    for line in code.split("\n"):
        number = line_of(text, offset)
        if number not in lines_with_static_assert:
            if DELETABLE.match(line) and not DECLARATION_START.match(line):
                # An empty statement in its place, so that an if above it
                # does not take the next one.
                indent = len(line) - len(line.lstrip())
                add(offset + indent, offset + len(line.rstrip()), ";", "statement deleted")
            r = re.match(r"^(\s*return )(.+);\s*$", line)
            if r:
                value = r.group(2).strip()
                start = offset + len(r.group(1))
                end = start + len(r.group(2))
                if value in RETURN_LITERALS:
                    add(start, end, RETURN_LITERALS[value], "returned %s to %s" % (value, RETURN_LITERALS[value]))
                else:
                    add(start, end, "!(" + text[start:end] + ")", "returned value negated")
        offset += len(line) + 1

    mutants = [m for m in mutants if line_of(text, m.start) not in lines_with_static_assert]
    # One mutant for each distinct text it makes.
    seen, unique = set(), []
    for m in sorted(mutants, key=lambda m: (m.start, m.end, m.replacement)):
        made = (m.start, m.end, m.replacement)
        if made not in seen:
            seen.add(made)
            unique.append(m)
    return unique


def load_equivalent():
    """The recorded equivalent mutants: (file, lines before, lines after)
    -> why. A record is four lines: the file, "- " before, "+ " after and
    "= " why."""
    recorded = {}
    if not os.path.exists(EQUIVALENT):
        return recorded
    with open(EQUIVALENT) as f:
        lines = [line.rstrip("\n") for line in f if line.strip() and not line.lstrip().startswith("#")]
    for i in range(0, len(lines), 4):
        record = lines[i:i + 4]
        if len(record) != 4 or [line[:2] for line in record[1:]] != ["- ", "+ ", "= "]:
            sys.exit("%s: a record is a file, then lines of \"- \", \"+ \" and \"= \": %s" % (EQUIVALENT, record))
        recorded[(record[0], squeeze(record[1][2:]), squeeze(record[2][2:]))] = record[3][2:]
    return recorded


def function_spans(text):
    """Where each function of the file is defined: name -> (start, end) of
    its body, found by its definition at the start of a line and the braces
    that match."""
    code = masked(text)
    spans = {}
    for m in re.finditer(r"^[A-Za-z_][^;{}()]*?\b(\w+)\([^;{}]*\)[^;{}]*\{", code, re.M):
        depth, i = 0, m.end() - 1
        while i < len(code):
            if code[i] == "{":
                depth += 1
            elif code[i] == "}":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        spans.setdefault(m.group(1), (m.end() - 1, i + 1))
    return spans


def why_equivalent(recorded, mutant, text, before, after):
    """The recorded reason for a survivor: of its own; of every mutant of
    that line (AFTER written as *); or of every mutant in a function (BEFORE
    written as "in NAME()", AFTER as *)."""
    why = recorded.get((mutant.file, before, after)) or recorded.get((mutant.file, before, "*"))
    if why:
        return why
    for (file, where, after_text), reason in recorded.items():
        # "in NAME()" with "*": every mutant of the function; "in NAME():
        # LINES": the mutant of those lines there, where the same lines
        # stand elsewhere too.
        named = re.match(r"^in (\w+)\(\)(?:: (.+))?$", where)
        if file != mutant.file or not named:
            continue
        if named.group(2) is None and after_text != "*":
            continue
        if named.group(2) is not None and (named.group(2) != before or after_text not in (after, "*")):
            continue
        span = function_spans(text).get(named.group(1))
        if span and span[0] <= mutant.start and mutant.end <= span[1]:
            return reason
    return None


def tracked_files():
    listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=TOP, check=True,
                            capture_output=True, text=True).stdout.split("\n")
    return [f for f in listed if f and os.path.isfile(os.path.join(TOP, f))]


class Copy:
    """A copy of the tree, with a build of each preset it has been asked
    for, warnings not errors (a mutant that only warns is still a
    mutant)."""

    def __init__(self, root, index, build_jobs, timeout):
        self.root = os.path.join(root, "copy%d" % index)
        self.build_jobs = build_jobs
        self.timeout = timeout
        self.prepared = {}
        self.programs = {}  # of each preset's unmutated build
        self.compiled = {}  # the sources each preset builds
        self.killer = None  # the tests that failed on the last mutant
        for f in tracked_files():
            target = os.path.join(self.root, f)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(TOP, f), target)
        # Wine, for the Windows build's tests, in a prefix of the copy's own;
        # the differential run on the copy's share of the CPUs.
        self.environment = dict(os.environ, WINEPREFIX=os.path.join(self.root, "wine"), WINEDEBUG="-all",
                                DIFFERENTIAL_JOBS=str(build_jobs))

    def build_of(self, preset):
        return os.path.join(self.root, "build", preset)

    def run(self, command, timeout=None, output=subprocess.DEVNULL):
        # Nothing is read back from a command but into `output`, and nothing
        # may hold this one up: Wine's server, for one, outlives the command
        # that started it.
        try:
            return subprocess.run(command, cwd=self.root, env=self.environment, stdin=subprocess.DEVNULL,
                                  stdout=output, stderr=output, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            return "timeout"

    def build(self, preset, targets=()):
        """Builds `targets` of the preset, or all of it: True where it built."""
        return self.run(["cmake", "--build", self.build_of(preset), "-j", str(self.build_jobs)]
                        + (["--target"] + list(targets) if targets else [])) == 0

    def configure_and_build(self, preset, targets=(), settings=()):
        """Configures the preset, warnings not errors, a mutant's warning
        being no failure of its tests, and builds it."""
        return (self.run(["cmake", "--preset", preset, "-DCMAKE_COMPILE_WARNING_AS_ERROR=OFF"] + list(settings)) == 0
                and self.build(preset, targets))

    def ctest(self, preset, timeout):
        return ["ctest", "--test-dir", self.build_of(preset), "-j", str(self.build_jobs), "-LE", "scale",
                "--timeout", str(timeout), "--stop-on-failure"]

    def prepare(self, preset):
        """Builds the preset and runs its suite on the unmutated tree, once:
        False where that fails, for a suite that fails unmutated proves
        nothing of a mutant."""
        if preset in self.prepared:
            return self.prepared[preset]
        if preset == "mingw":
            self.wine()
        # A test's own time limit is the one that counts, not ctest's
        # --timeout; the host's suite gets the script's, the emulated and
        # the sanitized ones the build's own.
        limit = ["-DDIAGFILTER_TEST_TIMEOUT=%d" % self.timeout] if preset == "test" else []
        ready = self.configure_and_build(preset, settings=limit)
        # A suite under an emulator may fail once for the load of the
        # machine; twice, it fails.
        ready = ready and any(self.run(self.ctest(preset, 600)) == 0 for _ in range(2))
        if not ready:
            print("the unmutated tree fails its %s build or tests in %s: its mutants are not run there"
                  % (preset, self.root), flush=True)
        else:
            self.programs[preset] = self.programs_of(preset)
            self.compiled[preset] = self.compiled_of(preset)
        self.prepared[preset] = ready
        return ready

    def compiled_of(self, preset):
        """The sources the preset's build compiles, relative to the tree."""
        with open(os.path.join(self.build_of(preset), "compile_commands.json")) as f:
            return {os.path.relpath(os.path.realpath(entry["file"]), os.path.realpath(self.root))
                    for entry in json.load(f)}

    def programs_of(self, preset):
        """Each program of the build, by a digest of what it runs: its
        sections less the debugging ones, which a mutant may change (a
        constant's value, kept for the debugger) where the code stays the
        same."""
        build = self.build_of(preset)
        strip = next((tool for prefix, tool in STRIP_OF.items() if preset.startswith(prefix)), "strip")
        stripped = os.path.join(self.root, "stripped-program")
        digests = {}
        for directory, names, files in os.walk(build):
            names[:] = [n for n in names if n not in ("CMakeFiles", "Testing")]
            for name in files:
                path = os.path.join(directory, name)
                if not (name.endswith(".exe") or (os.access(path, os.X_OK) and "." not in name)):
                    continue
                # A strip that fails removes its output: the whole program is
                # read instead.
                done = subprocess.run([strip, "--strip-debug", "-o", stripped, path],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
                with open(stripped if done else path, "rb") as f:
                    digests[os.path.relpath(path, build)] = hashlib.sha256(f.read()).hexdigest()
                if os.path.exists(stripped):
                    os.unlink(stripped)
        return digests

    def tests_to_run(self, preset, in_process=False):
        """The ctest arguments that pick the tests a mutant's build can
        change, or None where every program is as the unmutated tree's. The
        search's tests run in-process, each of its variants from one
        program of its own (unit_tests_sse2 holds the "unit_sse2." tests);
        every other test may run any other program. With `in_process`, only
        the in-process tests, where they changed."""
        now = self.programs_of(preset)
        changed = {p for p in set(now) | set(self.programs[preset]) if now.get(p) != self.programs[preset].get(p)}
        if not changed:
            return None
        units = {}
        for path in set(now) | set(self.programs[preset]):
            name = os.path.basename(path)
            name = name[:-4] if name.endswith(".exe") else name
            if name.startswith("unit_tests"):
                units[path] = "unit" + name[len("unit_tests"):]
        unchanged_units = sorted(units[p] for p in units if p not in changed)
        if changed - set(units) and not (in_process and changed & set(units)):
            return ["-E", "^(%s)\\." % "|".join(unchanged_units)] if unchanged_units else []
        return ["-R", "^(%s)\\." % "|".join(sorted(units[p] for p in changed if p in units))]

    def try_mutant(self, mutant, text, timeout, preset=None, in_process=False, only=None):
        preset = preset or preset_of(mutant, text)
        if not self.prepare(preset):
            return "not run"
        # A source the build does not compile would pass as the same code.
        if mutant.file.endswith(".cpp") and mutant.file not in self.compiled[preset]:
            print("%s is not compiled by the %s build: its mutants are not run (add it to PRESET_OF)"
                  % (mutant.file, preset), flush=True)
            return "not run"
        path = os.path.join(self.root, mutant.file)
        with open(path, "w") as f:
            f.write(text[:mutant.start] + mutant.replacement + text[mutant.end:])
        try:
            if not self.build(preset):
                return "invalid"
            # Programs the same as the unmutated tree's do what they did:
            # their tests, which passed, are not run again.
            selected = self.tests_to_run(preset, in_process)
            if selected is None:
                return "same code"
            failed_log = os.path.join(self.build_of(preset), "Testing", "Temporary", "LastTestsFailed.log")
            if os.path.exists(failed_log):
                os.remove(failed_log)
            if only:
                selected = ["-R", only]
            passed = self.run(self.ctest(preset, timeout) + selected, timeout=10 * timeout) == 0
            # Which test failed, for the record of who kills what: a test
            # that kills a mutant it cannot see is one that fails by chance.
            self.killer = "the suite's time limit"
            if os.path.exists(failed_log):
                with open(failed_log) as f:
                    self.killer = ", ".join(line.strip().split(":", 1)[-1] for line in f if line.strip())
            return "survived" if passed else "killed"
        finally:
            self.stop_leftovers()
            with open(path, "w") as f:
                f.write(text)

    def wine(self):
        """Wine's prefix for the copy, made once."""
        if "wine" not in self.prepared:
            os.makedirs(self.environment["WINEPREFIX"], exist_ok=True)
            self.run(["/usr/lib/wine/wineserver64", "-p"])
            self.prepared["wine"] = self.run(["/usr/lib/wine/wine64", "wineboot", "--init"]) == 0
        return self.prepared["wine"]

    def wrapper(self, path, program, emulator):
        """A script that runs `program` under `emulator`, for the
        differential run, which runs each program by its path alone. The
        program's digest is in it, as the differential run keeps what a
        reference did by the digest of the script."""
        with open(program, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        with open(path, "w") as f:
            f.write("#!/bin/sh\n# %s\nexec %s %s \"$@\"\n" % (digest, shlex.quote(emulator), shlex.quote(program)))
        os.chmod(path, 0o755)
        return path

    def reference(self, platform="host"):
        """The unmutated programs for the differential run, built once for
        each platform: on this host, the release build (with the
        benchmark's stream maker), the portable one for the cost guard,
        and the sanitized one with the tests' stand-in command, and the
        inputs; for Windows, the release diagfilter.exe and the stand-in,
        under Wine; for aarch64, the static release program under qemu."""
        if ("reference", platform) in self.prepared:
            return self.prepared[("reference", platform)]
        self.references = os.path.join(self.root, "reference")
        os.makedirs(self.references, exist_ok=True)
        if platform == "host":
            ready = all(self.configure_and_build(preset, targets) for preset, targets in
                        (("bench", ()), ("release-portable", ()), ("sanitize", ("diagfilter", "command_standin"))))
            if ready:
                for preset in ("bench", "sanitize"):
                    shutil.copy2(os.path.join(self.build_of(preset), "diagfilter"),
                                 os.path.join(self.references, preset))
                ready = self.run([sys.executable, os.path.join(HERE, "differential.py"), "make",
                                  os.path.join(self.references, "inputs"),
                                  os.path.join(self.build_of("bench"), "bench", "make_stream")]) == 0
        else:
            preset, program, emulator = FOREIGN[platform]
            builds = [(preset, ("diagfilter",))]
            if platform == "mingw":
                # The stand-in comes from the tests' build, which the release
                # build has not.
                builds.append(("mingw", ("command_standin",)))
            ready = (self.reference("host") and (platform != "mingw" or self.wine())
                     and all(self.configure_and_build(build, targets) for build, targets in builds))
            if ready:
                kept = os.path.join(self.references, platform + "-" + program)
                shutil.copy2(os.path.join(self.build_of(preset), program), kept)
                self.wrapper(os.path.join(self.references, platform), kept, emulator)
        if not ready:
            print("the unmutated programs for the differential run cannot be built in %s" % self.root, flush=True)
        self.prepared[("reference", platform)] = ready
        return ready

    def differential(self, arguments):
        """Runs the differential run on the copy's inputs: True where every
        pair did the same, else False, with the first difference it printed
        kept in self.difference for the report."""
        said = os.path.join(self.root, "differential.out")
        with open(said, "w") as out:
            done = self.run([sys.executable, os.path.join(HERE, "differential.py"), "run",
                             os.path.join(self.references, "inputs")] + arguments, timeout=1800, output=out)
        with open(said) as f:
            self.difference = f.read().strip() or "the differential run ran out of time"
        return done == 0

    def prove(self, mutant, text, speed_only):
        """A recorded survivor against its record: "differs" where its
        program does something else than the unmutated one, "costs more"
        where a "speed only" one is over the cost guard's budget, else
        "held". A mutant of code that another platform builds is run there,
        under its emulator, in the release build alone: "held, cost not
        measured" for a "speed only" one, as the cost guard's budgets are
        of this host's programs."""
        platform = preset_of(mutant, text)
        platform = "host" if platform == "test" else platform
        if not self.reference(platform):
            return "not run"
        path = os.path.join(self.root, mutant.file)
        with open(path, "w") as f:
            f.write(text[:mutant.start] + mutant.replacement + text[mutant.end:])
        try:
            if platform != "host":
                preset, program, emulator = FOREIGN[platform]
                if not self.build(preset, ("diagfilter",)):
                    return "invalid"
                pairs = [os.path.join(self.references, platform),
                         self.wrapper(os.path.join(self.root, "mutant-" + platform),
                                      os.path.join(self.build_of(preset), program), emulator)]
                standin = (["--standin", os.path.join(self.build_of("mingw"), "tests", "command_standin.exe")]
                           if platform == "mingw" else [])
                if not self.differential(standin + pairs):
                    return "differs"
                return "held, cost not measured" if speed_only else "held"
            presets = ("bench", "sanitize") + (("release-portable",) if speed_only else ())
            if not all(self.build(preset, ("diagfilter",)) for preset in presets):
                return "invalid"
            pairs = []
            for preset in ("bench", "sanitize"):
                pairs += [os.path.join(self.references, preset), os.path.join(self.build_of(preset), "diagfilter")]
            standin = ["--standin", os.path.join(self.build_of("sanitize"), "tests", "command_standin")]
            if not self.differential(standin + pairs):
                return "differs"
            if speed_only and self.run(["bash", os.path.join(self.root, "bench", "cost_guard.sh"),
                                        "--program", "release=" + os.path.join(self.build_of("bench"), "diagfilter"),
                                        "--program", "portable=" + os.path.join(self.build_of("release-portable"),
                                                                                "diagfilter")],
                                       timeout=COST_GUARD_TIME_LIMIT) != 0:
                # Over a budget, or so slow that it would be.
                return "costs more"
            return "held"
        finally:
            self.stop_leftovers()
            with open(path, "w") as f:
                f.write(text)

    def stop_leftovers(self):
        """Kills what a test left running from this copy: ctest ends a test
        that runs out of time, but not what it started, and a Windows
        program under Wine outlives the test that ran it. A mutant that
        loops would otherwise hold a core, and fill a file, to the end."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    words = f.read().split(b"\0")
            except OSError:
                continue
            if any(word.startswith(self.root.encode() + b"/") for word in words):
                try:
                    os.kill(int(entry), 9)
                except OSError:
                    pass

    def close(self):
        if "wine" in self.prepared:
            self.run(["/usr/lib/wine/wineserver64", "-k"])
        # A suite stopped at its first failure runs no cleanup fixture: the
        # wide-inode test's image stays mounted in the copy.
        with open("/proc/mounts") as f:
            points = [line.split()[1] for line in f]
        for point in reversed(points):
            if point.startswith(self.root + "/"):
                self.run(["umount", point])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="*", help="files to mutate (default: src/, less generated tables)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the sample")
    parser.add_argument("--sample", type=int, default=0, help="run this many mutants, drawn at random (default: all)")
    parser.add_argument("--jobs", type=int, default=0,
                        help="copies of the tree built and tested at once, each with its share of the CPUs"
                             " (default: a third of the CPUs this process may use)")
    parser.add_argument("--timeout", type=int, default=60, help="seconds a test may take before it counts as failed")
    parser.add_argument("--list", action="store_true", help="list the mutants, and run none")
    parser.add_argument("--at", action="append", default=[], metavar="FILE:LINE",
                        help="run only the mutants of this line (again for more lines), as of survivors seen before")
    parser.add_argument("--again", metavar="LOG",
                        help="run only the survivors of an earlier run, as its output (saved to LOG) names them"
                             " (with --at, those lines too)")
    parser.add_argument("--unrecorded", action="store_true",
                        help="run only the mutants that no record of tests/mutation/equivalent.txt explains: the"
                             " ones that want a test, for a quick run after tests were added")
    parser.add_argument("--no-sanitize", action="store_true",
                        help="do not try the survivors again under AddressSanitizer and UndefinedBehaviorSanitizer")
    parser.add_argument("--sanitize-tests", metavar="REGEX",
                        help="under the sanitizers, run only the in-process tests that match (a ctest -R), for"
                             " the survivors of the search and the filter: those of the four kernels cost some 6"
                             " CPU-minutes a survivor sanitized, and '^unit\\.', the widest kernel's, a quarter of that"
                             " (for the kernels and the dispatcher, '^unit', every kernel's build: a narrower kernel"
                             " runs in its own build alone)")
    parser.add_argument("--no-proof", action="store_true",
                        help="do not run the recorded survivors against the unmutated program and through the cost"
                             " guard")
    parser.add_argument("--proofs-only", action="store_true",
                        help="with --again, prove the recorded survivors that LOG names, at their lines, without"
                             " running the suite on them again: for a tree whose code and tests are as they were when"
                             " LOG was made")
    args = parser.parse_args()
    if args.proofs_only and (not args.again or args.at or args.no_proof or args.unrecorded):
        parser.error("--proofs-only proves the survivors of an --again LOG, and nothing else")

    files = args.files or sorted(
        os.path.relpath(os.path.join(d, f), TOP)
        for d, _, names in os.walk(os.path.join(TOP, "src")) for f in names if f.endswith((".cpp", ".h")))
    files = [os.path.relpath(os.path.abspath(f), TOP) for f in files]
    files = [f for f in files if f not in SKIPPED]
    texts = {f: open(os.path.join(TOP, f)).read() for f in files}
    mutants = [m for f in files for m in find_mutants(f, texts[f])]
    print("%d mutants in %d files" % (len(mutants), len(files)))
    if args.at or args.again:
        # The lines asked for, and the survivors named, together.
        lines = set(args.at)
        named = set()
        if args.again:
            with open(args.again) as f:
                # By their text, not their line: lines above them may have
                # come or gone since (but for --proofs-only, on a tree as it
                # was).
                named = set(re.findall(r"^survived: (\S+):(\d+): (.+)\n    - (.*)\n    \+ (.*)$", f.read(), re.M))
        if args.proofs_only:
            # The survivors themselves, at their lines: a mutant of the same
            # text elsewhere may have been killed.
            mutants = [m for m in mutants
                       if (m.file, str(m.line), m.operator) + m.mutated_lines(texts[m.file]) in named]
        else:
            named = {(f, operator, before, after) for f, _, operator, before, after in named}
            mutants = [m for m in mutants if "%s:%d" % (m.file, m.line) in lines
                       or (m.file, m.operator) + m.mutated_lines(texts[m.file]) in named]
        print("%d of them at the lines asked for or among the survivors named" % len(mutants))
    if args.proofs_only:
        recorded = load_equivalent()
        mutants = [m for m in mutants if why_equivalent(recorded, m, texts[m.file], *m.mutated_lines(texts[m.file]))]
        print("%d of them recorded, to be proved" % len(mutants))
    if args.unrecorded:
        recorded = load_equivalent()
        mutants = [m for m in mutants if not why_equivalent(recorded, m, texts[m.file], *m.mutated_lines(texts[m.file]))]
        print("%d of them without a record" % len(mutants))
    if args.sample and args.sample < len(mutants):
        mutants = sorted(random.Random(args.seed).sample(mutants, args.sample), key=lambda m: (m.file, m.start))
        print("a sample of %d, seed %d" % (len(mutants), args.seed))
    if args.list:
        try:
            for m in mutants:
                before, after = m.mutated_lines(texts[m.file])
                print("%s:%d: %s\n    - %s\n    + %s" % (m.file, m.line, m.operator, before, after))
            sys.stdout.flush()
        except BrokenPipeError:
            # A reader that stopped early (head): the rest is not wanted.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0

    # The CPUs this process may run on (taskset, a container's cpuset), not
    # all the machine has.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 2)
    jobs = args.jobs or max(1, cores // 3)
    build_jobs = max(1, cores // jobs)
    root = tempfile.mkdtemp(prefix="diagfilter-mutants-")
    print("%d copies of the tree, %d build and test jobs each, in %s" % (jobs, build_jobs, root))
    copies = [Copy(root, i, build_jobs, args.timeout) for i in range(jobs)]
    with ThreadPoolExecutor(jobs) as pool:
        if not args.proofs_only and not all(pool.map(lambda copy: copy.prepare("test"), copies)):
            sys.exit("the unmutated tree fails its tests: mutants would prove nothing")

    free = list(copies)
    lock = threading.Lock()
    results = [None] * len(mutants)
    killers = {}
    started = time.time()
    done = [0]

    def on_each(indexes, task):
        """Runs task(copy, index) for each index, each on a copy of the
        tree that no other job holds at the time."""
        def run(index):
            with lock:
                copy = free.pop()
            try:
                task(copy, index)
            finally:
                with lock:
                    free.append(copy)
        with ThreadPoolExecutor(jobs) as pool:
            list(pool.map(run, indexes))

    def first_pass(copy, index):
        m = mutants[index]
        results[index] = copy.try_mutant(m, texts[m.file], args.timeout)
        if results[index] == "killed":
            killers[index] = copy.killer
        with lock:
            # Under the lock, so that two survivors' lines never mix.
            if results[index] == "survived":
                before, after = m.mutated_lines(texts[m.file])
                print("survived: %s:%d: %s\n    - %s\n    + %s" % (m.file, m.line, m.operator, before, after),
                      flush=True)
            else:
                # Every result, so that a run cut short still tells what it did.
                print("%s: %s:%d: %s" % (results[index], m.file, m.line, m.operator), flush=True)
            done[0] += 1
            if done[0] % 25 == 0 or done[0] == len(mutants):
                print("%d of %d mutants, %.0f s" % (done[0], len(mutants), time.time() - started), flush=True)

    if args.proofs_only:
        results = ["survived"] * len(mutants)
    else:
        on_each(range(len(mutants)), first_pass)

    # A survivor may do what only a sanitizer sees (a read past a buffer
    # that changes no byte of the output): each one, recorded or not (a
    # record is a claim, to be tried like any), is tried again with the
    # sanitize preset, where the suite runs under AddressSanitizer and
    # UndefinedBehaviorSanitizer.
    recorded = load_equivalent()
    retried = [i for i, (m, result) in enumerate(zip(mutants, results))
               if result in ("survived", "same code") and preset_of(m, texts[m.file]) == "test"]
    if retried and not args.no_sanitize and not args.proofs_only:
        print("%d survivors tried again under the sanitizers" % len(retried), flush=True)

        def under_sanitizers(copy, index):
            m = mutants[index]
            # The search and the filter under the sanitizers in-process,
            # where their tests give them every shape of set and stream; the
            # whole program under them comes in the proof, below.
            in_process = m.file.startswith(("src/search/", "src/filter/"))
            if copy.try_mutant(m, texts[m.file], 3 * args.timeout, "sanitize", in_process,
                               args.sanitize_tests if in_process else None) == "killed":
                results[index] = "killed under the sanitizers"
                killers[index] = copy.killer + " (sanitized)"
            with lock:
                print("%s: %s:%d: %s" % ("killed under the sanitizers" if results[index] == "killed under the sanitizers"
                                         else "survived the sanitizers", m.file, m.line, m.operator), flush=True)

        on_each(retried, under_sanitizers)

    # Survivors of code that other builds compile in another shape.
    again = [i for i, (m, result) in enumerate(zip(mutants, results))
             if result in ("survived", "same code") and m.file in ALSO_WITH and not args.proofs_only]
    if again:
        print("%d survivors tried again with the presets that build them otherwise" % len(again), flush=True)

        def with_other_presets(copy, index):
            m = mutants[index]
            for preset in ALSO_WITH[m.file]:
                if results[index] in ("survived", "same code"):
                    result = copy.try_mutant(m, texts[m.file], args.timeout, preset)
                    if result in ("killed", "survived"):
                        results[index] = result
                    if result == "killed":
                        killers[index] = copy.killer + " (%s)" % preset

        on_each(again, with_other_presets)

    # A record is a claim: each recorded survivor is run against the
    # unmutated program on many inputs (tests/mutation/differential.py), in
    # the release and the sanitized build, and a "speed only" one through
    # the cost guard (bench/cost_guard.sh), where a mistake that multiplies
    # a cost fails.
    proofs = {}
    differences = {}  # what the differential run said of each that differs
    proved = [i for i, (m, result) in enumerate(zip(mutants, results))
              if result == "survived"
              and why_equivalent(recorded, m, texts[m.file], *m.mutated_lines(texts[m.file]))]
    if proved and not args.no_proof:
        print("%d recorded survivors run against the unmutated program, and through the cost guard where they are"
              " \"speed only\"" % len(proved), flush=True)

        def prove(copy, index):
            m = mutants[index]
            why = why_equivalent(recorded, m, texts[m.file], *m.mutated_lines(texts[m.file]))
            proofs[index] = copy.prove(m, texts[m.file], why.startswith("speed only"))
            if proofs[index] == "differs":
                differences[index] = copy.difference
            with lock:
                print("proof %s: %s:%d: %s%s" % (proofs[index], m.file, m.line, m.operator,
                                                 "\n    " + differences[index] if index in differences else ""),
                      flush=True)

        on_each(proved, prove)
    for copy in copies:
        copy.close()
    shutil.rmtree(root, ignore_errors=True)

    counts = {"killed": 0, "killed under the sanitizers": 0, "survived": 0, "same code": 0, "invalid": 0,
              "not run": 0}
    equivalent, unexplained = [], []
    for m, result in zip(mutants, results):
        counts[result] += 1
        if result == "survived":
            before, after = m.mutated_lines(texts[m.file])
            why = why_equivalent(recorded, m, texts[m.file], before, after)
            (equivalent if why else unexplained).append((m, before, after, why))

    report = ["%d mutants: %d killed (%d of them only under the sanitizers), %d survived (%d compiled to the same "
              "programs as the unmutated tree, %d recorded as equivalent, %d neither), %d did not compile, %d not run"
              % (len(mutants), counts["killed"] + counts["killed under the sanitizers"],
                 counts["killed under the sanitizers"], counts["survived"] + counts["same code"], counts["same code"],
                 len(equivalent), len(unexplained), counts["invalid"], counts["not run"])]
    if unexplained:
        report.append("\nSurvivors that no test kills and no record explains: each wants a test, or a record in "
                      "tests/mutation/equivalent.txt that says why it is equivalent.")
        for m, before, after, _ in unexplained:
            report.append("\n# line %d: %s\n%s\n- %s\n+ %s\n= WHY" % (m.line, m.operator, m.file, before, after))
    if proofs:
        tally = {}
        for result in proofs.values():
            tally[result] = tally.get(result, 0) + 1
        report.append("\nRecorded survivors proved: %s."
                      % ", ".join("%d %s" % (n, result) for result, n in sorted(tally.items())))
        # A "speed only" survivor that costs more is what its record says,
        # and the cost guard, which CI runs, fails on it: killed there.
        for title, wanted in (("Records that do not hold: the program does something else, each wants a test:",
                               "differs"),
                              ("Speed only, as recorded, and over the cost guard's budget, which CI checks:",
                               "costs more")):
            listed = [i for i in sorted(proofs) if proofs[i] == wanted]
            if listed:
                report.append(title)
            for i in listed:
                m = mutants[i]
                before, after = m.mutated_lines(texts[m.file])
                report.append("%s:%d: %s\n- %s\n+ %s%s" % (m.file, m.line, m.operator, before, after,
                                                           "\n  " + differences[i] if i in differences else ""))
    if equivalent:
        report.append("\nSurvivors recorded as equivalent:")
        for m, before, after, why in equivalent:
            report.append("%s:%d: %s: %s" % (m.file, m.line, m.operator, why))
    text = "\n".join(report) + "\n"
    print(text)
    os.makedirs(os.path.join(TOP, "build", "mutation"), exist_ok=True)
    with open(os.path.join(TOP, "build", "mutation", "report.txt"), "w") as f:
        f.write(text)
    with open(os.path.join(TOP, "build", "mutation", "killers.txt"), "w") as f:
        for index in sorted(killers):
            m = mutants[index]
            f.write("%s:%d: %s: %s\n    + %s\n" % (m.file, m.line, m.operator, killers[index],
                                                   m.mutated_lines(texts[m.file])[1]))
    return 1 if unexplained or any(result == "differs" for result in proofs.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
