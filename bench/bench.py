#!/usr/bin/python3
"""The file-level benchmark: textconv against glibc iconv, ICU uconv and nkf.

Run through bench/run.sh, which installs the tools and builds the project.
Each phase stores what it measured in CACHE/results.json, so the report can
be written again (--phases report) without measuring again.
"""

import argparse
import hashlib
import json
import math
import os
import platform
import queue
import random
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from datetime import datetime, timezone
from pathlib import Path

import corpus as corpus_builder

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
MIB = 1 << 20
GB = 10 ** 9

# textconv charset -> (glibc iconv name, ICU uconv name, nkf name, byte-order
# mark textconv writes in the window's form of the command line).
CHARSETS = {
    "euc-jp": ("EUC-JP-MS", "euc-jp-2007", "eucJP-ms", b""),
    "iso-2022-jp": ("ISO-2022-JP", "ISO_2022,locale=ja,version=0", "ISO-2022-JP", b""),
    "shift_jis": ("CP932", "ibm-943_P15A-2003", "CP932", b""),
    "unicodeFFFE": ("UTF-16BE", "UTF-16BE", "UTF-16BE", b"\xfe\xff"),
    "unicode": ("UTF-16LE", "UTF-16LE", "UTF-16LE", b"\xff\xfe"),
    "utf-8": ("UTF-8", "UTF-8", "UTF-8", b"\xef\xbb\xbf"),
}
# nkf writes the same bytes as the other two only when told to leave
# halfwidth katakana and MIME words alone (-x, -m0) and to map the JIS rows
# through Microsoft's tables (--ms-ucs-map: U+2015, not U+2014, for 1-29).
NKF_FLAGS = ["-x", "-m0", "--ms-ucs-map"]
# A line end in each charset's bytes, and the size of its code unit: inputs
# of other sizes are cut after one.
LINE_ENDS = {"unicode": (b"\r\x00\n\x00", 2), "unicodeFFFE": (b"\x00\r\x00\n", 2)}
INPUTS = list(CHARSETS)
TARGETS = ["euc-jp", "iso-2022-jp", "shift_jis", "unicode", "utf-8"]
PEERS = ["iconv", "uconv", "nkf"]
# textconv is timed three ways: pinned to one core, to two, and free on all
# the machine's cores. The peers are single-threaded; they are pinned to the
# one-core set. The floors are two durable copies of a file of the output's
# size: dd's, and durable_copy's, which also renames it into place and syncs
# the folder, as an atomic save must.
ONE_CORE, TWO_CORES = "textconv@1", "textconv@2"
CONFIGS = [ONE_CORE, TWO_CORES, "textconv"]
FLOOR, DURABLE = "dd", "durable copy"
# The pair the memory runs and the pipe use: a legacy file to UTF-8.
MEMORY_PAIR = ("shift_jis", "utf-8")
MEMORY_SIZES = [10 ** 7, 10 ** 8, GB, 5 * GB]
PEERS_AND_TEXTCONV = ["textconv"] + PEERS
MEMORY_TOOLS = PEERS_AND_TEXTCONV
BIG_BYTES = GB
PIPE_BYTES = 5 * GB
# The many-files row: small files cut from the corpus, converted in place.
TREE_FILES = 10000
TREE_CHARSETS = ["shift_jis"]
# The folders row: small files in place, 10,000 and 20,000 in one folder and
# 10,000 in a hundred, beside the durable floor of the same files.
FOLDER_LAYOUTS = [("10,000 in one folder", 10000, 10000), ("10,000 in 100 folders", 10000, 100),
                  ("20,000 in one folder", 20000, 20000)]
# The calls row: one small file per call, as find -exec and scripts convert.
NKF_MOST_FILES = 10000
CALL_BYTES = 1024
CALLS = 2000
# The joined row: texts converted into one output that -o saves atomically.
JOINED_PARTS = 10
JOINED_PART_BYTES = 2_700_000
PHASES = ["corpus", "pairs", "profile", "big", "memory", "pipe", "pipes", "joined", "tree", "folders",
          "calls", "window", "micro", "report"]


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def run(args, **kwargs):
    return subprocess.run([str(a) for a in args], capture_output=True, **kwargs)


class Context:
    def __init__(self, args):
        self.textconv = Path(args.textconv).resolve()
        self.converter = Path(args.converter).resolve() if args.converter else None
        self.codec_bench = Path(args.codec_bench).resolve() if args.codec_bench else None
        self.durable_copy = Path(args.durable_copy).resolve() if args.durable_copy else None
        self.durable_tree = Path(args.durable_tree).resolve() if args.durable_tree else None
        self.cache = Path(args.cache).resolve()
        self.out_dir = self.cache / "out"
        self.results_dir = Path(args.results).resolve()
        self.runs = args.runs
        self.corpus_bytes = args.corpus_bytes
        self.big_bytes = args.big_bytes
        self.memory_sizes = [int(float(v)) for v in args.memory_sizes.split(",")]
        self.pipe_bytes = args.pipe_bytes
        self.tree_files = args.tree_files
        self.tree_charsets = args.tree_charsets.split(",")
        self.quiet_cores = args.quiet_cores
        self.quiet_wait = args.quiet_wait
        self.retries = args.retries
        self.one_core = args.one_core
        self.two_cores = args.two_cores
        self.results_file = self.cache / "results.json"
        self.results = json.loads(self.results_file.read_text()) if self.results_file.exists() else {}

    def save(self):
        self.results_file.write_text(json.dumps(self.results, indent=1))

    def input_file(self, charset):
        return self.cache / corpus_builder.INPUTS[charset][0]

    @property
    def corpus_file(self):
        return self.cache / "corpus.utf-8.txt"


# --- the corpus ---------------------------------------------------------------

def phase_corpus(ctx):
    stamp = ctx.cache / "corpus.stamp"
    wanted = f"{ctx.corpus_bytes} bytes at least in every input\n"
    files = [ctx.corpus_file] + [ctx.input_file(c) for c in INPUTS]
    if stamp.exists() and stamp.read_text() == wanted and all(f.exists() for f in files):
        log(f"corpus: cached in {ctx.cache}")
    else:
        ctx.cache.mkdir(parents=True, exist_ok=True)
        stamp.unlink(missing_ok=True)
        built = run([sys.executable, HERE / "corpus.py", ctx.textconv, "/usr/share/man/ja",
                     ctx.cache, ctx.corpus_bytes], text=True)
        sys.stdout.write(built.stdout)
        if built.returncode != 0:
            sys.exit(f"corpus: failed\n{built.stderr}")
        (ctx.cache / "corpus.log").write_text(built.stdout)
        stamp.write_text(wanted)
    summary = (ctx.cache / "corpus.log").read_text() if (ctx.cache / "corpus.log").exists() else ""
    ctx.results["corpus"] = {
        "bytes": ctx.corpus_file.stat().st_size,
        "inputs": {c: ctx.input_file(c).stat().st_size for c in INPUTS},
        "summary": [line for line in summary.splitlines() if "manual pages" in line],
        "left_out": [line for line in summary.splitlines() if "left out" in line],
    }


# --- the 30 pairs -------------------------------------------------------------

class Command:
    """One command to time: its argv, the file it writes (removed before each
    run, so that no run replaces an earlier run's output), and where its
    standard input comes from and its standard output goes."""

    def __init__(self, argv, output=None, stdin=None, stdout=None, cwd=None):
        self.argv = [str(a) for a in argv]
        self.output = Path(output) if output else None
        self.stdin, self.stdout, self.cwd = stdin, stdout, cwd

    def pinned(self, cores):
        return Command(["taskset", "-c", cores] + self.argv, self.output, self.stdin,
                       self.stdout, self.cwd)


def commands(ctx, source, target, src=None, out=None):
    """Each converter's command for one pair, all reading the same input."""
    src = src or ctx.input_file(source)
    out = out or ctx.out_dir
    iconv_from, uconv_from, nkf_from, _ = CHARSETS[source]
    iconv_to, uconv_to, nkf_to, _ = CHARSETS[target]
    mine, iconv, uconv, nkf = (out / f"{name}.{target}" for name in PEERS_AND_TEXTCONV)
    return {
        "textconv": Command([ctx.textconv, source, src, target, mine], mine),
        "iconv": Command(["iconv", "-f", iconv_from, "-t", iconv_to, "-o", iconv, src], iconv),
        "uconv": Command(["uconv", "-f", uconv_from, "-t", uconv_to, "-o", uconv, src], uconv),
        "nkf": Command(["nkf"] + NKF_FLAGS + [f"--ic={nkf_from}", f"--oc={nkf_to}", "-O", src,
                                               nkf], nkf),
    }


def pinned(cores, argv):
    return ["taskset", "-c", cores] + list(argv)


class Run:
    """One run of a command: wall time (a monotonic clock), exit code, CPU time
    (all threads, from the child's rusage) and peak RSS. The command runs
    under GNU time, whose %M is the peak RSS: the kernel counts the memory of
    the process that started the command before it became the command, so a
    small starter keeps Python's own memory out of the figure."""

    def __init__(self, command: Command, stderr_file: Path):
        rss_file = stderr_file.with_suffix(".rss")
        if command.output:
            command.output.unlink(missing_ok=True)
        stdout = open(command.stdout, "wb") if command.stdout else subprocess.DEVNULL
        try:
            with open(stderr_file, "wb") as stderr:
                started = time.perf_counter()
                process = subprocess.Popen(
                    ["/usr/bin/time", "-f", "%M", "-o", str(rss_file)] + command.argv,
                    stdin=command.stdin if command.stdin is not None else subprocess.DEVNULL,
                    stdout=stdout, stderr=stderr, cwd=command.cwd)
                _, status, usage = os.wait4(process.pid, 0)
                self.seconds = time.perf_counter() - started
        finally:
            if command.stdout:
                stdout.close()
        process.returncode = self.exit = os.waitstatus_to_exitcode(status)
        self.cpu_seconds = usage.ru_utime + usage.ru_stime
        # The peers leave their output to be written back later, when it
        # would weigh on whichever command runs then (a journal commit of an
        # fsync waits for it): every output is flushed here, untimed.
        if command.output and command.output.is_file():
            settled = os.open(command.output, os.O_RDONLY)
            try:
                os.fsync(settled)
            finally:
                os.close(settled)
        figures = rss_file.read_text().split() if rss_file.exists() else []
        rss_file.unlink(missing_ok=True)
        self.rss_kib = int(figures[-1]) if figures and figures[-1].isdigit() else 0
        lines = stderr_file.read_text(errors="replace").strip().splitlines()
        self.error = next((line for line in lines if not line.startswith("Command exited")), "")


def take_turns(named, rounds, scratch: Path, warmup=0, before_each=None):
    """Runs the commands in turn, round after round, each round starting one
    further along, so that a change in the machine's load falls on all alike.
    The first `warmup` rounds are not counted. `before_each(name)`, if given,
    prepares what a command works on, untimed."""
    names = list(named)
    runs = {name: [] for name in names}
    for round_number in range(warmup + rounds):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            if before_each:
                before_each(name)
            measured = Run(named[name], scratch)
            if measured.exit != 0:
                sys.exit(f"{name} failed in a timed run: {measured.error}")
            if round_number >= warmup:
                runs[name].append(measured)
    scratch.unlink(missing_ok=True)
    return {name: summary(measured) for name, measured in runs.items()}


def summary(runs):
    """Every run's wall and CPU time, in round order, so that ratios can be
    taken round by round, and their medians."""
    times = [r.seconds for r in runs]
    cpu_times = [r.cpu_seconds for r in runs]
    return {"median": statistics.median(times), "min": min(times), "max": max(times),
            "times": times, "cpu_times": cpu_times, "cpu_median": statistics.median(cpu_times),
            "cpu_total": sum(cpu_times), "rss_kib": max(r.rss_kib for r in runs)}


def busy_cpu_seconds():
    """CPU time the whole machine has spent busy since boot, all processes."""
    fields = [int(v) for v in Path("/proc/stat").read_text().split("\n", 1)[0].split()[1:]]
    idle = fields[3] + fields[4]  # idle and iowait
    return (sum(fields[:8]) - idle) / os.sysconf("SC_CLK_TCK")


