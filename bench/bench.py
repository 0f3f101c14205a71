#!/usr/bin/env python3
"""leaf against the system's own tools, a benchmark per claim.

Every row runs leaf and its peer alternately, in the same run, on the same
file, and compares the medians; a row without a peer holds leaf's median to a
limit. Before timing, leaf's output is checked once against what it must be;
a wrong output, or any command that fails, ends the benchmark with status 1.
A figure over its target is reported, not failed: shared machines are noisy.

Usage: bench.py BUILD_DIR BENCHTOOL [--quick] [--size SIZE] [--rounds N]
                [--only TEXT] [--pending] [--table PATH]
"""

import argparse
import contextlib
import datetime
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
DATA_DIR = os.path.join(BENCH_DIR, "data")

FULL_SIZE = 1 << 30
QUICK_SIZE = 4 << 20
SMALL_SIZE = 1 << 10
MEMORY_TARGET_KIB = 8 << 10
SCREEN_ROWS, SCREEN_COLUMNS = 25, 80
PAGE_LINES = SCREEN_ROWS - 2
# The resize: from 25 rows of 80 columns to 50 rows of 200.
WIDE_ROWS, WIDE_COLUMNS = 50, 200
COMMAND_TIMEOUT_SECONDS = 300

# Single lines for the keys that move inside a line, full run and --quick.
LONG_KEY_SIZES = (16 << 20, 100 << 20)
QUICK_LONG_KEY_SIZES = (1 << 20, 4 << 20)

# The waits at the prompt whose CPU time is measured, full run and --quick;
# the target is a share of the interval (0.1 s of 10 s).
IDLE_MS, QUICK_IDLE_MS = 10000, 1000
IDLE_CPU_SHARE = 0.01
IDLE_ROUNDS = 3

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

# The searches of the text. Each pattern matches its last line only (the
# generator sees to it), so every search reads the whole file; the text is
# full of candidates for each of them:
#   needle     its rarest bytes, "dl", stand side by side in words in most
#              lines (handle, bundle, idle, middle, cradle), and each such
#              place must be looked at
#   class      a class of ten members, three times, then "x": lines with an
#              "x" (index, exit, expired) hold the only byte every match must
#              hold, and the matcher tries the classes all along them
#   middle     a ".*" between two texts: "bundle" stands in many lines, and
#              from each the matcher looks for "404x" to the line's end
#   never      "handle" stands in many lines, never followed by a digit: the
#              matcher is woken and fails on each, and the search fails
SEARCH_LITERAL = "needle"
SEARCH_CLASS = "[0-9][0-9][0-9]x"
SEARCH_MIDDLE = "bundle.*404x"
SEARCH_NEVER = "handle[0-9]"
SEARCH_TARGET = 1.2
# The first line's marker, for the backward search to it.
FIRST_LINE_MARKER = "haystack"

# Files made while the rows run, removed after them.
PIPED_COPY = os.path.join(DATA_DIR, "piped-copy.txt")
GROWING_FILE = os.path.join(DATA_DIR, "growing.txt")

# The same bytes for every command (the pager is byte-oriented, and so is grep
# in this locale), and leaf and less as they come: no options or input filter
# from the environment, no history file.
ENVIRONMENT = {k: v for k, v in os.environ.items()
               if k not in ("LEAF", "LESS", "LESSOPEN", "LESSCLOSE", "LESSKEY")}
ENVIRONMENT.update(LC_ALL="C", LESSHISTFILE="-")
# In a terminal: xterm's sequences (less takes its own from terminfo), and
# piped input kept beside the data, on the disk the piped session names.
TERMINAL_ENVIRONMENT = dict(ENVIRONMENT, TERM="xterm", TMPDIR=DATA_DIR)

# What a terminal sends for leaf's keys, and less's commands for the same.
END, HOME, UP = "\x1b[F", "\x1b[H", "\x1b[A"
LEAF_KEYS = {"End": END, "b": "b", "Up": UP, "Home": HOME}
LESS_KEYS = {"End": "G", "b": "b", "Up": "k", "Home": "g"}
# leaf's prompt is in standout, and so are less's first prompt (the file's
# name) and its "(END)"; elsewhere less prompts with a colon, erased after.
LESS_PROMPT = "prompt|text=:\x1b[K"
# After a search the matches are in standout too: leaf's screen is complete at
# its prompt's own text.
LEAF_PROMPT = "text=\x1b[7m--Leaf--"
FOLLOWING_PROMPT = "text=--Leaf--(following)"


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
    if seconds == 0:
        return "0 ms"
    if seconds >= 1:
        return f"{seconds:.3f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.1f} ms"
    return f"{seconds * 1e6:.0f} µs"


def remove_scratch(paths=(PIPED_COPY, GROWING_FILE)):
    for path in paths:
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)


def show_ratio(ratio):
    if ratio >= 100:
        return f"{ratio:.0f}"
    return f"{ratio:.2f}" if ratio >= 0.01 else "< 0.01"


def show_range(pair):
    return f"{show_time(pair[0])} to {show_time(pair[1])}"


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
        text, _ = self.text(size, 20, 100)
        path = os.path.join(DATA_DIR, f"long-{size}-v{self.version}.txt")
        if os.path.isfile(path) and os.path.getsize(path) == size:
            return path
        print(f"making {show_size(size)} of text one line in {os.path.relpath(path)} ...",
              flush=True)
        with open(text, "rb") as source, open(path + ".partial", "wb") as f:
            while chunk := source.read(1 << 20):
                f.write(chunk.replace(b"\n", b" "))
        os.replace(path + ".partial", path)
        return path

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


