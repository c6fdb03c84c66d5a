#!/usr/bin/env python3
"""The differential run: a mutant's program against the unmutated one, on
many inputs, each with many sets of patterns; any difference in standard
output, the log or the status is a mutant that changes what the program
does, whatever its record says.

    differential.py make DIR MAKE_STREAM    writes the inputs into DIR
    differential.py run DIR [--standin COMMAND] REFERENCE MUTANT [...]
                                            runs each pair on every input;
                                            status 1 at the first difference

With --standin (the tests' command_standin, built for the programs'
platform), some of the cases run again in the run form, the stream copied
by that command and its status handed back, with arguments to quote, a
command not found and one that cannot run: what starting and waiting for
a command does is compared too.

The cases run at once on the CPUs this process may use (DIFFERENTIAL_JOBS
sets how many), and what a reference program does on each is kept in DIR,
beside the inputs, for the next mutant.

The inputs: every kind of make_stream stream with several seeds, with the
sets that make each kind hard; and streams of lines whose marker or pattern
stands at every offset around the 999-byte chunk edges, and of lines cut
at every length around them.
"""

import hashlib
import os
import pickle
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

FIFTY = ["EDC%04d" % n for n in range(800, 850)]
SUFFIXES = ["rr", "ount", "_init", "Size", "ab", "ptr", "Handler", "x", "_t", "Table"]
FIRST_BYTES = [c + SUFFIXES[i % 10] for i, c in enumerate("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx")]
DOZEN = ["SOM", "EDC3210", "EDC0413", "src/net/", "lib/parse", "loop", "never", "truncation", "prototype",
         "referenced"]
SETS = [["SOM"], FIFTY, FIRST_BYTES, ["SOM", "e"], DOZEN, ["EDC0811"], ["e", "EDC0811"]]


def texts_of(arguments):
    return [t for a in arguments for t in (["EDC0811", "EDC0805", "somInitializeClass"] if a == "SOM" else [a])]


def edge_stream(random_source):
    """Lines whose marker or pattern stands at every offset around each
    chunk edge, and lines of every length around the edges."""
    lines = []
    for edge in (999, 1998):
        for offset in range(edge - 24, edge + 8):
            for text in ("warning EDC0811: no effect", "error EDC0100: undeclared", "EDC0811 warning EDC0805"):
                lines.append("x" * offset + text)
                lines.append("warning EDC" + "y" * (offset - 11) + "EDC0811")
        for length in range(edge - 3, edge + 4):
            lines.append("warning EDC0805" + "z" * (length - 15))
    random_source.shuffle(lines)
    return ("\n".join(lines) + "\n").encode()


def make(directory, make_stream):
    os.makedirs(directory, exist_ok=True)
    cases = []
    for seed in (1, 2, 3):
        for kind in ("compiler", "lines", "no-newline"):
            name = "%s-%d" % (kind, seed)
            with open(os.path.join(directory, name), "wb") as f:
                subprocess.run([make_stream, "--kind=" + kind, "256K", str(seed)], stdout=f, check=True)
            cases += [(name, s) for s in SETS]
        for number, arguments in enumerate(SETS):
            for kind in ("near-miss", "silenced"):
                name = "%s-%d-%d" % (kind, number, seed)
                with open(os.path.join(directory, name), "wb") as f:
                    subprocess.run([make_stream, "--kind=" + kind, "128K", str(seed)] + texts_of(arguments),
                                   stdout=f, check=True)
                cases.append((name, arguments))
        # A random set drawn from the stream's own words.
        words = open(os.path.join(directory, "compiler-%d" % seed), "rb").read().decode("latin-1").split()
        drawn = random.Random(seed).sample(sorted(set(w for w in words if 2 <= len(w) <= 20)), 12)
        cases.append(("compiler-%d" % seed, drawn))
        name = "edges-%d" % seed
        with open(os.path.join(directory, name), "wb") as f:
            f.write(edge_stream(random.Random(seed)))
        cases += [(name, s) for s in SETS]
    with open(os.path.join(directory, "cases"), "w") as f:
        for name, arguments in cases:
            f.write("%s\t%s\n" % (name, " ".join(arguments)))


def run_form_cases(directory, cases, standin):
    """The run form's cases: (stream, patterns, command). The stream of the
    first cases of each kind, copied by the command, which ends with each
    status in turn, a message to its standard error before; arguments
    that want quoting, printed back; the command's name without its
    ".exe" where it has one; a name that is found nowhere, and a directory,
    which cannot run."""
    chosen, kinds = [], set()
    for name, arguments in cases:
        kind = name.rsplit("-", 1)[0]
        if kind not in kinds:
            kinds.add(kind)
            chosen.append((name, arguments))
    statuses = (0, 1, 3, 255)
    commands = [[standin, "err=warning EDC0811 from the command", "copy", "exit=%d" % statuses[i % len(statuses)]]
                for i in range(len(chosen))]
    result = [(name, arguments, command) for (name, arguments), command in zip(chosen, commands)]
    first = chosen[0][0]
    awkward = ["a b", "", "\\", "say \"hi\"", "tail\\", "\t", "x\\\"y", "*", "%PATH%", "-- -a", "a b\\",
               "two\\\\ and\\\\", "\\\\\"q\\\" r", "\n", "\v", "end \\\\"]
    result.append((first, "SOM", [standin, "args"] + awkward))
    if standin.endswith(".exe"):
        result.append((first, "SOM", [standin[:-4], "out=error EDC0100 found without its .exe", "exit=2"]))
    result.append((first, "SOM", [os.path.join(directory, "no such command")]))
    result.append((first, "SOM", [directory]))
    return result