def first_difference(reference: Path, skip: int, other: Path):
    """None when `other` equals `reference` without its first `skip` bytes."""
    compared = run(["cmp", "-i", f"{skip}:0", reference, other], text=True)
    if compared.returncode == 0:
        return None
    text = (compared.stdout + compared.stderr).strip()
    byte = re.search(r"byte (\d+)", text)
    if byte:
        return f"differs at byte {int(byte.group(1)) - 1}"
    if "EOF" in text:
        return "output shorter" if str(other) in text.split("EOF")[1] else "output longer"
    return f"differs ({text})"


def wait_for_quiet(ctx):
    """Waits, up to a limit, until other processes keep fewer than
    ctx.quiet_cores cores busy, so that each pair starts on a quiet machine."""
    deadline = time.monotonic() + ctx.quiet_wait
    while True:
        before = busy_cpu_seconds()
        time.sleep(1)
        others = busy_cpu_seconds() - before
        if others < ctx.quiet_cores or time.monotonic() >= deadline:
            return others


def floor_commands(ctx, copied: Path):
    """The two durable copies of a file of the output's size."""
    dd_out, durable_out = ctx.out_dir / "floor.dd", ctx.out_dir / "floor.durable"
    floors = {FLOOR: Command(["dd", f"if={copied}", f"of={dd_out}", "bs=1M", "conv=fsync",
                              "status=none"], dd_out)}
    if ctx.durable_copy:
        floors[DURABLE] = Command([ctx.durable_copy, copied, durable_out], durable_out)
    return floors


def measure_pair(ctx, source, target):
    """The first run of each converter is the warm-up, and its output is checked
    against textconv's; only converters that wrote the same bytes are timed."""
    argv = commands(ctx, source, target)
    scratch = ctx.out_dir / "stderr.txt"
    pair = {"input_bytes": ctx.input_file(source).stat().st_size, "tools": {},
            "cores_busy_at_start": wait_for_quiet(ctx)}
    busy_before, started = busy_cpu_seconds(), time.monotonic()
    first = Run(argv["textconv"], scratch)
    own_cpu = first.cpu_seconds
    mine = argv["textconv"].output
    if first.exit != 0:
        pair["tools"]["textconv"] = {"status": f"failed: {first.error}"}
        return pair
    bom = len(CHARSETS[target][3])
    pair["output_bytes"] = mine.stat().st_size - bom
    # The floors copy a file of the output's size that no timed run replaces.
    copied = ctx.out_dir / "floor.in"
    shutil.copyfile(mine, copied)
    os.sync()
    timed = {ONE_CORE: argv["textconv"].pinned(ctx.one_core),
             TWO_CORES: argv["textconv"].pinned(ctx.two_cores),
             "textconv": argv["textconv"], **floor_commands(ctx, copied)}
    for name in timed:
        pair["tools"][name] = {"status": "ok"}
    for peer in PEERS:
        first = Run(argv[peer], scratch)
        own_cpu += first.cpu_seconds
        if first.exit != 0:
            status = f"refused (exit {first.exit}: {first.error[:80]})"
        else:
            status = first_difference(mine, bom, argv[peer].output) or "ok"
        pair["tools"][peer] = {"status": status, "rss_kib": first.rss_kib}
        if status == "ok":
            timed[peer] = argv[peer].pinned(ctx.one_core)
    for name, timing in take_turns(timed, ctx.runs, scratch).items():
        pair["tools"][name].update(timing)
        own_cpu += timing["cpu_total"]
    # Cores kept busy by everything else on the machine while this pair ran: a
    # multi-threaded converter loses more to them than a single-threaded one.
    pair["other_cores"] = max(0.0, busy_cpu_seconds() - busy_before - own_cpu) / (
        time.monotonic() - started)
    for command in list(argv.values())[1:] + list(floor_commands(ctx, copied).values()):
        command.output.unlink(missing_ok=True)
    copied.unlink()
    return pair


def measure_quietly(ctx, source, target):
    """Measures a pair again when other work kept cores busy during it, and
    keeps the attempt with the least of it; the choice never looks at times."""
    attempts = []
    for _ in range(1 + ctx.retries):
        attempts.append(measure_pair(ctx, source, target))
        if attempts[-1].get("other_cores", 0) < ctx.quiet_cores:
            break
    chosen = min(attempts, key=lambda a: a.get("other_cores", 0))
    chosen["attempts"] = len(attempts)
    return chosen


def load_average():
    return Path("/proc/loadavg").read_text().split()[0]


def phase_pairs(ctx):
    ctx.out_dir.mkdir(parents=True, exist_ok=True)
    load_before = load_average()
    pairs = {}
    for source in INPUTS:
        for target in TARGETS:
            key = f"{source}>{target}"
            pairs[key] = measure_quietly(ctx, source, target)
            tools = pairs[key]["tools"]
            log(f"pairs: {key}: " + ", ".join(
                f"{n} {t['median']:.3f}s" if "median" in t else f"{n} {t['status']}"
                for n, t in tools.items()))
    for target in TARGETS:
        (ctx.out_dir / f"textconv.{target}").unlink(missing_ok=True)
    ctx.results["pairs"] = pairs
    ctx.results.pop("floor", None)
    # Other work on the machine takes cores from the multi-threaded converter first.
    ctx.results["pairs_load"] = [load_before, load_average()]


# --- where textconv's time goes -----------------------------------------------

STAGES = [  # (stage, patterns in the call chain, checked from the leaf outwards)
    ("read", ["FileReader::Read", "ReadWholeFile", "ReadFile", "ksys_read", "ksys_pread",
              "sys_pread64"]),
    # Loading and saving code outside the codecs (a plain copy of UTF-16 text,
    # cutting the text into pieces) counts as decoding and encoding.
    ("decode", ["Decode", "LoadText"]),
    ("copy", ["CopyTo", "WriteAt", "Writable"]),
    ("write", ["FileWriter::Write", "ksys_write", "ksys_pwrite"]),
    ("encode", ["Encode", "SaveText"]),
    ("fsync, rename", ["Commit", "fsync", "rename"]),
    ("threads", ["clone", "start_thread", "pthread_create", "wake_up_new_task"]),
    ("free, exit", ["munmap", "exit_mmap", "do_exit", "__libc_free", "_int_free"]),
]


def stage_of(chain):
    for frame in chain:
        for stage, patterns in STAGES:
            if any(p in frame for p in patterns):
                return stage
    return "start-up, other"


def profile_pair(ctx, source, target, data: Path):
    argv = commands(ctx, source, target)["textconv"].argv
    recorded = run(["perf", "record", "-q", "-e", "cpu-clock", "-F", "1000", "--call-graph",
                    "dwarf,16384", "-o", data, "--"] + argv)
    if recorded.returncode != 0:
        return {"error": recorded.stderr.decode(errors="replace")[:200]}
    script = run(["perf", "script", "-i", data, "-F", "ip,sym"], text=True, errors="replace")
    samples, faults = {}, 0
    for block in script.stdout.split("\n\n"):
        # Each line is "address symbol"; the leaf comes first.
        chain = [line.split(None, 1)[-1] for line in block.strip().splitlines() if line.strip()]
        if not chain:
            continue
        stage = stage_of(chain)
        samples[stage] = samples.get(stage, 0) + 1
        faults += any("exc_page_fault" in f for f in chain)
    total = sum(samples.values())
    # Waiting is what cpu-clock cannot see: time blocked in fsync mostly.
    traced = run(["strace", "-f", "-T", "-e", "trace=fsync,fdatasync", "-o", data.with_suffix(".st")]
                 + argv)
    fsync_s = sum(float(m) for m in re.findall(r"<([\d.]+)>", data.with_suffix(".st").read_text())) \
        if traced.returncode == 0 else None
    data.unlink(missing_ok=True)
    data.with_suffix(".st").unlink(missing_ok=True)
    return {"samples": total, "shares": {s: n / total for s, n in samples.items()},
            "page_fault_share": faults / total if total else 0, "fsync_wall_s": fsync_s}


def phase_profile(ctx):
    if shutil.which("perf") is None or run(["perf", "record", "-q", "-o", "/dev/null", "true"]).returncode:
        log("profile: perf is not usable here; skipped")
        ctx.results["profile"] = {}
        return
    ctx.out_dir.mkdir(parents=True, exist_ok=True)
    profiles = {}
    for source in INPUTS:
        for target in TARGETS:
            key = f"{source}>{target}"
            profiles[key] = profile_pair(ctx, source, target, ctx.out_dir / "perf.data")
    for target in TARGETS:
        (ctx.out_dir / f"textconv.{target}").unlink(missing_ok=True)
    ctx.results["profile"] = profiles
    log("profile: done")


# --- memory against the input's size -------------------------------------------

def make_sized(source: Path, charset, min_bytes: int, target: Path):
    """At least `min_bytes` of `source` (the input in `charset`), repeated as
    needed, ending after a line end."""
    line_end, unit = LINE_ENDS.get(charset, (b"\r\n", 1))
    with open(source, "rb") as src, open(target, "wb") as dst:
        written = 0
        while written < min_bytes + MIB:
            block = src.read(1 << 24)
            if not block:
                src.seek(0)
                continue
            dst.write(block)
            written += len(block)
    with open(target, "rb+") as f:
        start = min_bytes - min_bytes % unit
        f.seek(start)
        tail = f.read(MIB)
        end = tail.find(line_end)
        while end % unit:
            end = tail.find(line_end, end + 1)
        f.truncate(start + end + len(line_end))
    return target.stat().st_size


def available_memory():
    for line in Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemAvailable:"):
            return int(line.split()[1]) * 1024
    return 0


def room_for(ctx, size, disk):
    """Why a run on `size` bytes cannot be made here, or None: a converter may
    hold its whole input and output, so twice the input in free memory, and
    `disk` bytes of free disk."""
    memory = 2 * size + (2 << 30)
    if available_memory() < memory:
        return f"needs {memory / (1 << 30):.1f} GiB of free memory"
    if shutil.disk_usage(ctx.cache).free < disk + (2 << 30):
        return f"needs {(disk + (2 << 30)) / (1 << 30):.1f} GiB of free disk"
    return None


def phase_big(ctx):
    """Peak memory of textconv, free on all cores, on every pair at a larger
    size (one run each: memory does not vary from run to run)."""
    big = {}
    scratch = ctx.out_dir / "stderr.txt"
    for source in INPUTS:
        sized = ctx.out_dir / f"big.{source}"
        lacking = room_for(ctx, ctx.big_bytes, 4 * ctx.big_bytes)
        if lacking:
            for target in TARGETS:
                big[f"{source}>{target}"] = {"skipped": lacking}
            continue
        size = make_sized(ctx.input_file(source), source, ctx.big_bytes, sized)
        for target in TARGETS:
            command = commands(ctx, source, target, src=sized)["textconv"]
            converted = Run(command, scratch)
            big[f"{source}>{target}"] = {"input_bytes": size, "exit": converted.exit,
                                         "wall_s": converted.seconds,
                                         "cpu_s": converted.cpu_seconds,
                                         "rss_kib": converted.rss_kib,
                                         "error": converted.error[:300]}
            command.output.unlink(missing_ok=True)
            log(f"big: {source}>{target}: {converted.seconds:.2f}s, exit {converted.exit}, "
                f"{converted.rss_kib // 1024} MiB RSS")
        sized.unlink()
    scratch.unlink(missing_ok=True)
    ctx.results["big"] = big


def phase_memory(ctx):
    """Peak memory (and time) of textconv and each peer on one pair, at input
    sizes from ten megabytes to gigabytes; every output is compared with
    textconv's."""
    source, target = MEMORY_PAIR
    bom = len(CHARSETS[target][3])
    scratch = ctx.out_dir / "stderr.txt"
    memory = {}
    for size_wanted in ctx.memory_sizes:
        sized = ctx.out_dir / f"memory.{source}"
        lacking = room_for(ctx, size_wanted, 4 * size_wanted)
        if lacking:
            memory[str(size_wanted)] = {"skipped": lacking}
            log(f"memory: {size_wanted} bytes: skipped, {lacking}")
            continue
        size = make_sized(ctx.input_file(source), source, size_wanted, sized)
        entry = {"input_bytes": size, "tools": {}}
        named = commands(ctx, source, target, src=sized)
        for name in MEMORY_TOOLS:
            command = named[name] if name == "textconv" else named[name].pinned(ctx.one_core)
            converted = Run(command, scratch)
            result = {"exit": converted.exit, "wall_s": converted.seconds,
                      "cpu_s": converted.cpu_seconds, "rss_kib": converted.rss_kib,
                      "error": converted.error[:300]}
            if converted.exit == 0 and name != "textconv":
                mine = named["textconv"].output
                result["status"] = (first_difference(mine, bom, command.output) or "ok") \
                    if mine.exists() else "textconv's output missing"
                command.output.unlink(missing_ok=True)
            entry["tools"][name] = result
            log(f"memory: {size} bytes: {name} {converted.seconds:.2f}s, exit {converted.exit}, "
                f"{converted.rss_kib // 1024} MiB RSS")
        named["textconv"].output.unlink(missing_ok=True)
        sized.unlink()
        memory[str(size_wanted)] = entry
    scratch.unlink(missing_ok=True)
    ctx.results["memory"] = memory


