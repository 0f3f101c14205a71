#!/usr/bin/env python3
"""leaf against the system's own tools on the same files.

Every case runs leaf and its baseline alternately, in the same run, on the
same file, and compares the medians. Before timing, leaf's output is checked
once against what it must be; a wrong output, or any command that fails, ends
the benchmark with status 1. A ratio over its target is reported, not failed:
shared machines are noisy.

Usage: bench.py BUILD_DIR BENCHTOOL [--quick] [--size SIZE] [--rounds N]
"""

import argparse
import datetime
import os
import signal
import statistics
import subprocess
import sys

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
DATA_DIR = os.path.join(BENCH_DIR, "data")

FULL_SIZE = 1 << 30
QUICK_SIZE = 4 << 20
SMALL_SIZE = 1 << 10
MEMORY_TARGET_KIB = 8 << 10
SCREEN_ROWS, SCREEN_COLUMNS = 25, 80
COMMAND_TIMEOUT_SECONDS = 300

WORST_LINES, WORST_WIDTH = 10000, 255
WORST_PATTERN = "a*a*a*a*a*a*a*a*[bc]"

# Nine starred groups read back: the ways of splitting a line of a's among
# them grow as the ninth power of its length, so the backtracker must stop on
# its own. Lines of 253 'a' and a 'c', and the worst-case lines without it.
BACKREF_GROUPS = 9
BACKREF_PATTERN = ("^" + "\\(a*\\)" * BACKREF_GROUPS
                   + "".join(f"\\{n}" for n in range(1, BACKREF_GROUPS + 1)) + "c")
BACKREF_LINES, BACKREF_WIDTH = 10000, 253
BACKREF_LIMIT_SECONDS = 1.0

# One line of text without a line feed, the needle at its end: it must be
# searched in the memory a small file takes, within this margin.
LONG_LINE_SIZE_LIMIT = 64 << 20
LONG_LINE_MARGIN_KIB = 1 << 10

# F follows the input; left alone while nothing is written it must sleep:
# the processor time it takes over the idle seconds, on a file (measured a
# few times a second) and on a pipe that stays open (waited on).
IDLE_SECONDS, QUICK_IDLE_SECONDS = 10, 2
IDLE_CPU_LIMIT_SECONDS = 0.05
FOLLOWING = "(following)"

# The same bytes for every command; the pager is byte-oriented, and so is grep
# in this locale.
ENVIRONMENT = dict(os.environ, LC_ALL="C")


class BenchError(Exception):
    pass


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    scale = units.get(text[-1:].upper(), 1)
    digits = text[:-1] if scale != 1 else text
    if not digits.isdigit():
        raise argparse.ArgumentTypeError(f"not a size: {text}")
    return int(digits) * scale


def show_size(n):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= scale and n % scale == 0:
            return f"{n // scale} {unit}"
    return f"{n} bytes"


def show_time(seconds):
    if seconds >= 1:
        return f"{seconds:.3f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.1f} ms"
    return f"{seconds * 1e6:.0f} µs"


# --- Data ----------------------------------------------------------------------