def disk_of(path):
    """The device and file system that hold the path, from the mount table:
    "/dev/vda (ext4)"."""
    path = os.path.realpath(path)
    best, name = "", "an unknown disk"
    try:
        with open("/proc/self/mountinfo") as f:
            for line in f:
                fields = line.split()
                if "-" not in fields:
                    continue
                mount_point = fields[4]
                rest = fields[fields.index("-") + 1:]
                inside = path == mount_point or path.startswith(mount_point.rstrip("/") + "/")
                if inside and len(mount_point) >= len(best) and len(rest) >= 2:
                    best, name = mount_point, f"{rest[1]} ({rest[0]})"
    except OSError:
        pass
    return name


# --- Running -------------------------------------------------------------------

class Runner:
    """Starts commands through benchtool, which times them and reads their
    peak memory. In `run`, standard input is a terminal of its own (a pty
    nobody types on): leaf then has no piped input, so +linenum and +/pattern
    apply to the named file and no banner is written. In `drive`, the command
    runs in a pseudo-terminal of its own and is taken through steps."""

    def __init__(self, tool):
        self.tool = tool
        self.master, self.slave = os.openpty()
        self.devnull = os.open(os.devnull, os.O_WRONLY)

    def close(self):
        for fd in (self.master, self.slave, self.devnull):
            os.close(fd)

    def _report(self, args, pass_fds=(), env=ENVIRONMENT, quiet=False, what=""):
        read_end, write_end = os.pipe()
        try:
            process = subprocess.Popen([self.tool, args[0], str(write_end)] + args[1:],
                                       stdin=self.slave, stdout=self.devnull,
                                       stderr=self.devnull if quiet else None,
                                       pass_fds=(write_end,) + tuple(pass_fds), env=env)
        finally:
            os.close(write_end)
        with os.fdopen(read_end) as report:
            text = report.read()
        if process.wait() != 0:
            raise BenchError(f"benchtool failed on: {what}")
        return text

    def time(self, command, quiet=False):
        """(seconds, peak KiB, exit status) of one run, output to /dev/null
        (standard error too when quiet)."""
        text = self._report(["run"] + command, quiet=quiet, what=" ".join(command))
        if len(text.split()) != 3:
            raise BenchError(f"benchtool failed on: {' '.join(command)}")
        ns, rss_kib, status = (int(field) for field in text.split())
        return ns / 1e9, rss_kib, status

    def drive(self, command, steps, rows=SCREEN_ROWS, columns=SCREEN_COLUMNS, stdin=None,
              transcript=None):
        """Runs the command in a pty through the steps (see benchtool.cpp);
        stdin is None (the terminal) or a command whose output is piped in.
        Returns ({"time"|"lap"|"cpu": [seconds...]}, peak KiB, exit status,
        index of the step that failed or -1, why it failed)."""
        args = ["drive", str(rows), str(columns)]
        feeder = None
        pass_fds = ()
        if stdin is not None:
            read_end, write_end = os.pipe()
            feeder = subprocess.Popen(stdin, stdout=write_end, stderr=subprocess.DEVNULL,
                                      env=ENVIRONMENT, preexec_fn=end_after_timeout)
            os.close(write_end)
            args += ["--stdin-fd", str(read_end)]
            pass_fds = (read_end,)
        if transcript:
            args += ["--transcript", transcript]
        what = " ".join(command)
        try:
            text = self._report(args + steps + ["--"] + command, pass_fds=pass_fds,
                                env=TERMINAL_ENVIRONMENT, what=what)
        finally:
            if feeder:
                os.close(pass_fds[0])
                feeder.kill()
                feeder.wait()
        values = {"time": [], "lap": [], "cpu": []}
        end = None
        for line in text.splitlines():
            fields = line.split()
            if fields and fields[0] in values and len(fields) == 2:
                values[fields[0]].append(int(fields[1]) / 1e9)
            elif fields and fields[0] == "end" and len(fields) == 5:
                end = [int(field) for field in fields[1:4]] + [fields[4]]
        if end is None:
            raise BenchError(f"benchtool failed on: {what}")
        return values, end[0], end[1], end[2], end[3]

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


# --- What is measured ----------------------------------------------------------

# A start-up search that fails marks the input as failed, which may make
# leaf's exit status 1.
FAILED_SEARCH_OK = (0, 1)


def describe(command):
    """The command as the table shows it, the data's files by their names."""
    return " ".join(os.path.basename(word) if word.startswith(DATA_DIR + os.sep) else word
                    for word in command)


class Run:
    """A command run to its end, output to /dev/null: its wall time."""

    def __init__(self, command, ok=(0,), before=None):
        self.command, self.ok, self.before = command, ok, before
        # A failed search writes its message to standard error (checked once,
        # before the timing); the timed runs keep it off the report.
        self.quiet = ok != (0,)

    def describe(self):
        return describe(self.command)

    def once(self, runner):
        if self.before:
            self.before()
        seconds, rss, status = runner.time(self.command, self.quiet)
        if status not in self.ok:
            what = (f"over {COMMAND_TIMEOUT_SECONDS} s" if status == 128 + signal.SIGALRM
                    else f"exit status {status}")
            raise BenchError(f"{what} from: {self.describe()}")
        return seconds, rss