def phase_pipe(ctx):
    """textconv reading a gzip'ed file through zcat, writing standard output
    to a file: peak memory, and the output against glibc iconv's byte for byte."""
    source, target = MEMORY_PAIR
    member, packed = ctx.cache / f"input.{source}.gz", ctx.out_dir / f"pipe.{source}.gz"
    out = ctx.out_dir / "pipe.out"
    scratch = ctx.out_dir / "stderr.txt"
    lacking = room_for(ctx, 0, 3 * ctx.pipe_bytes)
    if lacking:
        ctx.results["pipe"] = {"skipped": lacking}
        log(f"pipe: skipped, {lacking}")
        return
    if not member.exists() or member.stat().st_mtime < ctx.input_file(source).stat().st_mtime:
        with open(member.with_suffix(".tmp"), "wb") as packed_member:
            subprocess.run(["gzip", "-1", "-c", str(ctx.input_file(source))],
                           stdout=packed_member, check=True)
        member.with_suffix(".tmp").replace(member)
    # gzip members one after another are one gzip stream to zcat: the input
    # file, repeated until there is enough of it.
    copies = -(-ctx.pipe_bytes // ctx.input_file(source).stat().st_size)
    with open(packed, "wb") as f:
        for _ in range(copies):
            with open(member, "rb") as m:
                shutil.copyfileobj(m, f, 1 << 24)
    size = copies * ctx.input_file(source).stat().st_size
    unpack = subprocess.Popen(["zcat", str(packed)], stdout=subprocess.PIPE)
    converted = Run(Command([ctx.textconv, "-f", source, "-t", target], out, stdin=unpack.stdout,
                            stdout=out), scratch)
    unpack.stdout.close()
    unpack.wait()
    entry = {"input_bytes": size, "exit": converted.exit, "wall_s": converted.seconds,
             "cpu_s": converted.cpu_seconds, "rss_kib": converted.rss_kib,
             "error": converted.error[:300], "output_bytes": out.stat().st_size}
    log(f"pipe: {size} bytes in {converted.seconds:.1f}s, exit {converted.exit}, "
        f"{converted.rss_kib // 1024} MiB RSS")
    # glibc iconv holds its whole standard input before it converts.
    lacking = room_for(ctx, size, 0)
    if converted.exit == 0 and lacking:
        entry["compared"] = f"not compared: iconv {lacking}"
    elif converted.exit == 0:
        with open(out, "rb") as f:
            entry["bom"] = f.read(3) == CHARSETS[target][3]
        # The peer's output, streamed into cmp, confirms every byte without a
        # second file.
        unpack = subprocess.Popen(["zcat", str(packed)], stdout=subprocess.PIPE)
        peer = subprocess.Popen(["iconv", "-f", CHARSETS[source][0], "-t", CHARSETS[target][0]],
                                stdin=unpack.stdout, stdout=subprocess.PIPE)
        unpack.stdout.close()
        skip = 3 if entry["bom"] else 0
        compared = run(["cmp", "-i", f"{skip}:0", out, "-"], stdin=peer.stdout, text=True)
        peer.stdout.close()
        peer.wait()
        unpack.wait()
        entry["matches_iconv"] = compared.returncode == 0 and peer.returncode == 0
        entry["compared"] = (compared.stdout + compared.stderr).strip()[:200]
        log(f"pipe: output {'equals' if entry['matches_iconv'] else 'differs from'} iconv's")
    for f in (packed, out, scratch):
        f.unlink(missing_ok=True)
    ctx.results["pipe"] = entry


def timed_shell(cores, line):
    """Wall and CPU seconds (every process of the line, from wait4's rusage)
    and the peak RSS in KiB of `line` run by sh, pinned to `cores`."""
    started = time.monotonic()
    child = subprocess.Popen(["taskset", "-c", cores, "/bin/sh", "-c", line])
    _, status, usage = os.wait4(child.pid, 0)
    return {"wall_s": time.monotonic() - started, "cpu_s": usage.ru_utime + usage.ru_stime,
            "rss_kib": usage.ru_maxrss, "exit": os.waitstatus_to_exitcode(status)}


def phase_pipes(ctx):
    """A conversion between two pipes, `cat INPUT | textconv | wc -c`, on one
    core and on five, beside `cat INPUT | cat | wc -c` on one, of --pipe-bytes
    of input: the commands take turns, one run each per round, and each
    figure is a median."""
    source, target = "shift_jis", "utf-8"
    five = five_cores(ctx)
    # The input file, repeated until there is enough of it.
    size = ctx.input_file(source).stat().st_size
    copies = -(-ctx.pipe_bytes // size)
    source_files = " ".join([shlex.quote(str(ctx.input_file(source)))] * copies)
    convert = (f"cat {source_files} | {shlex.quote(str(ctx.textconv))} -f {source} -t {target}"
               f" | wc -c > /dev/null")
    copy = f"cat {source_files} | cat | wc -c > /dev/null"
    # The copy on five cores too: whether cat and wc -c bound the five.
    lines = {"cat | cat, one core": (ctx.one_core, copy),
             "cat | cat, five cores": (five, copy),
             "textconv, one core": (ctx.one_core, convert),
             "textconv, five cores": (five, convert)}
    entry = {"input_bytes": copies * size, "five_cores": five,
             "source": source, "target": target, "runs": ctx.runs}
    entry.update(alternated("pipes", lines, ctx.runs))
    ctx.results["pipes"] = entry


def five_cores(ctx):
    """Five cores from the one-core CPU on, or up to it where the machine ends."""
    first = max(0, min(int(ctx.one_core), (os.cpu_count() or 5) - 5))
    return f"{first}-{first + 4}"


def alternated(phase, lines, runs):
    """Each of `lines` (name: (cores, shell line)) run `runs` times, taking
    turns, one run each per round after a first round that warms the page
    cache: the median wall and CPU seconds, the peak RSS and the worst exit
    of each."""
    measured = {name: [] for name in lines}
    names = list(lines)
    for round_number in range(runs + 1):
        turn = names[round_number % len(names):] + names[:round_number % len(names)]
        for name in turn:
            result = timed_shell(*lines[name])
            if round_number:
                measured[name].append(result)
    entry = {}
    for name, results in measured.items():
        entry[name] = {key: statistics.median(m[key] for m in results)
                       for key in ("wall_s", "cpu_s")}
        entry[name]["rss_kib"] = max(m["rss_kib"] for m in results)
        entry[name]["exit"] = max(m["exit"] for m in results)
        log(f"{phase}: {name}: {entry[name]['wall_s']:.3f} s wall, {entry[name]['cpu_s']:.3f} s CPU")
    return entry


def phase_joined(ctx):
    """Texts joined into one output, `textconv -o OUT PART...`, which saves OUT
    atomically, beside `textconv PART... > OUT` on the same five cores: ten
    parts of the corpus input, 27 MB, the commands taking turns, each figure a
    median. The joined output is written straight into its one new file, so
    TMPDIR, an empty folder of its own here, must stay empty."""
    source, target = "shift_jis", "utf-8"
    work = ctx.cache / "joined"
    shutil.rmtree(work, ignore_errors=True)
    (work / "tmp").mkdir(parents=True)
    parts = write_joined_parts(ctx.input_file(source), work, LINE_ENDS.get(source, (b"\r\n", 1))[0])
    named = " ".join(shlex.quote(str(p)) for p in parts)
    textconv = f"TMPDIR={shlex.quote(str(work / 'tmp'))} {shlex.quote(str(ctx.textconv))}"
    joined = work / "joined.txt"
    redirected = work / "redirected.txt"
    lines = {"-o": (five_cores(ctx), f"{textconv} -f {source} -t {target} -o {joined} {named}"),
             ">": (five_cores(ctx), f"{textconv} -f {source} -t {target} {named} > {redirected}")}
    entry = {"input_bytes": sum(p.stat().st_size for p in parts), "parts": len(parts),
             "cores": five_cores(ctx), "source": source, "target": target, "runs": ctx.runs}
    entry.update(alternated("joined", lines, ctx.runs))
    entry["same_output"] = joined.read_bytes() == redirected.read_bytes()
    entry["tmpdir_left"] = len(list((work / "tmp").iterdir()))
    ctx.results["joined"] = entry
    shutil.rmtree(work, ignore_errors=True)


def write_joined_parts(source: Path, work: Path, line_end: bytes):
    """The parts, each of whole lines, written into `work`. Its own function,
    so that the input read for them is freed before the timed runs: a child
    counts the memory of the process it was forked from in its peak RSS."""
    data = source.read_bytes()
    parts, start = [], 0
    for i in range(JOINED_PARTS):
        end = data.find(line_end, start + JOINED_PART_BYTES)
        end = len(data) if end < 0 else end + len(line_end)
        parts.append(work / f"part{i}.txt")
        parts[-1].write_bytes(data[start:end])
        start = end
    return parts


def joined_line(results):
    joined = results.get("joined")
    if not joined:
        return "Not measured (phase not run)."
    o, redirected = joined["-o"], joined[">"]
    ratio = o["wall_s"] / redirected["wall_s"]
    return (f"`textconv -f {joined['source']} -t {joined['target']} -o OUT PART...` of "
            f"{joined['parts']} parts, {size_label(joined['input_bytes'])} in all, on CPUs "
            f"{joined['cores']}, median of {joined['runs']} rounds: {o['wall_s']:.3f} s wall "
            f"(CPU {o['cpu_s']:.3f} s) against `> OUT` {redirected['wall_s']:.3f} s (CPU "
            f"{redirected['cpu_s']:.3f} s): {ratio:.2f} × (≤ 1.1: {'yes' if ratio <= 1.1 else '**no**'}); "
            f"the same bytes: {'yes' if joined['same_output'] else '**no**'}; files left in TMPDIR: "
            f"{joined['tmpdir_left']}.")


def pipes_line(results):
    pipes = results.get("pipes")
    if not pipes:
        return "Not measured (phase not run)."
    one, five = pipes["textconv, one core"], pipes["textconv, five cores"]
    floor = pipes["cat | cat, one core"]
    scaling = one["wall_s"] / five["wall_s"]
    over_cat = one["wall_s"] / floor["wall_s"]
    return (f"`cat INPUT | textconv -f {pipes['source']} -t {pipes['target']} | wc -c` on "
            f"{size_label(pipes['input_bytes'])} of {pipes['source']}, median of {pipes['runs']} "
            f"rounds: one core {one['wall_s']:.3f} s wall (CPU {one['cpu_s']:.3f} s), five cores "
            f"(CPUs {pipes['five_cores']}) {five['wall_s']:.3f} s (CPU {five['cpu_s']:.3f} s), "
            f"`cat | cat | wc -c` on one core {floor['wall_s']:.3f} s"
            + (f", on the five {pipes['cat | cat, five cores']['wall_s']:.3f} s"
               if "cat | cat, five cores" in pipes else "")
            + ". Five cores "
            f"{scaling:.2f} × one core's throughput (≥ 2: {'yes' if scaling >= 2 else '**no**'}); "
            f"one core {over_cat:.2f} × `cat | cat` (≤ 1.5: {'yes' if over_cat <= 1.5 else '**no**'}); "
            f"peak RSS {max(one['rss_kib'], five['rss_kib']) / 1024:.0f} MiB (≤ {MEMORY_LIMIT_MIB}: "
            f"{'yes' if max(one['rss_kib'], five['rss_kib']) * 1024 <= memory_limit() else '**no**'}).")


# --- many small files, converted in place ------------------------------------------

def tree_pieces(ctx, charset, count=None):
    """TREE_FILES (or `count`) pieces of the input in `charset`, each a run of
    whole lines, of sizes spread from 200 bytes to 40 KB (evenly on a log
    scale), in a fixed order: the files of the tree."""
    data = ctx.input_file(charset).read_bytes()
    line_end, _ = LINE_ENDS.get(charset, (b"\r\n", 1))
    chooser = random.Random(20261221)
    pieces, start = [], 0
    for _ in range(count or ctx.tree_files):
        wanted = int(math.exp(chooser.uniform(math.log(200), math.log(40000))))
        if start + wanted >= len(data):
            start = 0
        end = data.find(line_end, start + wanted)
        end = len(data) if end < 0 else end + len(line_end)
        pieces.append(data[start:end])
        start = end
    return pieces


def tree_names(count, per_folder=100):
    """Relative paths: a hundred files (or `per_folder`) to a folder."""
    return [f"d{i // per_folder:03d}/f{i:05d}.txt" for i in range(count)]


def lay_out_tree(root: Path, names, pieces):
    """Writes the tree afresh, every file and folder synced, so that nothing
    the layout wrote is left for the timed run to flush. (Each file is synced
    on its own, from many threads: sync(2) would wait for the whole machine's
    writes, other people's included.)"""
    shutil.rmtree(root, ignore_errors=True)
    folders = sorted({(root / name).parent for name in names})
    for folder in folders:
        folder.mkdir(parents=True, exist_ok=True)

    def write(item):
        name, piece = item
        fd = os.open(root / name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            os.write(fd, piece)
            os.fsync(fd)
        finally:
            os.close(fd)

    def sync_folder(folder):
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)

    with ThreadPoolExecutor(max_workers=16) as pool:
        list(pool.map(write, zip(names, pieces)))
        list(pool.map(sync_folder, folders + [root]))


def tree_digest(root: Path, names, bom: bytes):
    """Each file's bytes, less a leading byte-order mark, hashed; and how many
    began with one."""
    digests, marked = [], 0
    for name in names:
        data = (root / name).read_bytes()
        if bom and data.startswith(bom):
            data, marked = data[len(bom):], marked + 1
        digests.append(hashlib.sha1(data).digest())
    return digests, marked


def phase_tree(ctx):
    """A tree of small files converted in place to UTF-8: textconv --in-place,
    free on all cores, against nkf --overwrite, the tree laid out afresh
    (and synced) before every run."""
    shown = run([ctx.textconv, "--help"], text=True)
    if "--in-place" not in shown.stdout + shown.stderr:
        ctx.results["tree"] = {"skipped": "the textconv under test has no --in-place "
                                          "(its --help does not name it)"}
        log("tree: skipped, textconv has no --in-place")
        return
    target = "utf-8"
    scratch = ctx.out_dir / "stderr.txt"
    names = tree_names(ctx.tree_files)
    rows = {}
    for charset in ctx.tree_charsets:
        pieces = tree_pieces(ctx, charset)
        roots = {"textconv": ctx.out_dir / "tree.textconv", "nkf": ctx.out_dir / "tree.nkf"}
        named = {
            "textconv": Command([ctx.textconv, "-f", charset, "-t", target, "--in-place"] + names,
                                cwd=roots["textconv"]),
            "nkf": Command(["nkf", "--overwrite", "-w"] + NKF_FLAGS +
                           [f"--ic={CHARSETS[charset][2]}"] + names,
                           cwd=roots["nkf"]).pinned(ctx.one_core),
        }
        row = {"files": len(names), "input_bytes": sum(map(len, pieces)), "tools": {}}
        # The first run of each is the warm-up, and its output is compared.
        outputs = {}
        for name, command in named.items():
            lay_out_tree(roots[name], names, pieces)
            first = Run(command, scratch)
            if first.exit != 0:
                row["tools"][name] = {"status": f"failed (exit {first.exit}: {first.error[:120]})"}
                continue
            outputs[name] = tree_digest(roots[name], names, CHARSETS[target][3])
            row["tools"][name] = {"status": "ok"}
        if len(outputs) == 2:
            (mine, marked), (theirs, _) = outputs["textconv"], outputs["nkf"]
            differ = [n for n, a, b in zip(names, mine, theirs) if a != b]
            row["differing_files"], row["first_differing"] = len(differ), differ[:3]
            row["textconv_boms"] = marked
        timed = {n: c for n, c in named.items() if row["tools"][n]["status"] == "ok"}
        if timed:
            for name, timing in take_turns(timed, ctx.runs, scratch,
                                           before_each=lambda n: lay_out_tree(
                                               roots[n], names, pieces)).items():
                row["tools"][name].update(timing)
        for root in roots.values():
            shutil.rmtree(root, ignore_errors=True)
        rows[charset] = row
        log(f"tree: {charset}: " + ", ".join(
            f"{n} {t['median']:.3f}s" if "median" in t else f"{n} {t['status']}"
            for n, t in row["tools"].items()))
    ctx.results["tree"] = rows


# --- many small files in one folder, and the durable floor --------------------

def cores_in(cpu_list):
    """How many CPUs a taskset list ("12-13", "3,5") names."""
    count = 0
    for part in cpu_list.split(","):
        first, _, last = part.partition("-")
        count += int(last or first) - int(first) + 1
    return count


def phase_folders(ctx):
    """Small files converted in place to UTF-8, all in one folder and spread
    over a hundred, by textconv pinned to the two-core set, beside
    durable_tree on as many threads (each file replaced by a durable copy of
    itself: O_TMPFILE, write, fsync, link, rename, folder fsync) and nkf
    --overwrite on one core; every tree laid out afresh before every run, the
    commands taking turns."""
    if not ctx.durable_tree:
        ctx.results["folders"] = {"skipped": "no durable_tree program"}
        return
    charset, target = "shift_jis", "utf-8"
    scratch = ctx.out_dir / "stderr.txt"
    cores = ctx.two_cores
    rows = {}
    for layout, count, per_folder in FOLDER_LAYOUTS:
        names = tree_names(count, per_folder)
        pieces = tree_pieces(ctx, charset, count)
        roots = {tool: ctx.out_dir / f"folders.{tool}" for tool in ("textconv", "floor", "nkf")}
        named = {
            "textconv": Command(pinned(cores, [ctx.textconv, "-f", charset, "-t", target,
                                               "--in-place"] + names), cwd=roots["textconv"]),
            "floor": Command(pinned(cores, [ctx.durable_tree, cores_in(cores)] + names),
                             cwd=roots["floor"]),
            "nkf": Command(pinned(ctx.one_core, ["nkf", "--overwrite", "-w"] + NKF_FLAGS +
                                  [f"--ic={CHARSETS[charset][2]}"] + names), cwd=roots["nkf"]),
        }
        # nkf keeps a descriptor open for every file it has done: past the
        # descriptor limit it fails.
        if count > NKF_MOST_FILES:
            del named["nkf"]
        timed = take_turns(named, ctx.runs, scratch, warmup=1,
                           before_each=lambda n: lay_out_tree(roots[n], names, pieces))
        rows[layout] = {"files": count, "input_bytes": sum(map(len, pieces)), "tools": timed}
        for root in roots.values():
            shutil.rmtree(root, ignore_errors=True)
        log(f"folders: {layout}: " + ", ".join(
            f"{n} {t['median']:.3f}s (CPU {t['cpu_median']:.3f}s)" for n, t in timed.items()))
    ctx.results["folders"] = {"cores": cores, "rows": rows}


# --- one small file per call ----------------------------------------------------

def call_forms(ctx, source, output):
    """Each form a user calls textconv in on one small file, with the iconv
    call that does the same: to standard output redirected by `>` to a file,
    to a file named by -o, and into the file itself (iconv -o onto its own
    input, which it reads whole before writing)."""
    textconv = [str(ctx.textconv), "-f", "shift_jis", "-t", "utf-8"]
    iconv = [shutil.which("iconv"), "-f", CHARSETS["shift_jis"][0], "-t", "UTF-8"]
    return {"to a file by >": ({"textconv": textconv + [str(source)],
                                "iconv": iconv + [str(source)]}, output),
            "-o FILE": ({"textconv": textconv + ["-o", str(output), str(source)],
                         "iconv": iconv + ["-o", str(output), str(source)]}, None),
            "in place": ({"textconv": textconv + ["--in-place", str(source)],
                          "iconv": iconv + ["-o", str(source), str(source)]}, None)}


def time_call(argv, stdout_path):
    """Wall time from the spawn to the wait, and the child's CPU time."""
    out = os.open(stdout_path or os.devnull, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        started = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, out, 1)])
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - started
    finally:
        os.close(out)
    return os.waitstatus_to_exitcode(status), wall, usage.ru_utime + usage.ru_stime