class Data:
    """The generated files, made once into bench/data and reused while their
    size and the generator's version match."""

    def __init__(self, tool):
        self.tool = tool
        self.version = subprocess.run([tool, "version"], check=True, capture_output=True,
                                      text=True).stdout.strip()
        os.makedirs(DATA_DIR, exist_ok=True)

    def text(self, size, min_length, max_length):
        """Returns (path, line count) of a generated text file."""
        name = f"text-{size}-{min_length}-{max_length}"
        path = os.path.join(DATA_DIR, name + ".txt")
        stamp_path = os.path.join(DATA_DIR, name + ".stamp")
        stamp = self._read_stamp(stamp_path)
        if (stamp.get("version") == self.version and os.path.isfile(path)
                and os.path.getsize(path) == size and stamp.get("lines", "").isdigit()):
            return path, int(stamp["lines"])
        print(f"generating {show_size(size)} of text into {os.path.relpath(path)} ...",
              flush=True)
        if os.path.exists(stamp_path):
            os.remove(stamp_path)
        out = subprocess.run([self.tool, "generate", path, str(size), str(min_length),
                              str(max_length)], check=True, capture_output=True, text=True)
        lines = out.stdout.strip()
        if os.path.getsize(path) != size or not lines.isdigit():
            raise BenchError(f"the generator did not make {path} as asked")
        with open(stamp_path, "w") as f:
            f.write(f"version={self.version}\nlines={lines}\n")
        return path, int(lines)

    def worst(self):
        """Lines of one letter that a backtracking matcher finds hardest."""
        path = os.path.join(DATA_DIR, f"worst-{WORST_LINES}x{WORST_WIDTH}.txt")
        return self._fixed(path, (b"a" * WORST_WIDTH + b"\n") * WORST_LINES)

    def backrefs(self):
        """Lines of a's and a final c, for the back-reference pattern."""
        path = os.path.join(DATA_DIR, f"backref-{BACKREF_LINES}x{BACKREF_WIDTH}c.txt")
        return self._fixed(path, (b"a" * BACKREF_WIDTH + b"c\n") * BACKREF_LINES)

    def long_line(self, size):
        """Generated text of the given size as one line: its line feeds made
        blanks, none at the end, the needle in its last hundred bytes."""
        path = os.path.join(DATA_DIR, f"long-{size}.txt")
        if os.path.isfile(path) and os.path.getsize(path) == size:
            return path
        text, _ = self.text(size, 20, 100)
        with open(text, "rb") as f:
            content = f.read()
        return self._fixed(path, content[:-1].replace(b"\n", b" ") + b" ")

    @staticmethod
    def _fixed(path, content):
        if not os.path.isfile(path) or os.path.getsize(path) != len(content):
            with open(path + ".partial", "wb") as f:
                f.write(content)
            os.replace(path + ".partial", path)
        return path

    @staticmethod
    def _read_stamp(path):
        try:
            with open(path) as f:
                return dict(line.strip().split("=", 1) for line in f if "=" in line)
        except OSError:
            return {}


# --- Running -------------------------------------------------------------------