def run_one(program, stream, arguments, scratch, command=()):
    log = os.path.join(scratch, "log")
    if os.path.exists(log):
        os.unlink(log)
    with open(stream, "rb") as given:
        done = subprocess.run([program, log] + arguments + (["--"] + list(command) if command else []),
                              stdin=given, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60,
                              env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    # A run that stops before it makes the log (a command-line error, a
    # crash) has none, which is a result as any other.
    if not os.path.exists(log):
        return done.returncode, done.stdout, None, done.stderr
    with open(log, "rb") as f:
        return done.returncode, done.stdout, f.read(), done.stderr


def expected_of(directory, reference, cases, pool, scratches):
    """What `reference` does on each case, kept in DIR by a digest of the
    program and the cases, so that it runs once for all the mutants."""
    with open(reference, "rb") as f:
        digest = hashlib.sha256(f.read() + repr(cases).encode()).hexdigest()[:16]
    kept = os.path.join(directory, "expected-" + digest)
    if os.path.exists(kept):
        with open(kept, "rb") as f:
            return pickle.load(f)
    results = list(pool.map(lambda i: run_one(reference, os.path.join(directory, cases[i][0]), cases[i][1].split(),
                                              scratches[i], cases[i][2]), range(len(cases))))
    with tempfile.NamedTemporaryFile(dir=directory, delete=False) as f:
        pickle.dump(results, f)
    os.replace(f.name, kept)
    return results


def run(directory, pairs, standin=None):
    with open(os.path.join(directory, "cases")) as f:
        cases = [line.rstrip("\n").split("\t") for line in f]
    cases = [(name, arguments, ()) for name, arguments in cases]
    if standin:
        cases += run_form_cases(directory, [(name, arguments) for name, arguments, _ in cases], standin)
    if hasattr(os, "sched_getaffinity"):
        cpus = len(os.sched_getaffinity(0))
    else:
        cpus = os.cpu_count() or 1
    jobs = int(os.environ.get("DIFFERENTIAL_JOBS", cpus))
    with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(max(1, jobs)) as pool:
        scratches = [os.path.join(scratch, str(i)) for i in range(len(cases))]
        for place in scratches:
            os.makedirs(place)
        for reference, mutant in pairs:
            try:
                expected = expected_of(directory, reference, cases, pool, scratches)
            except subprocess.TimeoutExpired:
                print("the reference %s ran out of time" % reference)
                return 2

            # The first difference is enough: the cases not begun by then
            # are not run, so that a mutant that loops costs one time limit
            # per job, not one per case.
            found = []

            def differs(i):
                if found:
                    return None
                name, arguments, command = cases[i]
                case = "%s with %s%s" % (name, arguments, " -- " + " ".join(command) if command else "")
                # A case that differs is run once more, and counts where it
                # differs again, and from the reference run once more too:
                # Wine on a loaded machine now and then fails to start a
                # program, which says nothing of the mutant.
                for _ in range(2):
                    try:
                        got = run_one(mutant, os.path.join(directory, name), arguments.split(), scratches[i], command)
                    except subprocess.TimeoutExpired:
                        return "differs: %s on %s: it ran out of time" % (mutant, case)
                    if got == expected[i]:
                        break
                # So may it have failed the reference's run that was kept.
                if got != expected[i]:
                    try:
                        if run_one(reference, os.path.join(directory, name), arguments.split(), scratches[i],
                                   command) == got:
                            return None
                    except subprocess.TimeoutExpired:
                        pass
                if got != expected[i]:
                    what = [part for part, a, b in zip(("status", "output", "log", "messages"), expected[i], got)
                            if a != b]
                    return "differs: %s on %s: %s (status %s, the reference's %s; messages %r, the reference's %r)" % (
                        mutant, case, ", ".join(what), got[0], expected[i][0], got[3][:200], expected[i][3][:200])
                return None

            def noted(i):
                difference = differs(i)
                if difference:
                    found.append(difference)

            list(pool.map(noted, range(len(cases))))
            if found:
                print(found[0])
                return 1
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
        return 0
    standin = None
    programs = sys.argv[3:]
    if len(programs) >= 2 and programs[0] == "--standin":
        standin, programs = programs[1], programs[2:]
    if len(sys.argv) >= 5 and sys.argv[1] == "run" and programs and len(programs) % 2 == 0:
        return run(sys.argv[2], list(zip(programs[0::2], programs[1::2])), standin)
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