def quartiles(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 4], ordered[(3 * len(ordered)) // 4]


def phase_calls(ctx):
    """A 1 KB Shift_JIS file converted to UTF-8, one call after another,
    textconv and iconv taking turns call by call, both pinned to the one
    core: what a start costs, in each form a user calls it in."""
    data = ctx.input_file("shift_jis").read_bytes()
    end = data.find(b"\r\n", CALL_BYTES - 64)
    data = data[:end + 2]
    source = ctx.out_dir / "call.sjis"
    output = ctx.out_dir / "call.out"
    expected = subprocess.run(["iconv", "-f", CHARSETS["shift_jis"][0], "-t", "UTF-8"],
                              input=data, capture_output=True, check=True).stdout
    forms = {}
    kept = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {int(ctx.one_core.split(",")[0].split("-")[0])})
    try:
        for form, (named, stdout_path) in call_forms(ctx, source, output).items():
            walls = {name: [] for name in named}
            cpus = {name: [] for name in named}
            for call in range(CALLS + 20):
                order = list(named) if call % 2 == 0 else list(named)[::-1]
                for name in order:
                    source.write_bytes(data)
                    status, wall, cpu = time_call(named[name], stdout_path)
                    written = (source if form == "in place" else output).read_bytes()
                    if status != 0 or written != expected:
                        sys.exit(f"calls: {name}, {form}: "
                                 + ("failed" if status != 0 else "wrote other bytes"))
                    if call >= 20:  # the first calls warm the caches
                        walls[name].append(wall)
                        cpus[name].append(cpu)
            forms[form] = {n: {"median": statistics.median(walls[n]),
                               "cpu_median": statistics.median(cpus[n]),
                               "quartiles": quartiles(walls[n]),
                               "cpu_quartiles": quartiles(cpus[n])} for n in named}
            log(f"calls, {form}: " + ", ".join(
                f"{n} {t['median'] * 1000:.3f} ms (CPU {t['cpu_median'] * 1000:.3f} ms)"
                for n, t in forms[form].items()))
    finally:
        os.sched_setaffinity(0, kept)
    ctx.results["calls"] = {"bytes": len(data), "calls": CALLS, "core": ctx.one_core,
                            "forms": forms}
    for path in (source, output):
        path.unlink(missing_ok=True)


# --- the window ---------------------------------------------------------------

def free_display():
    for number in range(90, 200):
        if not Path(f"/tmp/.X{number}-lock").exists() and not Path(f"/tmp/.X11-unix/X{number}").exists():
            return f":{number}"
    raise RuntimeError("no free X display number")