class Runner:
    """Starts commands through benchtool, which times them and reads their
    peak memory. Their standard input is a terminal of its own (a pty nobody
    types on): leaf then has no piped input, so +linenum and +/pattern apply
    to the named file and no banner is written."""

    def __init__(self, tool):
        self.tool = tool
        self.master, self.slave = os.openpty()
        self.devnull = os.open(os.devnull, os.O_WRONLY)

    def close(self):
        for fd in (self.master, self.slave, self.devnull):
            os.close(fd)

    def _measure(self, mode, command, quiet=False):
        read_end, write_end = os.pipe()
        try:
            process = subprocess.Popen([self.tool, mode, str(write_end)] + mode_args(mode) + command,
                                       stdin=self.slave, stdout=self.devnull,
                                       stderr=self.devnull if quiet else None,
                                       pass_fds=(write_end,), env=ENVIRONMENT)
        finally:
            os.close(write_end)
        with os.fdopen(read_end) as report:
            text = report.read()
        if process.wait() != 0 or len(text.split()) != 3:
            raise BenchError(f"benchtool failed on: {' '.join(command)}")
        ns, rss_kib, status = (int(field) for field in text.split())
        return ns / 1e9, rss_kib, status

    def time(self, command, quiet=False):
        """(seconds, peak KiB, exit status) of one run, output to /dev/null
        (standard error too when quiet)."""
        return self._measure("run", command, quiet)

    def first_screen(self, command):
        """(seconds to the prompt, peak KiB, exit status) in a 25x80 pty."""
        return self._measure("screen", command)

    def idle(self, seconds, piped, expect, key, command):
        """(processor seconds the command took while left alone for the
        seconds, peak KiB, exit status; -1 when a prompt or the expected text
        never came) in a 25x80 pty, the file piped in through a pipe that
        stays open ("-": none), after the key and the expected text."""
        return self._measure("idle", [str(seconds), piped, expect, key, "--"] + command)

    def session(self, piped, expect, keys, command):
        """(seconds to the last key's answer, peak KiB, exit status; -1 when a
        prompt or the expected text never came) of the command in a 25x80 pty
        with the file piped into it and the keys typed one by one."""
        return self._measure("session", [piped, expect] + keys + ["--"] + command)

    def capture(self, command, compare=None, keep=1 << 20, errors=None, ok=(0,)):
        """Runs the command with its output in a pipe. With `compare` (a file
        path), returns whether the output equals that file; otherwise returns
        the output (the first `keep` bytes). With `errors` (bytes), its
        standard error must be exactly that. Raises on a failed command (an
        exit status not in `ok`)."""
        process = subprocess.Popen(command, stdin=self.slave, stdout=subprocess.PIPE,
                                   stderr=None if errors is None else subprocess.PIPE,
                                   env=ENVIRONMENT, preexec_fn=end_after_timeout)
        result = b""
        if compare:
            same = True
            with open(compare, "rb") as expected:
                while chunk := process.stdout.read(1 << 20):
                    if same and expected.read(len(chunk)) != chunk:
                        same = False
                same = same and expected.read(1) == b""
            result = same
        else:
            while chunk := process.stdout.read(1 << 20):
                if len(result) < keep:
                    result += chunk[:keep - len(result)]
        process.stdout.close()
        if errors is not None:
            written = process.stderr.read()
            process.stderr.close()
            if written != errors:
                raise BenchError(f"standard error {written!r}, not {errors!r}: "
                                 f"{' '.join(command)}")
        status = process.wait()
        if status not in ok:
            raise BenchError(f"exit status {status}: {' '.join(command)}")
        return result


def end_after_timeout():
    """In the child before exec: SIGALRM ends a runaway command, as benchtool
    does for the timed runs."""
    signal.alarm(COMMAND_TIMEOUT_SECONDS)


def mode_args(mode):
    return [str(SCREEN_ROWS), str(SCREEN_COLUMNS)] if mode in ("screen", "session", "idle") else []


# Piped in whole, paged to its end, then searched from its start: the copy
# kept for going back must not cost memory.
PIPED_KEYS = ["\x1b[F", "\x1b[H", "/needle\r"]  # End, Home, a search


def piped_session(runner, leaf, text):
    seconds, rss, status = runner.session(text, "...skipping", PIPED_KEYS, [leaf])
    if status != 0:
        raise BenchError(f"piped session: exit status {status} (-1: no prompt, or the needle "
                         f"was not found) from {leaf} < {text}, End, Home, /needle")
    return seconds, rss


def idle_following(runner, leaf, seconds, name, piped, command):
    """One row: the processor time of leaf following an input that nothing
    is written to."""
    cpu, rss, status = runner.idle(seconds, piped, FOLLOWING, "F", command)
    if status != 0:
        raise BenchError(f"{name}: exit status {status} (-1: no prompt, or F did not follow)")
    case = Case(name, command, None, limit=IDLE_CPU_LIMIT_SECONDS)
    return Result(case, cpu, None, rss, 1)


# A start-up search that fails marks the input as failed, which may make
# leaf's exit status 1.
FAILED_SEARCH_OK = (0, 1)