class Session:
    """A command in a pseudo-terminal taken through steps; what is measured
    is its one "time", "lap" or "cpu" figure (see benchtool.cpp)."""

    def __init__(self, command, steps, measure="time", rows=SCREEN_ROWS,
                 columns=SCREEN_COLUMNS, stdin=None, ok=(0,), during=None):
        self.command, self.steps, self.measure = command, steps, measure
        self.rows, self.columns, self.stdin, self.ok = rows, columns, stdin, ok
        # A context manager around each run (a file that grows meanwhile).
        self.during = during

    def describe(self):
        return describe(self.command)

    def run(self, runner, transcript=None):
        with self.during() if self.during else contextlib.nullcontext():
            values, rss, status, failed, why = runner.drive(
                self.command, self.steps, self.rows, self.columns, self.stdin, transcript)
        if failed >= 0:
            reason = {"timeout": "its wait timed out",
                      "ended": f"the command ended (status {status}) first",
                      "cpu": "the CPU time could not be read"}.get(why, why)
            raise BenchError(f"step {failed} ({self.step_text(failed)}) failed, {reason}: "
                             f"{self.describe()}")
        if status not in self.ok:
            raise BenchError(f"exit status {status} from: {self.describe()}")
        if len(values[self.measure]) != 1:
            raise BenchError(f"no single {self.measure} figure from: {self.describe()}")
        return values[self.measure][0], rss

    def once(self, runner):
        return self.run(runner)

    def step_text(self, index):
        n = 0
        i = 0
        while i < len(self.steps):
            start = i
            if self.steps[i] == "time":
                i += 1
            width = {"wait": 2, "key": 3, "resize": 4, "pause": 2, "cpu": 2, "lap": 1}
            i += width.get(self.steps[i], 1)
            if n == index:
                return repr(" ".join(self.steps[start:i]))
            n += 1
        return "?"


# The steps of a session.
def wait(how="prompt"):
    return ["wait", how]


def key(keys, how="prompt"):
    return ["key", keys, how]


def resize(rows, columns, how="prompt"):
    return ["resize", str(rows), str(columns), how]


def timed(step):
    return ["time"] + step


def cpu(ms):
    return ["cpu", str(ms)]


def pause(ms):
    return ["pause", str(ms)]


LAP = ["lap"]


class Row:
    """leaf against a peer, the ratio of their medians held to `ratio`; or
    leaf's median held to `limit` (seconds: of time, or of CPU for a session
    that measures "cpu"); or neither, reported only. `check`, run once before
    any timing, raises when leaf's output is wrong."""

    def __init__(self, name, leaf, peer=None, peer_name=None, ratio=None, limit=None,
                 check=None, rounds=None):
        self.name, self.leaf, self.peer = name, leaf, peer
        self.peer_name = peer_name or (f"`{peer.describe()}`" if peer else "none")
        self.ratio, self.limit, self.check = ratio, limit, check
        self.rounds = rounds
        self.cpu = isinstance(leaf, Session) and leaf.measure == "cpu"

    def measure(self, runner, budget, fixed_rounds):
        leaf_times, peer_times, leaf_rss = [], [], []
        # One run each before timing, for the page cache and an estimate.
        started = time.monotonic()
        leaf_rss.append(self.leaf.once(runner)[1])
        if self.peer:
            self.peer.once(runner)
        estimate = time.monotonic() - started
        rounds = fixed_rounds or self.rounds or max(7, min(41, int(budget / estimate)))
        rounds |= 1  # odd, so that the median is one of the runs
        for i in range(rounds):
            pair = [(self.leaf, leaf_times)]
            if self.peer:
                pair.append((self.peer, peer_times))
            if i % 2:
                pair.reverse()
            for probe, times in pair:
                seconds, rss = probe.once(runner)
                times.append(seconds)
                if probe is self.leaf:
                    leaf_rss.append(rss)
        return Result(self, leaf_times, peer_times, max(leaf_rss), rounds)


class Result:
    def __init__(self, row, leaf_times, peer_times, rss_kib, rounds):
        self.row, self.rss_kib, self.rounds = row, rss_kib, rounds
        self.leaf = statistics.median(leaf_times)
        self.peer = statistics.median(peer_times) if peer_times else None
        self.leaf_range = (min(leaf_times), max(leaf_times))
        self.peer_range = (min(peer_times), max(peer_times)) if peer_times else None
        self.ratio = self.leaf / self.peer if self.peer else None
        if row.ratio is not None and self.ratio is not None:
            self.holds = self.ratio <= row.ratio
        elif row.limit is not None:
            self.holds = self.leaf <= row.limit
        else:
            self.holds = None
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
        raise BenchError(f"{name}: leaf's output does not start two lines above the match "
                         f"(got {output[:200]!r}...)")


def fold(line, width):
    """The display lines of a line of printable ASCII at the width."""
    return [line[i:i + width] for i in range(0, len(line), width)] or [b""]


def line_start(f, offset):
    """The offset of the start of the line that holds the byte at offset."""
    at = offset
    while at > 0:
        step = min(at, 1 << 20)
        f.seek(at - step)
        found = f.read(step).rfind(b"\n")
        if found >= 0:
            return at - step + found + 1
        at -= step
    return 0