class MapWatcher:
    """Timestamps every window the X server maps on the root, as it happens."""

    def __init__(self, display):
        self.events = queue.Queue()
        self.process = subprocess.Popen(
            ["stdbuf", "-oL", "xev", "-display", display, "-root", "-event", "substructure"],
            stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = False
        for line in self.process.stdout:
            now = time.monotonic()
            if line.startswith("MapNotify"):
                pending = True
            elif pending:
                pending = False
                window = re.search(r"window (0x[0-9a-f]+)", line)
                if window:
                    self.events.put((now, window.group(1)))

    def drain(self):
        while not self.events.empty():
            self.events.get_nowait()

    def stop(self):
        self.process.terminate()
        self.process.wait()


def window_name(display, window):
    named = run(["xprop", "-display", display, "-id", window, "WM_NAME"], text=True)
    found = re.search(r'= "(.*)"', named.stdout)
    return found.group(1) if found else ""


def time_window_once(ctx, display, watcher, workdir):
    watcher.drain()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
    started = time.monotonic()
    program = subprocess.Popen([str(ctx.converter)], cwd=workdir, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = started + 30
        while time.monotonic() < deadline:
            try:
                shown, window = watcher.events.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            if window_name(display, window) == "Form1":
                return shown - started
        return None
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(timeout=10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()


def phase_window(ctx):
    if ctx.converter is None or not ctx.converter.exists():
        ctx.results["window"] = {"skipped": "the converter program is not built"}
        log("window: skipped, no converter")
        return
    display = free_display()
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    workdir = ctx.out_dir / "window"
    (workdir / "run").mkdir(parents=True, exist_ok=True)
    try:
        for _ in range(100):
            if run(["xdpyinfo", "-display", display]).returncode == 0:
                break
            time.sleep(0.05)
        watcher = MapWatcher(display)
        time.sleep(0.5)  # xev has selected its events before the first start
        warm = time_window_once(ctx, display, watcher, workdir / "run")
        times = [time_window_once(ctx, display, watcher, workdir / "run") for _ in range(10)]
        watcher.stop()
    finally:
        server.terminate()
        server.wait()
    shown = [t for t in times if t is not None]
    ctx.results["window"] = {"warmup_s": warm, "times_s": times,
                             "median_s": statistics.median(shown) if shown else None,
                             "failures": len(times) - len(shown)}
    log(f"window: median {ctx.results['window']['median_s']}")


# --- microbenchmarks ----------------------------------------------------------

MICRO_ROUNDS = 5


def phase_micro(ctx):
    if ctx.codec_bench is None or not ctx.codec_bench.exists():
        ctx.results["micro"] = {"skipped": "codec_bench is not built (Google Benchmark missing?)"}
        return
    out = ctx.out_dir / "micro.json"
    # Each run measures every build of the codecs the processor runs, side by
    # side (Decode/<charset>/<build>); the runs take turns with one another,
    # so that other work on the machine weighs on every build alike, and
    # the median of the runs is kept.
    env = dict(os.environ, TEXTCONV_BENCH_CORPUS=str(ctx.corpus_file))
    measured = {}
    for _ in range(MICRO_ROUNDS):
        result = run(pinned(ctx.one_core, [ctx.codec_bench, "--benchmark_min_time=0.3",
                                           f"--benchmark_out={out}",
                                           "--benchmark_out_format=json"]), env=env, text=True)
        if result.returncode != 0:
            sys.exit(f"micro: codec_bench failed\n{result.stderr}")
        for b in json.loads(out.read_text())["benchmarks"]:
            measured.setdefault(b["run_name"], []).append(b["bytes_per_second"] / 1e6)
        out.unlink()
    micro = {}
    for name, speeds in measured.items():
        kind, charset, build = name.split("/")
        micro.setdefault(build, {})[f"{kind}/{charset}"] = statistics.median(speeds)
    ctx.results["micro"] = micro


# --- the report ---------------------------------------------------------------

def machine():
    cpu = next((line.split(":", 1)[1].strip() for line in
                Path("/proc/cpuinfo").read_text().splitlines() if line.startswith("model name")), "")
    memory = next(int(line.split()[1]) >> 20 for line in Path("/proc/meminfo").read_text().splitlines()
                  if line.startswith("MemTotal:"))
    def first_line(args):
        done = run(args, text=True)
        return ((done.stdout or done.stderr).strip().splitlines() or [""])[0]
    commit = first_line(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"])
    dirty = run(["git", "-C", ROOT, "status", "--porcelain", "--", "textstream", "tools"],
                text=True).stdout.strip()
    def setting(path):
        text = Path(path).read_text() if Path(path).exists() else "?"
        chosen = re.search(r"\[(\w[\w+]*)\]", text)
        return chosen.group(1) if chosen else text.strip()
    huge_pages = (f"transparent huge pages {setting('/sys/kernel/mm/transparent_hugepage/enabled')}"
                  f", defrag {setting('/sys/kernel/mm/transparent_hugepage/defrag')}")
    return {"cores": os.cpu_count(), "cpu": cpu, "memory_gib": memory, "huge_pages": huge_pages,
            "kernel": platform.release(), "date": datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "commit": commit + (" with uncommitted changes in textstream/ or tools/" if dirty else ""),
            "iconv": first_line(["iconv", "--version"]), "uconv": first_line(["uconv", "--version"]),
            "nkf": first_line(["nkf", "--version"]),
            "filesystem": first_line(["findmnt", "-n", "-o", "FSTYPE", "-T", ROOT])}


def mb_per_s(size, seconds):
    return size / 1e6 / seconds


def memory_limit(pair=None):
    """Peak RSS allowed, whatever the input's size."""
    return MEMORY_LIMIT_MIB * MIB


# Targets: textconv's figure over the faster peer's (or dd's), and memory.
ONE_CORE_CPU, ONE_CORE_WALL, TWO_CORE_WALL, ALL_CORE_FLOOR = 0.35, 0.45, 0.3, 1.0
MEMORY_LIMIT_MIB = 64


def faster_peer(pair):
    """The faster matching peer's (name, median wall s, median CPU s), or None."""
    timed = [(pair["tools"][p]["median"], p) for p in PEERS
             if "median" in pair["tools"].get(p, {})]
    if not timed:
        return None
    _, name = min(timed)
    return name, pair["tools"][name]["median"], pair["tools"][name]["cpu_median"]


def per_round(mine, theirs, key="times"):
    """The median over the rounds of the ratio of the two commands' figures in
    the same round (they ran one after the other, under the same load)."""
    if key in mine and key in theirs and len(mine[key]) == len(theirs[key]):
        return statistics.median(a / b for a, b in zip(mine[key], theirs[key]))
    median = "median" if key == "times" else "cpu_median"  # an older run: medians only
    return mine[median] / theirs[median]


def ratios(pair):
    """textconv's ratios for each target, None where not measured."""
    peer = faster_peer(pair)
    tools = pair["tools"]
    theirs = tools[peer[0]] if peer else None
    out = {"cpu1": None, "wall1": None, "wall2": None, "wall_all": None, "floor": None,
           "durable": None}
    if theirs and "median" in tools.get(ONE_CORE, {}):
        out["cpu1"] = per_round(tools[ONE_CORE], theirs, "cpu_times")
        out["wall1"] = per_round(tools[ONE_CORE], theirs)
    if theirs and "median" in tools.get(TWO_CORES, {}):
        out["wall2"] = per_round(tools[TWO_CORES], theirs)
    mine = tools.get("textconv", {})
    if theirs and "median" in mine:
        out["wall_all"] = per_round(mine, theirs)
    if "median" in mine and "median" in tools.get(FLOOR, {}):
        out["floor"] = per_round(mine, tools[FLOOR])
    if "median" in mine and "median" in tools.get(DURABLE, {}):
        out["durable"] = per_round(mine, tools[DURABLE])
    return out


def mark(ratio, target):
    if ratio is None:
        return "—"
    return f"{ratio:.2f} {'yes' if ratio <= target else '**no**'}"


def rss_mark(rss_kib):
    if not rss_kib:
        return "—"
    return f"{rss_kib / 1024:.0f} {'yes' if rss_kib * 1024 <= memory_limit() else '**no**'}"


def rss_cell(pair, name):
    return rss_mark(pair["tools"].get(name, {}).get("rss_kib"))


def label(key):
    return key.replace(">", " → ")


def seconds(tool):
    return f"{tool['median']:.3f}" if "median" in tool else tool.get("status", "—")


def one_core_table(results):
    lines = ["| input → target | input MB | textconv wall s | CPU s | faster peer | its wall s | "
             f"its CPU s | CPU ratio (≤{ONE_CORE_CPU}) | wall ratio (≤{ONE_CORE_WALL}) | "
             f"RSS MiB (≤ {MEMORY_LIMIT_MIB}) |", "|" + "---|" * 10]
    for key, pair in results["pairs"].items():
        mine, peer, r = pair["tools"].get(ONE_CORE, {}), faster_peer(pair), ratios(pair)
        if "median" not in mine or not peer:
            lines.append(f"| {label(key)} | not measured |")
            continue
        lines.append(f"| {label(key)} | {pair['input_bytes'] / 1e6:.1f} | {mine['median']:.3f} | "
                     f"{mine['cpu_median']:.3f} | {peer[0]} | {peer[1]:.3f} | {peer[2]:.3f} | "
                     f"{mark(r['cpu1'], ONE_CORE_CPU)} | {mark(r['wall1'], ONE_CORE_WALL)} | "
                     f"{rss_cell(pair, ONE_CORE)} |")
    return "\n".join(lines)


def two_core_table(results):
    lines = ["| input → target | textconv wall s | CPU s | faster peer wall s | "
             f"wall ratio (≤{TWO_CORE_WALL}) | RSS MiB (≤ {MEMORY_LIMIT_MIB}) |",
             "|" + "---|" * 6]
    for key, pair in results["pairs"].items():
        mine, peer, r = pair["tools"].get(TWO_CORES, {}), faster_peer(pair), ratios(pair)
        if "median" not in mine or not peer:
            lines.append(f"| {label(key)} | not measured |")
            continue
        lines.append(f"| {label(key)} | {mine['median']:.3f} | {mine['cpu_median']:.3f} | "
                     f"{peer[1]:.3f} | {mark(r['wall2'], TWO_CORE_WALL)} | "
                     f"{rss_cell(pair, TWO_CORES)} |")
    return "\n".join(lines)


def pairs_table(results):
    lines = ["| input → target | input MB | textconv s | CPU s | MB/s | iconv s | uconv s | "
             "nkf s | vs faster peer | `dd conv=fsync` s | "
             f"vs dd (≤{ALL_CORE_FLOOR}) | durable copy s | vs durable copy | "
             f"RSS MiB (≤ {MEMORY_LIMIT_MIB}) | other load |",
             "|" + "---|" * 15]
    for key, pair in results["pairs"].items():
        tools, size, r = pair["tools"], pair["input_bytes"], ratios(pair)
        mine = tools.get("textconv", {})
        if "median" not in mine:
            lines.append(f"| {label(key)} | {size / 1e6:.1f} | {mine.get('status', '—')} |")
            continue
        peers = " | ".join(seconds(tools.get(p, {})) for p in PEERS)
        wall_all = f"{r['wall_all']:.2f}" if r["wall_all"] is not None else "—"
        durable = f"{r['durable']:.2f}" if r["durable"] is not None else "—"
        lines.append(
            f"| {label(key)} | {size / 1e6:.1f} | {mine['median']:.3f} | {mine['cpu_median']:.3f} | "
            f"{mb_per_s(size, mine['median']):.0f} | {peers} | {wall_all} | "
            f"{seconds(tools.get(FLOOR, {}))} | {mark(r['floor'], ALL_CORE_FLOOR)} | "
            f"{seconds(tools.get(DURABLE, {}))} | {durable} | {rss_cell(pair, 'textconv')} | "
            f"{pair.get('other_cores', 0):.1f} |")
    return "\n".join(lines)


def draw_chart(script, data: Path, png: Path):
    """Runs gnuplot on `script`, which plots `data` into `png`: the chart's file name, or None.
    gnuplot writes the image to standard output when it cannot open `png`, so its output is
    taken as bytes."""
    plotted = subprocess.run(["gnuplot"], input=script.encode(), capture_output=True)
    data.unlink()
    if plotted.returncode != 0 or not png.exists():
        log(f"report: gnuplot failed: {plotted.stderr.decode(errors='replace')}")
        return None
    return png.name


def write_chart(ctx):
    data = ctx.out_dir / "ratios.dat"
    rows = []
    for key, pair in ctx.results["pairs"].items():
        r = ratios(pair)
        values = [f"{r[k]:.4f}" if r[k] is not None else "NaN"
                  for k in ("wall1", "wall2", "wall_all", "floor")]
        rows.append(f'"{key.replace(">", "→")}" ' + " ".join(values))
    data.write_text("\n".join(rows) + "\n")
    png = ctx.results_dir / "ratios.png"
    script = f"""
set terminal pngcairo size 1400,700 font ",10" noenhanced
set output "{png}"
set title "textconv's wall time over the faster peer's (and over dd's on all cores), median of the rounds' ratios (lower is faster)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set yrange [0:*]
set ylabel "textconv / faster peer (or dd)"
set xtics rotate by 45 right font ",9"
set grid ytics
set key top left
set datafile missing "NaN"
plot "{data}" using 2:xtic(1) title "one core", \\
     "" using 3 title "two cores", \\
     "" using 4 title "all cores (noisy: shared machine)", \\
     "" using 5 title "all cores / dd conv=fsync", \\
     {ONE_CORE_WALL} with lines lw 2 dt 2 lc rgb "dark-green" title "one-core target {ONE_CORE_WALL}", \\
     {TWO_CORE_WALL} with lines lw 2 dt 3 lc rgb "dark-blue" title "two-core target {TWO_CORE_WALL}", \\
     {ALL_CORE_FLOOR} with lines lw 2 dt 4 lc rgb "dark-red" title "all-core target {ALL_CORE_FLOOR} × dd"
"""
    return draw_chart(script, data, png)


def profile_table(results):
    profiles = results.get("profile") or {}
    if not profiles:
        return "Not measured (perf was not usable).\n"
    stages = [s for s, _ in STAGES] + ["start-up, other"]
    pairs = results.get("pairs", {})
    lines = ["| input → target | wall s | CPU s | CPU samples | " + " | ".join(stages) +
             " | of which page faults | fsync wall s |",
             "|" + "---|" * (len(stages) + 6)]
    for key, p in profiles.items():
        if "shares" not in p:
            lines.append(f"| {key.replace('>', ' → ')} | {p.get('error', '—')} |")
            continue
        cells = [f"{100 * p['shares'].get(s, 0):.0f}%" for s in stages]
        fsync = f"{p['fsync_wall_s']:.3f}" if p.get("fsync_wall_s") is not None else "—"
        mine = pairs.get(key, {}).get("tools", {}).get("textconv", {})
        wall = f"{mine['median']:.3f}" if "median" in mine else "—"
        cpu = f"{mine['cpu_median']:.3f}" if "cpu_median" in mine else "—"
        lines.append(f"| {key.replace('>', ' → ')} | {wall} | {cpu} | {p['samples']} | " +
                     " | ".join(cells) +
                     f" | {100 * p['page_fault_share']:.0f}% | {fsync} |")
    return "\n".join(lines) + "\n"


def top_stages(profile, count=3):
    shares = sorted((profile.get("shares") or {}).items(), key=lambda kv: -kv[1])[:count]
    return ", ".join(f"{stage} {100 * share:.0f}%" for stage, share in shares) or "no profile"


def other_load_sentence(results):
    loads = [p.get("other_cores", 0) for p in results.get("pairs", {}).values()]
    if not loads:
        return ""
    return (f"Other processes kept {statistics.median(loads):.1f} cores busy on average while a pair "
            f"ran (median over the pairs, at most {max(loads):.1f}: the all-core table's \"other "
            f"load\"), so the all-core figures, which share every core, are the ones it could move.")


def held_back_section(results):
    """For every target a pair misses, the figure beside what bounds it: the
    disk (dd's durable write of the output alone) for wall time, and where
    the CPU time goes (the profile) for CPU time."""
    pairs, profiles = results.get("pairs", {}), results.get("profile") or {}
    lines = []
    for key, pair in pairs.items():
        r, peer, tools = ratios(pair), faster_peer(pair), pair["tools"]
        if not peer:
            continue
        disk = tools.get(FLOOR, {}).get("median")
        durable = tools.get(DURABLE, {}).get("median")
        reasons = []
        if r["cpu1"] is not None and r["cpu1"] > ONE_CORE_CPU:
            reasons.append(f"one-core CPU {r['cpu1']:.2f} × ({tools[ONE_CORE]['cpu_median']:.3f} s "
                           f"against {ONE_CORE_CPU} × {peer[2]:.3f} s = "
                           f"{ONE_CORE_CPU * peer[2]:.3f} s): {top_stages(profiles.get(key, {}))}")
        for name, ratio, target, mine in (("one-core", r["wall1"], ONE_CORE_WALL, ONE_CORE),
                                          ("two-core", r["wall2"], TWO_CORE_WALL, TWO_CORES)):
            if ratio is None or ratio <= target:
                continue
            allowed = target * peer[1]
            bound = (f"the disk alone takes longer than that (dd conv=fsync of the output: "
                     f"{disk:.3f} s)" if disk and disk > allowed else
                     f"dd conv=fsync of the output takes {disk:.3f} s of it" if disk else "")
            reasons.append(f"{name} wall {ratio:.2f} × ({tools[mine]['median']:.3f} s, CPU "
                           f"{tools[mine]['cpu_median']:.3f} s, against {target} × {peer[1]:.3f} s "
                           f"= {allowed:.3f} s): {bound}")
        if r["floor"] is not None and r["floor"] > ALL_CORE_FLOOR:
            beside = (f"; {r['durable']:.2f} × the durable-copy floor, {durable:.3f} s"
                      if r["durable"] is not None and durable else "")
            reasons.append(f"all-core wall {r['floor']:.2f} × dd ({tools['textconv']['median']:.3f} s "
                           f"against {disk:.3f} s){beside}")
        if reasons:
            lines.append(f"- **{label(key)}**: " + "; ".join(reasons) + ".")
    if not lines:
        return "Every pair meets every target.\n"
    return "\n".join(lines) + "\n"


def size_label(size):
    return f"{size / GB:.1f} GB" if size >= GB else f"{size / 1e6:.0f} MB"


def big_section(results):
    big = results.get("big")
    if not big:
        return "Not measured (phase not run).\n"
    sizes = {e["input_bytes"] for e in big.values() if "input_bytes" in e}
    lines = [f"textconv free on all cores, one run per pair, each input cut from the corpus "
             f"(repeated as needed) to about {size_label(max(sizes)) if sizes else '?'}:", "",
             f"| input → target | input MB | exit | wall s | CPU s | MB/s | peak RSS MiB "
             f"(≤ {MEMORY_LIMIT_MIB}) |", "|---|---|---|---|---|---|---|"]
    for key, e in big.items():
        if "skipped" in e:
            lines.append(f"| {label(key)} | skipped: {e['skipped']} |")
            continue
        failed = f" ({e['error'][:80]})" if e["exit"] else ""
        lines.append(f"| {label(key)} | {e['input_bytes'] / 1e6:.0f} | {e['exit']}{failed} | "
                     f"{e['wall_s']:.2f} | {e['cpu_s']:.2f} | "
                     f"{mb_per_s(e['input_bytes'], e['wall_s']):.0f} | {rss_mark(e['rss_kib'])} |")
    return "\n".join(lines) + "\n"


def memory_section(results):
    memory = results.get("memory")
    if not memory:
        return "Not measured (phase not run).\n"
    source, target = MEMORY_PAIR
    lines = [f"{source} → {target}, one run of each at each size, the input cut from the corpus "
             "(repeated as needed); textconv free on all cores, the peers pinned to one core. "
             "Each peer's output is compared with textconv's (less its byte-order mark).", "",
             "| input | " + " | ".join(f"{t} RSS MiB | {t} s" for t in MEMORY_TOOLS) + " |",
             "|---|" + "---|---|" * len(MEMORY_TOOLS)]
    for wanted, entry in memory.items():
        if "skipped" in entry:
            lines.append(f"| {size_label(int(wanted))} | skipped: {entry['skipped']} |")
            continue
        cells = []
        for name in MEMORY_TOOLS:
            t = entry["tools"].get(name)
            if not t:
                cells += ["—", "—"]
            elif t["exit"]:
                cells += [f"{t['rss_kib'] / 1024:.0f}", f"failed: {t['error'][:60]}"]
            else:
                status = "" if t.get("status", "ok") == "ok" else f" ({t['status']})"
                cells += [f"{t['rss_kib'] / 1024:.1f}", f"{t['wall_s']:.2f}{status}"]
        lines.append(f"| {size_label(entry['input_bytes'])} | " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def write_memory_chart(ctx):
    memory = ctx.results.get("memory") or {}
    rows = []
    for entry in memory.values():
        if "tools" not in entry:
            continue
        values = []
        for name in MEMORY_TOOLS:
            t = entry["tools"].get(name)
            values.append(f"{t['rss_kib'] / 1024:.2f}" if t and t["rss_kib"] and not t["exit"]
                          else "NaN")
        rows.append(f"{entry['input_bytes'] / 1e6:.1f} " + " ".join(values))
    if not rows:
        return None
    data = ctx.out_dir / "memory.dat"
    data.write_text("\n".join(rows) + "\n")
    png = ctx.results_dir / "memory.png"
    source, target = MEMORY_PAIR
    plots = ", \\\n     ".join(
        f'"{data}" using 1:{i + 2} with linespoints lw 2 pt 7 title "{name}"'
        for i, name in enumerate(MEMORY_TOOLS))
    script = f"""
set terminal pngcairo size 900,600 font ",10" noenhanced
set output "{png}"
set title "Peak resident memory against the input's size ({source} to {target})"
set logscale xy
set xlabel "input, MB"
set ylabel "peak RSS, MiB"
set grid
set key outside right top
set datafile missing "NaN"
plot {plots}, \\
     {MEMORY_LIMIT_MIB} with lines lw 2 dt 2 lc rgb "dark-red" title "target {MEMORY_LIMIT_MIB} MiB"
"""
    return draw_chart(script, data, png)


def pipe_line(results):
    pipe = results.get("pipe")
    if not pipe:
        return "Not measured (phase not run)."
    if "skipped" in pipe:
        return f"Skipped ({pipe['skipped']})."
    source, target = MEMORY_PAIR
    text = (f"`zcat` of {size_label(pipe['input_bytes'])} ({pipe['input_bytes']} bytes) of "
            f"{source} into `textconv -f {source} -t {target} > out`: exit {pipe['exit']}, "
            f"{pipe['wall_s']:.1f} s, CPU {pipe['cpu_s']:.1f} s, peak RSS "
            f"{pipe['rss_kib'] / 1024:.0f} MiB (≤ {MEMORY_LIMIT_MIB}: "
            f"{'yes' if pipe['rss_kib'] * 1024 <= memory_limit() else '**no**'})")
    if pipe["exit"]:
        return text + f", {pipe['output_bytes']} bytes written; error: {pipe['error']}"
    match = {True: "equal byte for byte to", False: "**not equal** to"}.get(
        pipe.get("matches_iconv"), f"not compared ({pipe.get('compared', '')}) with")
    bom = " after the byte-order mark textconv writes" if pipe.get("bom") else ""
    return (text + f"; the output ({pipe['output_bytes']} bytes) is {match} "
            f"`zcat | iconv -f {CHARSETS[source][0]} -t {CHARSETS[target][0]}`'s{bom}"
            + (f" ({pipe['compared']})" if pipe.get("matches_iconv") is False else "") + ".")


def tree_section(results):
    tree = results.get("tree")
    if not tree:
        return "Not measured (phase not run).\n"
    if "skipped" in tree:
        return f"Not measured: {tree['skipped']}.\n"
    lines = ["| input charset | files | MB | textconv wall s | CPU s | nkf wall s | CPU s | "
             "textconv / nkf wall | faster | outputs |", "|---|---|---|---|---|---|---|---|---|---|"]
    for charset, row in tree.items():
        mine, theirs = row["tools"].get("textconv", {}), row["tools"].get("nkf", {})
        ratio = per_round(mine, theirs) if "median" in mine and "median" in theirs else None
        if "differing_files" not in row:
            same = "not compared"
        elif row["differing_files"]:
            same = (f"**{row['differing_files']} files differ** "
                    f"(first: {', '.join(row['first_differing'])})")
        else:
            same = "equal"
        if row.get("textconv_boms"):
            same += f"; {row['textconv_boms']} of textconv's begin with a byte-order mark"
        cpu = lambda t: f"{t['cpu_median']:.3f}" if "cpu_median" in t else "—"
        lines.append(
            f"| {charset} | {row['files']} | {row['input_bytes'] / 1e6:.1f} | {seconds(mine)} | "
            f"{cpu(mine)} | {seconds(theirs)} | {cpu(theirs)} | "
            f"{f'{ratio:.2f}' if ratio is not None else '—'} | "
            f"{('yes' if ratio < 1 else '**no**') if ratio is not None else '—'} | {same} |")
    return "\n".join(lines) + "\n"


def folders_section(results):
    folders = results.get("folders")
    if not folders:
        return "Not measured (phase not run).\n"
    if "skipped" in folders:
        return f"Not measured: {folders['skipped']}.\n"
    rows = folders["rows"]
    lines = ["| files | MB | textconv wall s | CPU s | durable floor wall s | CPU s | "
             "nkf --overwrite wall s | CPU s | textconv / floor | textconv / nkf |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for layout, row in rows.items():
        t = row["tools"]
        nkf = (f"{t['nkf']['median']:.3f} | {t['nkf']['cpu_median']:.3f}" if "nkf" in t
               else "— | —")
        over_nkf = f"{per_round(t['textconv'], t['nkf']):.2f}" if "nkf" in t else "—"
        lines.append(
            f"| {layout} | {row['input_bytes'] / 1e6:.1f} | {t['textconv']['median']:.3f} | "
            f"{t['textconv']['cpu_median']:.3f} | {t['floor']['median']:.3f} | "
            f"{t['floor']['cpu_median']:.3f} | {nkf} | "
            f"{per_round(t['textconv'], t['floor']):.2f} | {over_nkf} |")
    one, spread, double = (rows.get(layout, {}).get("tools", {}).get("textconv")
                           for layout, _, _ in FOLDER_LAYOUTS)
    if one and spread and double:
        lines.append("")
        lines.append(f"textconv, 20,000 files in one folder over 10,000: "
                     f"{double['median'] / one['median']:.2f} × (target ≤ 2.2); 10,000 in one "
                     f"folder over 10,000 in 100: {per_round(one, spread):.2f} × (target ≤ 1.3).")
    return "\n".join(lines) + "\n"


def calls_section(results):
    calls = results.get("calls")
    if not calls:
        return "Not measured (phase not run).\n"
    forms = calls.get("forms") or {"to a file by >": calls["tools"]}
    ms = lambda seconds: f"{seconds * 1000:.3f}"
    spread = lambda pair: f"{ms(pair[0])}–{ms(pair[1])}" if pair else "—"
    rows = "".join(
        f"| {form} | {name} | {ms(t['median'])} | {spread(t.get('quartiles'))} | "
        f"{ms(t['cpu_median'])} | {spread(t.get('cpu_quartiles'))} | "
        f"{t['median'] / tools['iconv']['median']:.2f} × | "
        f"{t['cpu_median'] / tools['iconv']['cpu_median']:.2f} × |\n"
        for form, tools in forms.items() for name, t in tools.items())
    return ("| form | tool | wall ms (median) | wall ms (quartiles) | CPU ms (median) | "
            "CPU ms (quartiles) | wall over iconv | CPU over iconv |\n"
            "|---|---|---|---|---|---|---|---|\n" + rows +
            "\nTarget: textconv at most 1.0 × iconv's wall and CPU.\n")


def window_section(results):
    w = results.get("window") or {}
    if "skipped" in w or not w:
        return f"Not measured: {w.get('skipped', 'phase not run')}.\n"
    times = ", ".join("—" if t is None else f"{t * 1000:.0f}" for t in w["times_s"])
    median = f"{w['median_s'] * 1000:.0f} ms" if w["median_s"] is not None else "not shown"
    return (f"From starting `converter` to the X server mapping its window \"Form1\" (seen from "
            f"outside with `xev` on the root window), under Xvfb, after one warm-up start "
            f"({(w['warmup_s'] or 0) * 1000:.0f} ms): **median {median}** of 10; "
            f"each run in ms: {times}. Failures: {w['failures']}.\n")


# In-memory targets, GB/s of the charset's bytes: (decode, encode).
MICRO_TARGETS = {"euc-jp": (2.1, 1.0), "iso-2022-jp": (0.65, 0.5), "shift_jis": (1.4, 1.0),
                 "utf-8": (4.9, 7.0)}
MICRO_BUILDS = [("avx512", "AVX-512"), ("avx2", "AVX2"), ("portable", "portable")]


def micro_section(results):
    micro = results.get("micro") or {}
    if "skipped" in micro or not micro:
        return f"Not measured: {micro.get('skipped', 'phase not run')}.\n"
    if "portable" not in micro:  # an older run, one build only
        micro = {"avx2": micro}
    elif "vector" in micro:  # an older run, the AVX2 build and the portable one
        micro = {"avx2": micro["vector"], "portable": micro["portable"]}
    builds = [(key, name) for key, name in MICRO_BUILDS if key in micro]
    header = ["charset"]
    for kind in ("decode", "encode"):
        header += [f"{kind} GB/s, {builds[0][1]}"] + [name for _, name in builds[1:]] + ["target"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for charset in INPUTS:
        cells = [charset]
        for index, kind in enumerate(("Decode", "Encode")):
            speeds = [micro[key].get(f"{kind}/{charset}") for key, _ in builds]
            cells += [f"{v / 1000:.2f}" if v else "—" for v in speeds]
            # The target is for the widest build the processor runs.
            target = MICRO_TARGETS.get(charset, (None, None))[index]
            widest = speeds[0]
            if target is None or not widest:
                cells.append("")
            else:
                cells.append(f"{target} {'yes' if widest / 1000 >= target else '**no**'}")
        lines.append("| " + " | ".join(cells) + " |")
    checked = [c for c in INPUTS if any(f"Check/{c}" in micro[key] for key, _ in builds)]
    vector = [(key, name) for key, name in builds if key != "portable"]
    if checked and vector:
        lines += ["", "The quick check the loader runs in place of decoding (vector builds only):", "",
                  "| charset | " + " | ".join(f"check GB/s, {name}" for _, name in vector) + " |",
                  "|---|" + "---|" * len(vector)]
        for charset in checked:
            speeds = [micro[key].get(f"Check/{charset}") for key, _ in vector]
            lines.append(f"| {charset} | " +
                         " | ".join(f"{v / 1000:.2f}" if v else "—" for v in speeds) + " |")
    return "\n".join(lines) + "\n"


def summary_lines(results):
    """Every target, met or not, side by side."""
    pairs = results.get("pairs", {})
    all_ratios = {k: ratios(p) for k, p in pairs.items()}

    def count(key, target):
        values = [r[key] for r in all_ratios.values() if r[key] is not None]
        if not values:
            return "not measured"
        met = sum(1 for v in values if v <= target)
        return (f"met for {met} of {len(values)} pairs, worst {max(values):.2f}, "
                f"median {statistics.median(values):.2f}")

    def memory(entries):
        values = [e["rss_kib"] for e in entries if e.get("rss_kib") and not e.get("exit")]
        failed = sum(1 for e in entries if e.get("exit"))
        if not values and not failed:
            return "not measured"
        met = sum(1 for v in values if v * 1024 <= memory_limit())
        return (f"met for {met} of {len(values) + failed} pairs"
                + (f", worst {max(values) / 1024:.0f} MiB" if values else "")
                + (f", {failed} failed" if failed else ""))

    durable = [r["durable"] for r in all_ratios.values() if r["durable"] is not None]
    floor_s = [p["tools"][DURABLE]["median"] / p["output_bytes"] * 1e8 for p in pairs.values()
               if "median" in p["tools"].get(DURABLE, {}) and p.get("output_bytes")]
    durable_note = (f" Beside it, textconv over the machine's durable-copy floor "
                    f"(durable_copy, about {statistics.median(floor_s) * 1000:.0f} ms per 100 MB of "
                    f"output): worst {max(durable):.2f}, median {statistics.median(durable):.2f}."
                    if durable and floor_s else "")
    big = [e for e in (results.get("big") or {}).values() if "skipped" not in e]
    big_size = size_label(max(e["input_bytes"] for e in big)) if big else ""
    pipe = results.get("pipe") or {}
    if "rss_kib" in pipe:
        pipe_text = (f"{pipe['rss_kib'] / 1024:.0f} MiB "
                     f"{'yes' if pipe['rss_kib'] * 1024 <= memory_limit() else '**no**'} "
                     f"({size_label(pipe['input_bytes'])}), exit {pipe['exit']}, output "
                     + {True: "equal to iconv's", False: "**not equal** to iconv's"}.get(
                         pipe.get("matches_iconv"), "not compared"))
    else:
        pipe_text = pipe.get("skipped", "not measured")
    tree = results.get("tree") or {}
    if "skipped" in tree or not tree:
        tree_text = tree.get("skipped", "not measured")
    else:
        parts = []
        for charset, row in tree.items():
            mine, theirs = row["tools"].get("textconv", {}), row["tools"].get("nkf", {})
            if "median" in mine and "median" in theirs:
                ratio = per_round(mine, theirs)
                parts.append(f"{charset} {ratio:.2f} × nkf's wall "
                             f"{'yes' if ratio < 1 else '**no**'}")
            else:
                parts.append(f"{charset} not timed")
        tree_text = "; ".join(parts)
    lines = [
        f"- One core, CPU time ≤ {ONE_CORE_CPU} × the faster peer's: {count('cpu1', ONE_CORE_CPU)}.",
        f"- One core, wall time ≤ {ONE_CORE_WALL} × the faster peer's: "
        f"{count('wall1', ONE_CORE_WALL)}.",
        f"- Two cores, wall time ≤ {TWO_CORE_WALL} × the faster peer's: "
        f"{count('wall2', TWO_CORE_WALL)}.",
        f"- All cores, wall time ≤ {ALL_CORE_FLOOR} × `dd bs=1M conv=fsync` of the output's size: "
        f"{count('floor', ALL_CORE_FLOOR)}.{durable_note}",
        f"- Peak RSS ≤ {MEMORY_LIMIT_MIB} MiB at 100 MB: one core "
        f"{memory([p['tools'].get(ONE_CORE, {}) for p in pairs.values()])}; two cores "
        f"{memory([p['tools'].get(TWO_CORES, {}) for p in pairs.values()])}; all cores "
        f"{memory([p['tools'].get('textconv', {}) for p in pairs.values()])}.",
        f"- Peak RSS ≤ {MEMORY_LIMIT_MIB} MiB at {big_size or 'the larger size'} (all cores): "
        f"{memory(big)}.",
        f"- Peak RSS ≤ {MEMORY_LIMIT_MIB} MiB for the `zcat` pipe: {pipe_text}.",
        f"- Many files in place, textconv faster than nkf --overwrite: {tree_text}.",
        "- The codecs in memory, build by build: [Codec microbenchmarks](#codec-microbenchmarks)"
        + ("" if results.get("micro") and "skipped" not in results["micro"]
           else " (not measured in this run)") + ".",
    ]
    unmatched = [f"{label(k)} ({p})" for k, pair in pairs.items() for p in PEERS
                 if pair["tools"].get(p, {}).get("status", "ok") != "ok"]
    if unmatched:
        lines.append("- Peer not timed (refused the input or wrote other bytes): " +
                     "; ".join(unmatched) + ".")
    return "\n".join(lines)


# What a full run measures; a run with less says so at the top of its report.
FULL_RUN = {"runs": 9, "corpus_bytes": 100 * MIB, "big_bytes": GB, "memory_max": 5 * GB,
            "pipe_bytes": 5 * GB, "tree_files": TREE_FILES}


def settings_of(ctx, phase):
    """The settings a phase ran with, kept with its results."""
    return {"pairs": {"runs": ctx.runs, "corpus_bytes": ctx.corpus_bytes},
            "big": {"big_bytes": ctx.big_bytes},
            "memory": {"memory_max": max(ctx.memory_sizes)},
            "pipe": {"pipe_bytes": ctx.pipe_bytes},
            "tree": {"tree_files": ctx.tree_files, "runs": ctx.runs},
            "folders": {"runs": ctx.runs}}.get(phase, {})


def quick_run_note(results):
    """Why this is not a full run, or None."""
    settings = results.get("settings", {})
    short = []
    for phase in ("pairs", "big", "memory", "pipe", "tree"):
        if phase not in results:
            short.append(f"{phase} not measured")
            continue
        if "skipped" in results[phase]:
            continue
        for key, value in settings.get(phase, {}).items():
            if value < FULL_RUN[key]:
                short.append(f"{phase} with {key.replace('_', ' ')} {value} "
                             f"(a full run: {FULL_RUN[key]})")
    if not short:
        return None
    return ("**A quick run, not the benchmark's figures**: " + "; ".join(short) +
            ". Run `bench/run.sh` with its defaults for the full measurement.")


def phase_report(ctx):
    r = ctx.results
    m = r.get("machine") or machine()
    chart = write_chart(ctx) if "pairs" in r else None
    memory_chart = write_memory_chart(ctx)
    corpus = r.get("corpus", {})
    inputs = ", ".join(f"{c} {s / 1e6:.1f} MB" for c, s in corpus.get("inputs", {}).items())
    commits = r.get("phase_commit", {})
    phases = ", ".join(
        f"{p} {s:.0f} s" + (f" (textconv from {commits[p]})" if commits.get(p, m["commit"]) != m["commit"] else "")
        for p, s in r.get("phase_seconds", {}).items())
    runs = r.get("settings", {}).get("pairs", {}).get("runs", ctx.runs)
    note = quick_run_note(r)
    tree_files = next((row["files"] for row in (r.get("tree") or {}).values()
                       if isinstance(row, dict) and "files" in row),
                      r.get("settings", {}).get("tree", {}).get("tree_files", ctx.tree_files))
    text = f"""# Benchmark results
{f"{chr(10)}{note}{chr(10)}" if note else ""}
Written by `bench/run.sh` on {m['date']}: {m['cores']} cores ({m['cpu']}), {m['memory_gib']} GiB of
memory, Linux {m['kernel']}{f" ({m['huge_pages']})" if 'huge_pages' in m else ''}, files on {m['filesystem']}; textconv from
commit {m['commit']}.
Peers: {m['iconv']}; {m['uconv']}; {m.get('nkf', 'nkf')}.

Each figure is the median of {runs} rounds after one warm-up run of each command (the warm-up
run's output is the one compared with textconv's). textconv is timed three ways: pinned with
`taskset` to one core (CPU {ctx.one_core}), to two cores (CPUs {ctx.two_cores}), and free on all {m['cores']} cores; the
peers, single-threaded, are pinned to the one-core CPU. The commands of a pair take turns, one run
each per round, each round starting with the next one, so that other work on the machine weighs on
all of them alike; every ratio is taken within a round, between runs made one after the other,
and the ratio shown is the median of the rounds' ratios (the faster peer is the one with the
lower median wall time). Before each run the file the command writes is removed, so that no run
replaces an earlier one's output; after it, untimed, the output is flushed to disk, so that what a
peer leaves to be written back later does not fall on the next command's time.
{other_load_sentence(r)}
Wall time is a monotonic clock around the child; CPU time is user + system of all its threads
(`wait4`'s rusage). Peak RSS is the kernel's maximum resident set size of the process
(`getrusage`'s ru_maxrss, the figure GNU time prints as %M), the largest over the runs. The peers
do not flush their output to disk; textconv must (its save is atomic and durable), so its wall
time includes waiting for that. MB is 10^6 bytes, GB 10^9; MB/s is of the input file.

## Corpus

Debian's Japanese manual pages (manpages-ja), every page unpacked and joined, CRLF line ends,
reduced to the characters that textconv, glibc iconv and ICU uconv all write with the same bytes
and read back unchanged in Shift_JIS, EUC-JP and ISO-2022-JP, repeated until every input holds at
least {r.get('settings', {}).get('pairs', {}).get('corpus_bytes', ctx.corpus_bytes) / MIB:.0f} MiB:
{corpus.get('bytes', 0) / MIB:.1f} MiB of UTF-8. {' '.join(corpus.get('summary', []))}
Inputs, written by textconv from that UTF-8 text, without a byte-order mark: {inputs}.

Peers' charset names: iconv {', '.join(f'{c}={n[0]}' for c, n in CHARSETS.items())};
uconv {', '.join(f'{c}={n[1]}' for c, n in CHARSETS.items())};
nkf `{' '.join(NKF_FLAGS)} --ic=NAME --oc=NAME -O INPUT OUTPUT` with
{', '.join(f'{c}={n[2]}' for c, n in CHARSETS.items())}. Outputs are compared
with textconv's, leaving out only the byte-order mark textconv writes for UTF-8 and UTF-16.

## Summary

{summary_lines(r)}

{f'![textconv / faster peer per pair, one, two and all cores]({chart})' if chart else ''}

## One core

textconv pinned to CPU {ctx.one_core}, against the faster of the three peers (pinned there too) on
each pair. Targets: CPU time ≤ {ONE_CORE_CPU} × and wall time ≤ {ONE_CORE_WALL} × the faster peer's.

{one_core_table(r) if 'pairs' in r else ''}

## Two cores

textconv pinned to CPUs {ctx.two_cores}. Target: wall time ≤ {TWO_CORE_WALL} × the faster peer's.

{two_core_table(r) if 'pairs' in r else ''}

## All cores

textconv free on every core, against the peers (one core each) and against two durable copies of
a file of the output's size (a copy of textconv's output, synced before the runs), timed in the
same turns: `dd bs=1M conv=fsync`, and the durable-copy floor of this machine, `durable_copy`
(bench/durable_copy.cpp: the source read in 4 MiB pieces into one buffer, written to a new file
whose blocks are allocated at once, each piece handed to the disk with `sync_file_range` as soon
as it is written, then fsync, rename over the target, fsync of the folder). dd does less than an
atomic save must (no rename, no folder fsync); the floor does what textconv's save does, at the
least cost this program finds. Target: wall time ≤ {ALL_CORE_FLOOR} × dd's.
Load average (1 min) before and after these runs: {' and '.join(r.get('pairs_load', ['?', '?']))}.
"Other load" is the average number of cores that other processes kept busy while the pair ran
(from /proc/stat, less the measured commands' own CPU time). Each pair waits (up to a limit)
for the machine to be quiet before it starts, and is measured again (up to {ctx.retries} more
times) when other work kept {ctx.quiet_cores:g} or more cores busy during it; the attempt with
the least other load is shown, whatever its times. Pairs measured more than once:
{', '.join(f"{label(k)} ({p['attempts']})" for k, p in r.get('pairs', {}).items()
           if p.get('attempts', 1) > 1) or 'none'}.

{pairs_table(r) if 'pairs' in r else ''}

## Where textconv's time goes

Wall and CPU time (user + system, all threads) are textconv's medians from the table above.
The stage columns share out textconv's on-CPU samples (perf, cpu-clock at 1 kHz over all threads,
DWARF call chains, one separate run) by the stage the call chain is in; "of which page faults" is
the part spent faulting in fresh memory, whatever the stage; "fsync wall s" is the time blocked in
fsync (strace, another run), which on-CPU samples do not see.

{profile_table(r)}
## What holds back the targets missed

Each pair that misses a target, with the figure and what bounds it: for wall time the
disk, timed as `dd bs=1M conv=fsync` of a file of the output's size in the same rounds (a
durable write of the output and nothing else, which no conversion that must end on the disk can
beat; beside it the durable-copy floor, which also does what dd leaves out of an atomic save: a new
file, rename, folder fsync), and for CPU time the stages its profile above gives most of the time
to.

{held_back_section(r) if 'pairs' in r else 'Not measured (phase not run).'}
## Larger files

{big_section(r)}
## Memory against the input's size

{memory_section(r)}
{f'![peak RSS against input size, textconv and the peers]({memory_chart})' if memory_chart else ''}

### A pipe

{pipe_line(r)}

### Between two pipes

{pipes_line(r)}

### Texts joined into one saved file

{joined_line(r)}

## Many files in place

A tree of {tree_files} small files (100 to a folder) cut from the corpus input in the charset at
whole lines, 200 bytes to 40 KB each (evenly spread on a log scale), converted into themselves to
UTF-8: `textconv -f CHARSET -t utf-8 --in-place FILE...` free on all cores against
`nkf --overwrite -w {' '.join(NKF_FLAGS)} --ic=NAME FILE...` pinned to one core, every file on one
command line. The tree is laid out afresh and synced before every run; median of
{r.get('settings', {}).get('tree', {}).get('runs', ctx.runs)} rounds after a warm-up run of each,
whose trees are compared file by file.

{tree_section(r)}
## Many files in one folder

Small files cut from the Shift_JIS input as for the tree above, converted in place to UTF-8: all
in one folder, or a hundred to a folder. textconv (`--in-place`) and the durable floor
(`bench/durable_tree.cpp`: each file replaced by a durable copy of itself with O_TMPFILE, write,
fsync, link, rename and a fsync of its folder, on as many threads) pinned to CPUs
{(r.get('folders') or {}).get('cores', ctx.two_cores)}, `nkf --overwrite` (which syncs nothing) to
CPU {ctx.one_core} (not past {NKF_MOST_FILES} files: it keeps a descriptor open for every file it has
done, and fails at the limit); every tree laid out afresh and synced before every run, taking turns;
medians of {r.get('settings', {}).get('folders', {}).get('runs', ctx.runs)} rounds after a warm-up
round.

{folders_section(r)}
## One small file per call

A {(r.get('calls') or {}).get('bytes', CALL_BYTES)}-byte Shift_JIS file converted to UTF-8,
written by `>` to a file, to a file named by `-o`, and in place (iconv: `-o` onto its own input),
{CALLS} calls of each in each form, textconv and iconv taking turns call by call, both on CPU
{(r.get('calls') or {}).get('core', ctx.one_core)}; wall time from the spawn to the wait, CPU time
from the child's rusage; the file written afresh before every call and its output checked after.
textconv's `-o` and in-place forms replace the file whole, synced to the disk with its folder;
iconv's write it in place unsynced.

{calls_section(r)}
## Window start

{window_section(r)}
## Codec microbenchmarks

`codec_bench` (Google Benchmark), in memory on the first 4 MiB of the corpus, single thread
pinned to CPU {ctx.one_core}, median of {MICRO_ROUNDS} runs, one after another; GB/s (10^9 bytes) of
the charset's bytes in both directions, for each build of the codecs the processor runs, side by
side in each run: AVX-512 (BW, VL, VBMI, VBMI2), which the processor chooses where it has it,
AVX2, and the baseline x86-64 build. The targets are for the widest build.

{micro_section(r)}
## This run

Phases: {phases}.
"""
    (ctx.results_dir / "RESULTS.md").write_text(text)
    log(f"report: {ctx.results_dir / 'RESULTS.md'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--textconv", required=True)
    parser.add_argument("--converter")
    parser.add_argument("--codec-bench")
    parser.add_argument("--cache", required=True)
    parser.add_argument("--results", default=str(HERE))
    parser.add_argument("--durable-copy", help="the durable_copy program (the floor)")
    parser.add_argument("--durable-tree", help="the durable_tree program (the many files' floor)")
    parser.add_argument("--runs", type=int, default=FULL_RUN["runs"],
                        help="timed rounds per pair and per tree (fewer for a quick run)")
    parser.add_argument("--corpus-bytes", type=int, default=FULL_RUN["corpus_bytes"])
    parser.add_argument("--big-bytes", type=int, default=BIG_BYTES,
                        help="input size of the peak-memory run on every pair")
    parser.add_argument("--memory-sizes", default=",".join(str(v) for v in MEMORY_SIZES),
                        help="input sizes, in bytes, of the memory-against-size runs")
    parser.add_argument("--pipe-bytes", type=int, default=PIPE_BYTES,
                        help="bytes unpacked by zcat into textconv")
    parser.add_argument("--tree-files", type=int, default=TREE_FILES,
                        help="files in the tree converted in place")
    parser.add_argument("--tree-charsets", default=",".join(TREE_CHARSETS),
                        help="the charsets the tree is converted from, one row each")
    parser.add_argument("--quiet-cores", type=float, default=2.0,
                        help="before each pair, wait for fewer cores busy with other work")
    parser.add_argument("--quiet-wait", type=float, default=30.0,
                        help="longest wait for a quiet machine per pair, in seconds")
    parser.add_argument("--retries", type=int, default=2,
                        help="measure a pair again, up to this often, when other work was busy")
    parser.add_argument("--one-core", default="12",
                        help="the CPU textconv's one-core runs and the peers are pinned to")
    parser.add_argument("--two-cores", default="12-13",
                        help="the CPUs textconv's two-core runs are pinned to")
    parser.add_argument("--phases", default=",".join(PHASES))
    args = parser.parse_args()
    ctx = Context(args)
    ctx.cache.mkdir(parents=True, exist_ok=True)
    ctx.out_dir.mkdir(parents=True, exist_ok=True)
    chosen = args.phases.split(",")
    unknown = set(chosen) - set(PHASES)
    if unknown:
        sys.exit(f"unknown phases: {', '.join(sorted(unknown))}")
    if "corpus" not in chosen:
        chosen.insert(0, "corpus")  # cheap when cached, and every phase needs it
    ctx.results.setdefault("phase_seconds", {})
    ctx.results.setdefault("phase_commit", {})
    ctx.results.setdefault("settings", {})
    here_now = machine()
    # The table's header describes the build and machine the pairs ran on.
    if "pairs" in chosen or "machine" not in ctx.results:
        ctx.results["machine"] = here_now
    for phase in PHASES:
        if phase not in chosen:
            continue
        started = time.monotonic()
        globals()[f"phase_{phase}"](ctx)
        ctx.results["phase_seconds"][phase] = time.monotonic() - started
        if phase != "report":
            ctx.results["phase_commit"][phase] = here_now["commit"]
            ctx.results["settings"][phase] = settings_of(ctx, phase)
        ctx.save()


if __name__ == "__main__":
    main()