class Case:
    """leaf against a baseline command, the ratio of their medians held to
    `target`; or, without a baseline, leaf's median held to `limit` seconds."""

    def __init__(self, name, leaf, baseline, target=None, screen=False, baseline_ok=(0,),
                 leaf_ok=(0,), limit=None):
        self.name, self.leaf, self.baseline, self.target = name, leaf, baseline, target
        self.screen = screen
        self.baseline_ok = baseline_ok
        self.leaf_ok = leaf_ok
        self.limit = limit

    def measure(self, runner, budget, fixed_rounds):
        # A failed search writes its message to standard error (checked
        # once, before the timing); the timed runs keep it off the report.
        quiet = self.leaf_ok != (0,)
        run = runner.first_screen if self.screen else (
            lambda command: runner.time(command, quiet))
        leaf_times, base_times, leaf_rss = [], [], []

        def once(command, times, ok):
            seconds, rss, status = run(command)
            if status not in ok:
                what = ("no prompt from" if status == -1
                        else f"over {COMMAND_TIMEOUT_SECONDS} s:" if status == 128 + signal.SIGALRM
                        else f"exit status {status} from")
                raise BenchError(f"{self.name}: {what}: {' '.join(command)}")
            times.append(seconds)
            return rss

        # One run each before timing, for the page cache and an estimate.
        warm_leaf, warm_base = [], []
        leaf_rss.append(once(self.leaf, warm_leaf, self.leaf_ok))
        if self.baseline:
            once(self.baseline, warm_base, self.baseline_ok)
        estimate = warm_leaf[0] + sum(warm_base)
        rounds = fixed_rounds or max(7, min(41, int(budget / estimate)))
        rounds |= 1  # odd, so that the median is one of the runs
        for i in range(rounds):
            pair = [(self.leaf, leaf_times, self.leaf_ok)]
            if self.baseline:
                pair.append((self.baseline, base_times, self.baseline_ok))
            if i % 2:
                pair.reverse()
            for command, times, ok in pair:
                rss = once(command, times, ok)
                if command is self.leaf:
                    leaf_rss.append(rss)
        return Result(self, statistics.median(leaf_times),
                      statistics.median(base_times) if base_times else None,
                      max(leaf_rss), rounds)


class Result:
    def __init__(self, case, leaf, baseline, rss_kib, rounds):
        self.case, self.leaf, self.baseline = case, leaf, baseline
        self.rss_kib, self.rounds = rss_kib, rounds
        if baseline is None:
            self.ratio = None
            self.holds = leaf <= case.limit
        else:
            self.ratio = leaf / baseline
            self.holds = self.ratio <= case.target
        self.memory_holds = rss_kib <= MEMORY_TARGET_KIB


# --- Checks of leaf's output ---------------------------------------------------

def last_lines(path, n):
    with open(path, "rb") as f:
        f.seek(max(0, os.path.getsize(path) - 4096))
        return b"".join(f.read().splitlines(keepends=True)[-n:])


def check_search_output(name, output, expected):
    # The search announces that it passed over lines, then the copy begins
    # two lines above the match.
    if output != b"\n...skipping\n" + expected:
        raise BenchError(f"{name}: leaf's output does not start two lines above the needle "
                         f"(got {output[:200]!r}...)")


def check_outputs(runner, leaf, text, lines, worst, backrefs, long_line):
    skip = lines - 10
    if not runner.capture([leaf, text], compare=text):
        raise BenchError("copy: leaf's output differs from the file")
    got = runner.capture([leaf, f"+{skip}", text])
    want = runner.capture(["tail", "-n", f"+{skip}", text])
    if got != want:
        raise BenchError(f"skip: leaf's output differs from tail's (got {got[:200]!r}...)")
    expected = last_lines(text, 3)
    for name, pattern in (("search, literal", "needle"), ("search, class first", "[n]eedle"),
                          ("search, .* first", ".*needle")):
        check_search_output(name, runner.capture([leaf, "+/" + pattern, text]), expected)
    # A start-up search that fails leaves the copy whole, from the first
    # byte; its message goes to standard error.
    for name, pattern, path, message in (
            ("worst-case pattern", WORST_PATTERN, worst, b"Pattern not found"),
            ("back-references, lines without the c", BACKREF_PATTERN, worst,
             b"Pattern not found"),
            ("back-references", BACKREF_PATTERN, backrefs, b"Regular expression botch")):
        if not runner.capture([leaf, "+/" + pattern, path], compare=path,
                              errors=b"leaf: " + message + b"\n", ok=FAILED_SEARCH_OK):
            raise BenchError(f"{name}: leaf's output is not the whole file")
    # The needle ends the first and only line: the copy is the whole of it.
    if not runner.capture([leaf, "+/needle", long_line], compare=long_line, errors=b""):
        raise BenchError("search, one long line: leaf's output is not the whole file")