def display_lines_at_end(path, width, count):
    """The last `count` display lines of a file of printable ASCII, oldest
    first: lines folded at the width, a long line from its own start."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        region = max(0, size - (count + 2) * max(width, 128))
        start = line_start(f, region)
        # A folded line's display lines begin at multiples of the width from
        # its start: the first one at or after the region.
        skip = -(-(region - start) // width) * width if region > start else 0
        f.seek(start + skip)
        text = f.read()
    lines = text.split(b"\n")
    if text.endswith(b"\n"):
        lines.pop()
    shown = []
    for line in lines:
        shown += fold(line, width)
    return shown[-count:]


def display_lines_at_start(path, width, count):
    with open(path, "rb") as f:
        text = f.read(count * (width + 128))
    shown = []
    for line in text.split(b"\n"):
        shown += fold(line, width)
    return shown[:count]


def lines_begun_at_start(path, width, count):
    """The input lines that the first count display lines at a width begin,
    whole: what a larger screen shows again of the first screen, since a
    resize never reads on."""
    with open(path, "rb") as f:
        text = f.read(count * (width + 128))
    lines, rows = [], 0
    for line in text.split(b"\n"):
        if rows >= count:
            break
        lines.append(line)
        rows += len(fold(line, width))
    return lines


def check_screen(name, transcript, expected, prompt=True):
    """The transcript of one step shows the expected display lines in order,
    then (with prompt) a standout prompt. The matches of a search, in
    standout that ends in ESC [27m, count as the text they mark."""
    transcript = re.sub(rb"\x1b\[7m([^\x1b\n]*)\x1b\[27m", rb"\1", transcript)
    at = 0
    for n, line in enumerate(expected):
        if not line:
            continue
        found = transcript.find(line, at)
        if found < 0:
            raise BenchError(f"{name}: leaf's screen lacks display line {n + 1} of "
                             f"{len(expected)}, {line[:40]!r}... "
                             f"(got {transcript[:120]!r}...{transcript[-120:]!r})")
        at = found + len(line)
    if prompt and transcript.find(b"\x1b[7m", at) < 0:
        raise BenchError(f"{name}: no prompt in standout after the screen")


class Transcripts:
    """A session run once with what it writes kept, step by step."""

    def __init__(self, runner, session):
        with tempfile.TemporaryDirectory() as directory:
            prefix = os.path.join(directory, "step")
            session.run(runner, transcript=prefix)
            self.steps = []
            for i in range(len(os.listdir(directory))):
                with open(f"{prefix}.{i}", "rb") as f:
                    self.steps.append(f.read())

    def __getitem__(self, index):
        return self.steps[index]


def check_transcript(session, expectations):
    """A check that runs the session once and holds the transcripts of the
    given steps (index, name, display lines, prompt expected) to what they
    must show."""
    def check(runner):
        transcripts = Transcripts(runner, session)
        for index, name, lines, prompt in expectations:
            check_screen(name, transcripts[index], lines, prompt)
    return check


def check_copy(leaf, text):
    def check(runner):
        if not runner.capture([leaf, text], compare=text):
            raise BenchError("copy: leaf's output differs from the file")
    return check


def check_skip(leaf, text, skip):
    def check(runner):
        got = runner.capture([leaf, f"+{skip}", text])
        want = runner.capture(["tail", "-n", f"+{skip}", text])
        if got != want:
            raise BenchError(f"skip: leaf's output differs from tail's (got {got[:200]!r}...)")
    return check


def check_found_last_line(leaf, name, pattern, text):
    """The pattern matches the last line only: grep counts one line, and leaf
    starts two lines above it."""
    def check(runner):
        count = runner.capture(["grep", "-c", pattern, text], ok=(0, 1)).strip()
        if count != b"1":
            raise BenchError(f"{name}: the data is wrong, grep counts {count!r} lines "
                             f"matching {pattern!r}, not one")
        check_search_output(name, runner.capture([leaf, "+/" + pattern, text]),
                            last_lines(text, 3))
    return check


def check_not_found(leaf, name, pattern, path, message, grep_count=None):
    """A start-up search that fails leaves the copy whole, from the first
    byte; its message goes to standard error."""
    def check(runner):
        if grep_count is not None:
            count = runner.capture(["grep", "-c", pattern, path], ok=(0, 1)).strip()
            if count != grep_count:
                raise BenchError(f"{name}: the data is wrong, grep counts {count!r} lines "
                                 f"matching {pattern!r}, not {grep_count!r}")
        if not runner.capture([leaf, "+/" + pattern, path], compare=path,
                              errors=b"leaf: " + message + b"\n", ok=FAILED_SEARCH_OK):
            raise BenchError(f"{name}: leaf's output is not the whole file")
    return check


def check_long_line_search(leaf, long_line):
    def check(runner):
        # The needle ends the first and only line: the copy is the whole of it.
        if not runner.capture([leaf, "+/needle", long_line], compare=long_line, errors=b""):
            raise BenchError("search, one long line: leaf's output is not the whole file")
    return check


# --- The rows --------------------------------------------------------------------

def key_screens(path, width=SCREEN_COLUMNS):
    """What each key shows of the file at the width, as display lines: the
    first screen, the end, a screenful back from the end, a line back from
    the end, and the start."""
    tail = display_lines_at_end(path, width, 2 * PAGE_LINES + 1)
    start = display_lines_at_start(path, width, PAGE_LINES)
    return {"first": start, "End": tail[-PAGE_LINES:], "b": tail[:-PAGE_LINES][-PAGE_LINES:],
            "Up": tail[-PAGE_LINES - 1:-1], "Home": start}


def key_session(program, path, name, keys=LEAF_KEYS):
    """The session that times one key (End, b, Up or Home): End first but for
    End itself."""
    how = "prompt" if keys is LEAF_KEYS else LESS_PROMPT
    steps = wait(how)
    if name != "End":
        steps += key(keys["End"], how)
    steps += timed(key(keys[name], how))
    return Session([program, path], steps)


def key_check(leaf, path, name):
    screens = key_screens(path)
    session = key_session(leaf, path, name)
    expectations = [(0, "first screen", screens["first"], True)]
    if name != "End":
        expectations.append((1, "End", screens["End"], True))
    expectations.append((len(expectations), name, screens[name], True))
    return check_transcript(session, expectations)


def live_rows(leaf, data, size, quick, long_line_path, long_size):
    """The rows that today's leaf runs."""
    text, lines = data.text(size, 20, 100)
    small, _ = data.text(SMALL_SIZE, 20, 40)  # 1 KiB, over 23 lines: it has a prompt
    worst = data.worst()
    backrefs = data.backrefs()
    skip = lines - 10
    rows = [
        Row("copy", Run([leaf, text]), Run(["cat", text]), ratio=1.1,
            check=check_copy(leaf, text)),
        Row("skip", Run([leaf, f"+{skip}", text]), Run(["tail", "-n", f"+{skip}", text]),
            ratio=1.5, check=check_skip(leaf, text, skip)),
    ]
    for name, pattern in (("search, literal", SEARCH_LITERAL),
                          ("search, class", SEARCH_CLASS),
                          ("search, `.*` in the middle", SEARCH_MIDDLE)):
        rows.append(Row(f"{name} `{pattern}`", Run([leaf, "+/" + pattern, text]),
                        Run(["grep", "-c", pattern, text]), ratio=SEARCH_TARGET,
                        check=check_found_last_line(leaf, name, pattern, text)))
    # grep -c finds nothing here, which is its status 1.
    rows += [
        Row(f"search, never matching `{SEARCH_NEVER}`",
            Run([leaf, "+/" + SEARCH_NEVER, text], ok=FAILED_SEARCH_OK),
            Run(["grep", "-c", SEARCH_NEVER, text], ok=(1,)), ratio=SEARCH_TARGET,
            check=check_not_found(leaf, "search, never matching", SEARCH_NEVER, text,
                                  b"Pattern not found", grep_count=b"0")),
        Row("worst-case pattern", Run([leaf, "+/" + WORST_PATTERN, worst], ok=FAILED_SEARCH_OK),
            Run(["grep", "-c", WORST_PATTERN, worst], ok=(1,)), ratio=20,
            check=check_not_found(leaf, "worst-case pattern", WORST_PATTERN, worst,
                                  b"Pattern not found")),
        Row(f"search, one line of {show_size(long_size)}", Run([leaf, "+/needle", long_line_path]),
            Run(["grep", "-c", "needle", long_line_path]), ratio=3,
            check=check_long_line_search(leaf, long_line_path)),
        # No peer: grep's back-references take as long as they need.
        Row(f"back-references, {BACKREF_GROUPS} groups, lines without the c",
            Run([leaf, "+/" + BACKREF_PATTERN, worst], ok=FAILED_SEARCH_OK),
            limit=BACKREF_LIMIT_SECONDS,
            check=check_not_found(leaf, "back-references, lines without the c",
                                  BACKREF_PATTERN, worst, b"Pattern not found")),
        Row(f"back-references, {BACKREF_GROUPS} groups, {BACKREF_LINES} lines",
            Run([leaf, "+/" + BACKREF_PATTERN, backrefs], ok=FAILED_SEARCH_OK),
            limit=BACKREF_LIMIT_SECONDS,
            check=check_not_found(leaf, "back-references", BACKREF_PATTERN, backrefs,
                                  b"Regular expression botch")),
    ]

    # The first screen: from the start (before the fork) until the screen is
    # complete: leaf's and less's prompt, head's end.
    first = Session([leaf, text], wait() + LAP, measure="lap")
    first_check = check_transcript(first, [(0, "first screen", key_screens(text)["first"], True)])
    rows += [
        Row("first screen", first,
            Session(["less", text], wait(LESS_PROMPT) + LAP, measure="lap"),
            check=first_check),
        Row("first screen", first,
            Session(["head", "-n", str(PAGE_LINES), text], wait("exit") + LAP, measure="lap")),
        Row(f"first screen, {show_size(size)} against {show_size(SMALL_SIZE)}", first,
            Session([leaf, small], wait() + LAP, measure="lap"),
            peer_name=f"leaf on {show_size(SMALL_SIZE)}", ratio=1.5),
    ]

    # Piped in whole, paged to its end, then searched from its start: the
    # copy kept for going back is written to the disk the data is on.
    copy = PIPED_COPY

    def remove_copy():
        remove_scratch([copy])

    # End reads the whole input: past a second the work note shows, in
    # standout too, and only the prompt's own text ends the step.
    piped_steps = (wait() + key(END, LEAF_PROMPT) + key(HOME, LEAF_PROMPT)
                   + key("/needle\r", LEAF_PROMPT + "|exit") + LAP)
    piped = Session([leaf], piped_steps, measure="lap", stdin=["cat", text])
    piped_check = check_transcript(piped, [
        (0, "piped, first screen", key_screens(text)["first"], True),
        (1, "piped, End", key_screens(text)["End"], True),
        (2, "piped, Home", key_screens(text)["Home"], True),
        (3, "piped, /needle", [line.rstrip(b"\n") for line in
                               last_lines(text, 3).splitlines(keepends=True)], False),
    ])
    rows.append(Row(f"piped session ({show_size(size)} in, End, Home, `/needle`), kept on "
                    f"{disk_of(DATA_DIR)}", piped,
                    Run(["sh", "-c", 'cat "$0" | cat > "$1"', text, copy], before=remove_copy),
                    peer_name=f"`cat FILE | cat > COPY` on the same disk",
                    check=piped_check))

    # Keys on the text, against less's commands for the same.
    for name in ("End", "b", "Up", "Home"):
        label = name if name == "End" else f"{name} at the end"
        rows.append(Row(f"{label}, {show_size(size)} text",
                        key_session(leaf, text, name),
                        key_session("less", text, name, LESS_KEYS),
                        peer_name=f"less, `{LESS_KEYS[name]}`",
                        limit=0.010 if name == "End" else None,
                        check=key_check(leaf, text, name)))
    # F shows the end as End does, and waits there: a file is not read to
    # reach it.
    following = Session([leaf, text], wait() + timed(key("F", FOLLOWING_PROMPT)))
    rows.append(Row(f"F, {show_size(size)} text", following, key_session(leaf, text, "End"),
                    peer_name="leaf, End on the same text", limit=0.010,
                    check=check_transcript(following, [
                        (1, "F", key_screens(text)["End"], True)])))
    # A resize never reads on: the larger screen shows the lines of the first
    # screen again, each on one wider row.
    wide = lines_begun_at_start(text, SCREEN_COLUMNS, PAGE_LINES)
    resized = Session([leaf, text], wait() + timed(resize(WIDE_ROWS, WIDE_COLUMNS)))
    rows.append(Row(f"resize to {WIDE_ROWS}x{WIDE_COLUMNS} at the first screen", resized,
                    Session(["less", text], wait(LESS_PROMPT)
                            + timed(resize(WIDE_ROWS, WIDE_COLUMNS, LESS_PROMPT))),
                    peer_name="less",
                    check=check_transcript(resized, [(1, "resize", wide, True)])))

    # Keys inside a single long line, against the same key on the text (less
    # takes tens of seconds there, minutes on the longer line).
    for long_key_size in (QUICK_LONG_KEY_SIZES if quick else LONG_KEY_SIZES):
        line = data.long_line(long_key_size)
        for name in ("End", "b", "Up", "Home"):
            label = name if name == "End" else f"{name} at the end"
            limit = 0.020 if name == "b" and long_key_size == LONG_KEY_SIZES[1] else None
            rows.append(Row(f"{label}, one line of {show_size(long_key_size)}",
                            key_session(leaf, line, name), key_session(leaf, text, name),
                            peer_name=f"leaf, {name} on the {show_size(size)} text",
                            limit=limit, check=key_check(leaf, line, name)))

    idle_ms = QUICK_IDLE_MS if quick else IDLE_MS
    rows.append(Row(f"CPU idle at the prompt for {idle_ms / 1000:g} s",
                    Session([leaf, text], wait() + cpu(idle_ms), measure="cpu"),
                    limit=idle_ms / 1000 * IDLE_CPU_SHARE, rounds=IDLE_ROUNDS))
    return rows


# --- Rows for features still to come --------------------------------------------
#
# SWITCHED OFF. Each row below waits for a feature that today's leaf lacks:
# run them with --pending (they fail until the feature exists), and move a
# row into landed_rows() when its feature lands.

@contextlib.contextmanager
def growing(path, interval=0.1):
    """The file gains a line every interval while the block runs."""
    done = threading.Event()

    def grow():
        with open(path, "ab") as f:
            n = 0
            while not done.wait(interval):
                f.write(b"grown line %d\n" % n)
                f.flush()
                n += 1

    with open(path, "wb") as f:
        f.write(b"".join(b"line %d of the growing file\n" % n for n in range(100)))
    thread = threading.Thread(target=grow, daemon=True)
    thread.start()
    try:
        yield
    finally:
        done.set()
        thread.join()


def pending_rows(leaf, data, size, quick):
    """None today: every feature the benchmark measures has landed."""
    return []


def search_back_rows(leaf, text, size):
    """From the end back to the first line, against the forward search from
    the first line to the last."""
    screens = key_screens(text)
    last_three = [line.rstrip(b"\n") for line in last_lines(text, 3).splitlines(keepends=True)]
    backward = Session([leaf, text], wait() + key(END)
                       + timed(key(f"?{FIRST_LINE_MARKER}\r", LEAF_PROMPT)))
    forward = Session([leaf, text], wait() + timed(key("/needle\r", LEAF_PROMPT + "|exit")))

    def check_searches(runner):
        check_transcript(backward, [(2, "backward search", screens["first"], True)])(runner)
        check_transcript(forward, [(1, "forward search", last_three, False)])(runner)

    return [
        Row(f"backward search `?{FIRST_LINE_MARKER}`, {show_size(size)} from its end",
            backward, forward, peer_name="leaf, `/needle` from the first line", ratio=1.5,
            check=check_searches),
    ]


def highlighting_rows(leaf, text):
    """The screenfuls that keys show with every "a" of the text marked (the
    start-up search sets the pattern and finds it on the first line, so that
    the screen begins where it would without it), against the same keys
    without a pattern; and, the worst case, 9999 lines shown at once."""
    prompt = LEAF_PROMPT
    highlighted = 9999
    cases = [("the next screenful (space)", [], " "), ("End", [], END),
             ("b at the end", [END], "b"), (f"{highlighted} lines at once", [], f"{highlighted}z")]
    rows = []
    for label, before, timed_key in cases:
        steps = wait(prompt)
        for k in before:
            steps += key(k, prompt)
        steps += timed(key(timed_key, prompt))
        marked = Session([leaf, "+/a", text], steps)
        plain = Session([leaf, text], steps)
        rows.append(Row(f"highlighting, {label} with every `a` marked", marked, plain,
                        peer_name="leaf, the same without a pattern", ratio=1.1,
                        check=check_highlighting(marked, plain, len(before) + 1)))
    return rows


def check_highlighting(marked, plain, step):
    """The screen of the step shows the same text with a pattern as without
    one, the matches in standout."""
    def check(runner):
        with_marks = Transcripts(runner, marked)[step]
        without = Transcripts(runner, plain)[step]

        # What begins in standout (a row, the prompt) after a row that
        # filled the width first makes the terminal wrap with a blank.
        def shown(output):
            return strip_attributes(re.sub(rb" \r(?=\x1b\[7m)", b"", output))

        if shown(with_marks) != shown(without):
            raise BenchError("highlighting: the lines differ from those shown without it")
        # A screenful of this text holds a dozen matches at least; without
        # a pattern only the prompt and its end are sequences.
        if with_marks.count(b"\x1b[7m") < 12 or without.count(b"\x1b[") > 8:
            raise BenchError("highlighting: no highlighting of the matches, or some without it")
    return check


def landed_rows(leaf, data, size, quick):
    """The rows of features that came after the first benchmark: going back
    in a line as long as the text, the CPU that following and a cancelled
    End leave, and what highlighting the matches costs the screenfuls."""
    text, _ = data.text(size, 20, 100)
    idle_ms = QUICK_IDLE_MS if quick else IDLE_MS
    line = data.long_line(size)
    grown = GROWING_FILE

    # F follows the file as it grows, a line every 100 ms.
    following = Session([leaf, grown], wait() + key("F", "none") + cpu(idle_ms)
                        + key("\x03", "none"), measure="cpu", during=lambda: growing(grown))

    def check_following(runner):
        if b"grown line" not in Transcripts(runner, following)[2]:
            raise BenchError("following: the lines the file gained are not shown")

    cancelled = Session([leaf], wait() + key(END, "none") + pause(1000) + key("\x03")
                        + cpu(idle_ms), measure="cpu", stdin=["yes"])

    return [
        Row(f"b at the end, one line of {show_size(size)}",
            key_session(leaf, line, "b"), key_session(leaf, text, "b"),
            peer_name=f"leaf, b on the {show_size(size)} text", ratio=2,
            check=key_check(leaf, line, "b")),
        Row(f"Up at the end, one line of {show_size(size)}",
            key_session(leaf, line, "Up"), key_session(leaf, text, "b"),
            peer_name=f"leaf, b on the {show_size(size)} text", ratio=2,
            check=key_check(leaf, line, "Up")),
        Row(f"CPU following a growing file (`F`) for {idle_ms / 1000:g} s", following,
            limit=idle_ms / 1000 * IDLE_CPU_SHARE, rounds=IDLE_ROUNDS, check=check_following),
        # End on endless input, cancelled by Ctrl-C after a second: the prompt
        # must come back, and leaf stop reading.
        Row(f"CPU idle after a cancelled End on `yes |` for {idle_ms / 1000:g} s", cancelled,
            limit=idle_ms / 1000 * IDLE_CPU_SHARE, rounds=IDLE_ROUNDS,
            check=lambda runner: cancelled.run(runner)),
    ] + search_back_rows(leaf, text, size) + highlighting_rows(leaf, text)


def strip_attributes(output):
    """The output without its SGR sequences (ESC [ ... m)."""
    return re.sub(rb"\x1b\[[0-9;]*m", b"", output)


# --- The table -----------------------------------------------------------------

def table(results):
    header = ["case", "peer", "leaf", "peer's", "ratio", "target", "holds", "leaf peak RSS"]
    rows = [header]
    for r in results:
        memory = f"{r.rss_kib / 1024:.1f} MiB"
        figure = show_time(r.leaf) + (" CPU" if r.row.cpu else "")
        peer = show_time(r.peer) if r.peer is not None else "—"
        ratio = show_ratio(r.ratio) if r.ratio is not None else "—"
        if r.row.ratio is not None:
            target = f"≤ {r.row.ratio:g}"
        elif r.row.limit is not None:
            target = f"≤ {show_time(r.row.limit)}" + (" CPU" if r.row.cpu else "")
        else:
            target = "—"
        holds = "—" if r.holds is None else "yes" if r.holds else "NO"
        cells = [r.row.name, r.row.peer_name, figure, peer, ratio, target, holds,
                 memory + ("" if r.memory_holds else " (over 8 MiB)")]
        # A bar in a cell would end it, even inside backticks.
        rows.append([cell.replace("|", "\\|") for cell in cells])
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
    parser.add_argument("--only", help="only the rows whose name holds this text")
    parser.add_argument("--pending", action="store_true",
                        help="also the rows switched off until their feature exists")
    parser.add_argument("--table", help="where the markdown table goes "
                        "(default: BUILD_DIR/bench/results.md)")
    args = parser.parse_args()

    leaf = os.path.abspath(os.path.join(args.build_dir, "leaf"))
    if not os.access(leaf, os.X_OK):
        raise BenchError(f"no leaf at {leaf}; build it first")
    size = args.size or (QUICK_SIZE if args.quick else FULL_SIZE)
    budget = 1.0 if args.quick else 12.0
    table_path = args.table or os.path.join(args.build_dir, "bench", "results.md")

    data = Data(args.benchtool)
    _, lines = data.text(size, 20, 100)
    long_size = min(size, LONG_LINE_SIZE_LIMIT)
    long_line = data.long_line(long_size)
    small, _ = data.text(SMALL_SIZE, 20, 40)

    rows = live_rows(leaf, data, size, args.quick, long_line, long_size)
    rows += landed_rows(leaf, data, size, args.quick)
    pending = pending_rows(leaf, data, size, args.quick) if args.pending else []
    rows += pending
    if args.only:
        rows = [row for row in rows if args.only in row.name]
        if not rows:
            raise BenchError(f"no row's name holds {args.only!r}")
    if not shutil.which("less"):
        for row in rows:
            if row.peer and isinstance(row.peer, Session) and row.peer.command[0] == "less":
                row.peer = None
                row.peer_name = "less (not installed)"
                row.ratio = None

    runner = Runner(args.benchtool)
    try:
        for row in list(rows):
            if not row.check:
                continue
            try:
                row.check(runner)
            except BenchError as error:
                if row not in pending:
                    raise
                # A row whose feature is still to come is left out.
                print(f"pending row left out, {error}", flush=True)
                rows.remove(row)
        print("leaf's output checked: the copy equals the file, the skip equals tail's, "
              "each search starts two lines above its match (grep counts one) or leaves the "
              "copy whole, each key's screen shows the lines it must", flush=True)
        # The memory a search takes on a small file, for the long line's.
        small_rss = min(runner.time([leaf, "+/needle", small])[1] for _ in range(5))

        results = []
        for row in rows:
            print(f"  {row.name} ...", end="", flush=True)
            started = time.monotonic()
            result = row.measure(runner, budget, args.rounds)
            spread = f"leaf {show_range(result.leaf_range)}"
            if result.peer_range:
                spread += f", peer {show_range(result.peer_range)}"
            print(f" {result.rounds} rounds in {time.monotonic() - started:.1f} s ({spread})",
                  flush=True)
            results.append(result)
    finally:
        runner.close()
        remove_scratch()

    stamp = datetime.date.today().isoformat()
    heading = (f"{stamp}, {len(os.sched_getaffinity(0))} cores; text file {show_size(size)}, "
               f"{lines} lines; worst case {WORST_LINES} lines of {WORST_WIDTH} 'a'; "
               f"back-references {BACKREF_PATTERN} on {BACKREF_LINES} lines of "
               f"{BACKREF_WIDTH} 'a' and a 'c'; terminal {SCREEN_ROWS}x{SCREEN_COLUMNS}; "
               "medians of alternated runs, warm page cache")
    markdown = table(results)
    print()
    print(heading)
    print(markdown)
    os.makedirs(os.path.dirname(os.path.abspath(table_path)), exist_ok=True)
    with open(table_path, "w") as f:
        f.write(heading + "\n\n" + markdown + "\n")
    print(f"(the table is in {table_path})")
    peak = max((r.rss_kib for r in results), default=0)
    verdict = "holds" if peak <= MEMORY_TARGET_KIB else "DOES NOT HOLD"
    print(f"peak memory of leaf: {peak / 1024:.1f} MiB at most (target 8 MiB): {verdict}")
    long_results = [r for r in results
                    if isinstance(r.row.leaf, Run) and r.row.leaf.command[-1] == long_line]
    for r in long_results:
        verdict = "holds" if r.rss_kib <= small_rss + LONG_LINE_MARGIN_KIB else "DOES NOT HOLD"
        print(f"peak memory of the search of one line of {show_size(long_size)}: "
              f"{r.rss_kib / 1024:.1f} MiB, of {show_size(SMALL_SIZE)} of lines: "
              f"{small_rss / 1024:.1f} MiB (margin {show_size(LONG_LINE_MARGIN_KIB << 10)}): "
              f"{verdict}")
    missed = [r.row.name for r in results if r.holds is False]
    missed += [f"{r.row.name} (memory)" for r in results if not r.memory_holds]
    if missed:
        print("over target (reported, not failed): " + "; ".join(missed))


if __name__ == "__main__":
    try:
        main()
    except BenchError as error:
        print(f"\nbench: {error}", file=sys.stderr)
        sys.exit(1)
    except subprocess.CalledProcessError as error:
        print(f"\nbench: {error}", file=sys.stderr)
        sys.exit(1)
