#!/usr/bin/env python3
"""The differential run: a mutant's program against the unmutated one, on
many inputs, each with many sets of patterns; any difference in standard
output, the log or the status is a mutant that changes what the program
does, whatever its record says.

    differential.py make DIR MAKE_STREAM    writes the inputs into DIR
    differential.py run DIR REFERENCE MUTANT [REFERENCE MUTANT ...]
                                            runs each pair on every input;
                                            status 1 at the first difference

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


def run_one(program, stream, arguments, scratch):
    log = os.path.join(scratch, "log")
    if os.path.exists(log):
        os.unlink(log)
    with open(stream, "rb") as given:
        done = subprocess.run([program, log] + arguments, stdin=given, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120,
                              env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    with open(log, "rb") as f:
        return done.returncode, done.stdout, f.read(), done.stderr


def expected_of(directory, reference, cases, pool, scratches):
    """What `reference` does on each case, kept in DIR by a digest of the
    program, so that it runs once for all the mutants."""
    with open(reference, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()[:16]
    kept = os.path.join(directory, "expected-" + digest)
    if os.path.exists(kept):
        with open(kept, "rb") as f:
            return pickle.load(f)
    results = list(pool.map(lambda i: run_one(reference, os.path.join(directory, cases[i][0]), cases[i][1].split(),
                                              scratches[i]), range(len(cases))))
    with tempfile.NamedTemporaryFile(dir=directory, delete=False) as f:
        pickle.dump(results, f)
    os.replace(f.name, kept)
    return results


def run(directory, pairs):
    with open(os.path.join(directory, "cases")) as f:
        cases = [line.rstrip("\n").split("\t") for line in f]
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

            def differs(i):
                name, arguments = cases[i]
                try:
                    got = run_one(mutant, os.path.join(directory, name), arguments.split(), scratches[i])
                except subprocess.TimeoutExpired:
                    return "differs: %s on %s with %s: it ran out of time" % (mutant, name, arguments)
                if got != expected[i]:
                    what = [part for part, a, b in zip(("status", "output", "log", "messages"), expected[i], got)
                            if a != b]
                    return "differs: %s on %s with %s: %s" % (mutant, name, arguments, ", ".join(what))
                return None

            found = [d for d in pool.map(differs, range(len(cases))) if d]
            if found:
                print(found[0])
                return 1
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) >= 5 and sys.argv[1] == "run" and len(sys.argv) % 2 == 1:
        programs = sys.argv[3:]
        return run(sys.argv[2], list(zip(programs[0::2], programs[1::2])))
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