# --- The table -----------------------------------------------------------------

def table(results):
    header = ["case", "leaf", "baseline", "ratio", "target", "holds", "leaf peak RSS"]
    rows = [header]
    for r in results:
        memory = f"{r.rss_kib / 1024:.1f} MiB"
        if r.ratio is None:
            baseline, ratio, target = "—", "—", f"≤ {show_time(r.case.limit)}"
        else:
            baseline, ratio = show_time(r.baseline), f"{r.ratio:.2f}"
            target = f"≤ {r.case.target:g}"
        rows.append([r.case.name, show_time(r.leaf), baseline, ratio, target,
                     "yes" if r.holds else "NO",
                     memory + ("" if r.memory_holds else " (over 8 MiB)")])
    widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
    lines = []
    for n, row in enumerate(rows):
        lines.append("| " + " | ".join(cell.ljust(w) for cell, w in zip(row, widths)) + " |")
        if n == 0:
            lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("benchtool")
    parser.add_argument("--quick", action="store_true", help="a few MiB, short runs")
    parser.add_argument("--size", type=parse_size, help="size of the text file (e.g. 64M)")
    parser.add_argument("--rounds", type=int, help="timed runs of each command, fixed")
    args = parser.parse_args()

    leaf = os.path.abspath(os.path.join(args.build_dir, "leaf"))
    if not os.access(leaf, os.X_OK):
        raise BenchError(f"no leaf at {leaf}; build it first")
    size = args.size or (QUICK_SIZE if args.quick else FULL_SIZE)
    budget = 1.0 if args.quick else 12.0

    data = Data(args.benchtool)
    text, lines = data.text(size, 20, 100)
    small, _ = data.text(SMALL_SIZE, 20, 40)  # 1 KiB, over 23 lines: it has a prompt
    worst = data.worst()
    backrefs = data.backrefs()
    long_size = min(size, LONG_LINE_SIZE_LIMIT)
    long_line = data.long_line(long_size)

    runner = Runner(args.benchtool)
    try:
        check_outputs(runner, leaf, text, lines, worst, backrefs, long_line)
        print("leaf's output checked: the copy equals the file, the skip equals tail's, "
              "the searches start two lines above the needle, a failed search leaves the "
              "copy whole", flush=True)
        # The memory a search takes on a small file, for the long line's.
        small_rss = min(runner.time([leaf, "+/needle", small])[1] for _ in range(5))

        skip = lines - 10
        cases = [
            Case("copy", [leaf, text], ["cat", text], 1.1),
            Case("skip", [leaf, f"+{skip}", text], ["tail", "-n", f"+{skip}", text], 1.5),
            Case("search, literal", [leaf, "+/needle", text], ["grep", "-c", "needle", text], 3),
            Case("search, class first", [leaf, "+/[n]eedle", text],
                 ["grep", "-c", "[n]eedle", text], 10),
            Case("search, .* first", [leaf, "+/.*needle", text],
                 ["grep", "-c", ".*needle", text], 10),
            # grep -c finds nothing here, which is its status 1.
            Case("worst-case pattern", [leaf, "+/" + WORST_PATTERN, worst],
                 ["grep", "-c", WORST_PATTERN, worst], 20, baseline_ok=(1,),
                 leaf_ok=FAILED_SEARCH_OK),
            Case(f"search, one line of {show_size(long_size)}", [leaf, "+/needle", long_line],
                 ["grep", "-c", "needle", long_line], 3),
            # No baseline: grep's back-references take as long as they need.
            Case(f"back-references, {BACKREF_GROUPS} groups, lines without the c",
                 [leaf, "+/" + BACKREF_PATTERN, worst], None, leaf_ok=FAILED_SEARCH_OK,
                 limit=BACKREF_LIMIT_SECONDS),
            Case(f"back-references, {BACKREF_GROUPS} groups, {BACKREF_LINES} lines",
                 [leaf, "+/" + BACKREF_PATTERN, backrefs], None, leaf_ok=FAILED_SEARCH_OK,
                 limit=BACKREF_LIMIT_SECONDS),
            Case("first screen", [leaf, text], [leaf, small], 1.5, screen=True),
        ]

        results = []
        for case in cases:
            print(f"  {case.name} ...", end="", flush=True)
            result = case.measure(runner, budget, args.rounds)
            print(f" {result.rounds} rounds", flush=True)
            results.append(result)
        idle = QUICK_IDLE_SECONDS if args.quick else IDLE_SECONDS
        for name, piped, command in (
                (f"F idle {idle} s on the file: CPU time", "-", [leaf, text]),
                (f"F idle {idle} s on an open pipe ({show_size(SMALL_SIZE)}): CPU time", small,
                 [leaf])):
            print(f"  {name} ...", flush=True)
            results.append(idle_following(runner, leaf, idle, name, piped, command))
        print("  piped session ...", flush=True)
        session_seconds, session_rss = piped_session(runner, leaf, text)
    finally:
        runner.close()

    stamp = datetime.date.today().isoformat()
    print()
    print(f"{stamp}, {len(os.sched_getaffinity(0))} cores; text file {show_size(size)}, {lines} lines; "
          f"worst case {WORST_LINES} lines of {WORST_WIDTH} 'a'; back-references "
          f"{BACKREF_PATTERN} on {BACKREF_LINES} lines of {BACKREF_WIDTH} 'a' and a 'c'; "
          f"first screen against {show_size(SMALL_SIZE)}; medians of alternated runs, "
          "warm page cache")
    print(table(results))
    session_verdict = "holds" if session_rss <= MEMORY_TARGET_KIB else "DOES NOT HOLD"
    print(f"piped session ({show_size(size)} piped in, End, Home, /needle): "
          f"{show_time(session_seconds)}, leaf peak RSS {session_rss / 1024:.1f} MiB "
          f"(target 8 MiB): {session_verdict}")
    peak = max([r.rss_kib for r in results] + [session_rss])
    verdict = "holds" if peak <= MEMORY_TARGET_KIB else "DOES NOT HOLD"
    print(f"peak memory of leaf: {peak / 1024:.1f} MiB at most (target 8 MiB): {verdict}")
    long_rss = next(r.rss_kib for r in results if r.case.leaf[-1] == long_line)
    verdict = "holds" if long_rss <= small_rss + LONG_LINE_MARGIN_KIB else "DOES NOT HOLD"
    print(f"peak memory of the search of one line of {show_size(long_size)}: "
          f"{long_rss / 1024:.1f} MiB, of {show_size(SMALL_SIZE)} of lines: "
          f"{small_rss / 1024:.1f} MiB (margin {show_size(LONG_LINE_MARGIN_KIB << 10)}): {verdict}")
    missed = [r.case.name for r in results if not r.holds]
    if missed:
        print("over target (reported, not failed): " + ", ".join(missed))


if __name__ == "__main__":
    try:
        main()
    except BenchError as error:
        print(f"\nbench: {error}", file=sys.stderr)
        sys.exit(1)
    except subprocess.CalledProcessError as error:
        print(f"\nbench: {error}", file=sys.stderr)
        sys.exit(1)
