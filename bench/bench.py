#!/usr/bin/python3
"""The file-level benchmark: textconv against glibc iconv and ICU uconv.

Run through bench/run.sh, which installs the tools and builds the project.
Each phase stores what it measured in CACHE/results.json, so the report can
be written again (--phases report) without measuring again.
"""

import argparse
import json
import os
import platform
import queue
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
from datetime import datetime, timezone
from pathlib import Path

import corpus as corpus_builder

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
MIB = 1 << 20

# textconv charset -> (glibc iconv name, ICU uconv name, byte-order mark textconv writes).
CHARSETS = {
    "euc-jp": ("EUC-JP-MS", "euc-jp-2007", b""),
    "iso-2022-jp": ("ISO-2022-JP", "ISO_2022,locale=ja,version=0", b""),
    "shift_jis": ("CP932", "ibm-943_P15A-2003", b""),
    "unicodeFFFE": ("UTF-16BE", "UTF-16BE", b"\xfe\xff"),
    "unicode": ("UTF-16LE", "UTF-16LE", b"\xff\xfe"),
    "utf-8": ("UTF-8", "UTF-8", b"\xef\xbb\xbf"),
}
INPUTS = list(CHARSETS)
TARGETS = ["euc-jp", "iso-2022-jp", "shift_jis", "unicode", "utf-8"]
PEERS = ["iconv", "uconv"]
# textconv is timed three ways: pinned to one core, to two, and free on all
# the machine's cores. The peers are single-threaded; they are pinned to the
# one-core set. The floor is a durable copy of a file of the output's size.
ONE_CORE, TWO_CORES = "textconv@1", "textconv@2"
CONFIGS = [ONE_CORE, TWO_CORES, "textconv"]
FLOOR = "dd"
# The pair the scale runs use: the corpus itself is the input.
SCALE_PAIR = ("utf-8", "shift_jis")
SCALE_SIZES_MIB = [25, 100, 400]
HUGE_BYTES = 3 << 30
PHASES = ["corpus", "pairs", "profile", "scale", "huge", "memory", "window", "micro",
          "report"]
# Peak memory against input size: Shift_JIS (as CP932) to UTF-8, files of these sizes and a
# gzip-compressed stream of the last one's size through zcat.
MEMORY_PAIR = ("shift_jis", "utf-8")
MEMORY_FILE_BYTES = [10 ** 7, 10 ** 8, 10 ** 9]
MEMORY_PIPE_BYTES = 5 * 10 ** 9
MEMORY_BOUND_MIB = 64


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def run(args, **kwargs):
    return subprocess.run([str(a) for a in args], capture_output=True, **kwargs)


class Context:
    def __init__(self, args):
        self.textconv = Path(args.textconv).resolve()
        self.converter = Path(args.converter).resolve() if args.converter else None
        self.codec_bench = Path(args.codec_bench).resolve() if args.codec_bench else None
        self.cache = Path(args.cache).resolve()
        self.out_dir = self.cache / "out"
        self.results_dir = Path(args.results).resolve()
        self.runs = args.runs
        self.corpus_bytes = args.corpus_bytes
        self.huge_bytes = args.huge_bytes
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
    wanted = f"{ctx.corpus_bytes}\n"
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

def commands(ctx, source, target):
    """argv of each converter for one pair, all reading the same input."""
    src = ctx.input_file(source)
    out = ctx.out_dir
    return {
        "textconv": [ctx.textconv, source, src, target, out / f"textconv.{target}"],
        "iconv": ["iconv", "-f", CHARSETS[source][0], "-t", CHARSETS[target][0],
                  "-o", out / f"iconv.{target}", src],
        "uconv": ["uconv", "-f", CHARSETS[source][1], "-t", CHARSETS[target][1],
                  "-o", out / f"uconv.{target}", src],
    }


def pinned(cores, argv):
    return ["taskset", "-c", cores] + list(argv)


def output_of(argv):
    """The output file of a command built by commands(), pinned or not."""
    if Path(argv[0]).name == "taskset":
        argv = argv[3:]
    return Path(argv[4] if Path(argv[0]).name == "textconv" else argv[argv.index("-o") + 1])


class Run:
    """One run of a command: wall time, exit code, CPU time (all threads) and
    peak RSS. The command runs under GNU time, whose %M is the peak RSS:
    the kernel counts the memory of the process that started the command
    before it became the command, so a small starter keeps Python's own
    memory out of the figure."""

    def __init__(self, argv, stderr_file: Path):
        rss_file = stderr_file.with_suffix(".rss")
        with open(stderr_file, "wb") as stderr:
            started = time.perf_counter()
            process = subprocess.Popen(
                ["/usr/bin/time", "-f", "%M", "-o", str(rss_file)] + [str(a) for a in argv],
                stdout=subprocess.DEVNULL, stderr=stderr)
            _, status, usage = os.wait4(process.pid, 0)
            self.seconds = time.perf_counter() - started
        process.returncode = self.exit = os.waitstatus_to_exitcode(status)
        self.cpu_seconds = usage.ru_utime + usage.ru_stime
        figures = rss_file.read_text().split() if rss_file.exists() else []
        rss_file.unlink(missing_ok=True)
        self.rss_kib = int(figures[-1]) if figures and figures[-1].isdigit() else 0
        lines = stderr_file.read_text(errors="replace").strip().splitlines()
        self.error = next((line for line in lines if not line.startswith("Command exited")), "")


def take_turns(named_argv, rounds, scratch: Path, warmup=0):
    """Runs the commands in turn, round after round, each round starting one
    further along, so that a change in the machine's load falls on all alike.
    The first `warmup` rounds are not counted."""
    names = list(named_argv)
    runs = {name: [] for name in names}
    for round_number in range(warmup + rounds):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            measured = Run(named_argv[name], scratch)
            if measured.exit != 0:
                sys.exit(f"{name} failed in a timed run: {measured.error}")
            if round_number >= warmup:
                runs[name].append(measured)
    scratch.unlink(missing_ok=True)
    return {name: summary(measured) for name, measured in runs.items()}


def summary(runs):
    times = [r.seconds for r in runs]
    return {"median": statistics.median(times), "min": min(times), "max": max(times),
            "times": times, "cpu_median": statistics.median(r.cpu_seconds for r in runs),
            "cpu_total": sum(r.cpu_seconds for r in runs),
            "rss_kib": max(r.rss_kib for r in runs)}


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
    mine = output_of(argv["textconv"])
    if first.exit != 0:
        pair["tools"]["textconv"] = {"status": f"failed: {first.error}"}
        return pair
    bom = len(CHARSETS[target][2])
    pair["output_bytes"] = mine.stat().st_size - bom
    timed = {ONE_CORE: pinned(ctx.one_core, argv["textconv"]),
             TWO_CORES: pinned(ctx.two_cores, argv["textconv"]),
             "textconv": argv["textconv"],
             FLOOR: ["dd", f"if={mine}", f"of={ctx.out_dir / 'floor'}", "bs=1M", "conv=fsync",
                     "status=none"]}
    for name in timed:
        pair["tools"][name] = {"status": "ok"}
    for peer in PEERS:
        first = Run(argv[peer], scratch)
        own_cpu += first.cpu_seconds
        if first.exit != 0:
            status = f"refused (exit {first.exit}: {first.error[:80]})"
        else:
            status = first_difference(mine, bom, output_of(argv[peer])) or "ok"
        pair["tools"][peer] = {"status": status, "rss_kib": first.rss_kib}
        if status == "ok":
            timed[peer] = pinned(ctx.one_core, argv[peer])
    for name, timing in take_turns(timed, ctx.runs, scratch).items():
        pair["tools"][name].update(timing)
        own_cpu += timing["cpu_total"]
    # Cores kept busy by everything else on the machine while this pair ran: a
    # multi-threaded converter loses more to them than a single-threaded one.
    pair["other_cores"] = max(0.0, busy_cpu_seconds() - busy_before - own_cpu) / (
        time.monotonic() - started)
    for peer in PEERS:
        output_of(argv[peer]).unlink(missing_ok=True)
    (ctx.out_dir / "floor").unlink(missing_ok=True)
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
    argv = commands(ctx, source, target)["textconv"]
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


# --- size and linearity -------------------------------------------------------

def make_sized(corpus: Path, min_bytes: int, target: Path):
    """At least `min_bytes` of the corpus, repeated as needed, ending after a line."""
    with open(corpus, "rb") as src, open(target, "wb") as dst:
        written = 0
        while written < min_bytes:
            block = src.read(1 << 24)
            if not block:
                src.seek(0)
                continue
            dst.write(block)
            written += len(block)
    with open(target, "rb+") as f:
        f.seek(min_bytes - 1)
        tail = f.read(1 << 20)
        f.truncate(min_bytes + tail.index(b"\n"))
    return target.stat().st_size


def phase_scale(ctx):
    source, target = SCALE_PAIR
    scale = {}
    for mib in SCALE_SIZES_MIB:
        sized = ctx.out_dir / f"scale.{mib}.txt"
        size = make_sized(ctx.corpus_file, mib * MIB, sized)
        argv = [ctx.textconv, source, sized, target, ctx.out_dir / "scale.out"]
        timing = take_turns({"textconv": argv}, 3, ctx.out_dir / "stderr.txt", warmup=1)
        scale[str(mib)] = {"input_bytes": size,
                           "output_bytes": (ctx.out_dir / "scale.out").stat().st_size,
                           **timing["textconv"]}
        sized.unlink()
        log(f"scale: {mib} MiB: {timing['textconv']['median']:.3f}s, "
            f"{timing['textconv']['rss_kib'] // 1024} MiB RSS")
    (ctx.out_dir / "scale.out").unlink(missing_ok=True)
    ctx.results["scale"] = scale


def available_memory():
    for line in Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemAvailable:"):
            return int(line.split()[1]) * 1024
    return 0


def phase_huge(ctx):
    source, target = SCALE_PAIR
    huge_in, huge_out = ctx.out_dir / "huge.txt", ctx.out_dir / "huge.out"
    # textconv peaks near 1.2 times the input here; the rest is headroom.
    needed = 2 * ctx.huge_bytes + (1 << 30)
    if available_memory() < needed or shutil.disk_usage(ctx.cache).free < 3 * ctx.huge_bytes:
        ctx.results["huge"] = {"skipped": f"needs {needed / (1 << 30):.0f} GiB of free memory "
                                          f"and {3 * ctx.huge_bytes / (1 << 30):.0f} GiB of disk"}
        log("huge: skipped, not enough memory or disk")
        return
    size = make_sized(ctx.corpus_file, ctx.huge_bytes, huge_in)
    converted = Run([ctx.textconv, source, huge_in, target, huge_out], ctx.out_dir / "stderr.txt")
    entry = {"input_bytes": size, "exit": converted.exit, "wall_s": converted.seconds,
             "cpu_s": converted.cpu_seconds, "rss_kib": converted.rss_kib,
             "error": converted.error[:300]}
    if converted.exit == 0:
        entry["output_bytes"] = huge_out.stat().st_size
        # The peer's output, streamed into cmp, confirms every byte without a second file.
        peer = subprocess.Popen(["iconv", "-f", CHARSETS[source][0], "-t", CHARSETS[target][0],
                                 str(huge_in)], stdout=subprocess.PIPE)
        compared = run(["cmp", "-", huge_out], stdin=peer.stdout, text=True)
        peer.stdout.close()
        peer.wait()
        entry["matches_iconv"] = compared.returncode == 0 and peer.returncode == 0
    for f in (huge_in, huge_out, ctx.out_dir / "stderr.txt"):
        f.unlink(missing_ok=True)
    ctx.results["huge"] = entry
    log(f"huge: {size} bytes in {converted.seconds:.1f}s, exit {converted.exit}, "
        f"{converted.rss_kib // 1024} MiB RSS")


# --- memory against input size -----------------------------------------------

def memory_commands(ctx, source_arg, out: Path):
    """Each tool's command for the memory pair, reading `source_arg` (a file, or "-" for
    standard input) and writing `out`."""
    source, target = MEMORY_PAIR
    stdin = [] if source_arg == "-" else [source_arg]
    return {
        "textconv": [ctx.textconv, "-f", source, "-t", target, "--no-bom", "-o", out] + stdin,
        "iconv": ["iconv", "-f", CHARSETS[source][0], "-t", CHARSETS[target][0], "-o", out] + stdin,
        "uconv": ["uconv", "-f", CHARSETS[source][1], "-t", CHARSETS[target][1], "-o", out] + stdin,
        "nkf": ["sh", "-c", f'nkf -S -w --cp932 {shlex.quote(str(source_arg)) if stdin else ""} > "$0"',
                out],
    }


def through_zcat(argv, compressed: Path):
    """`argv` reading the decompressed stream on standard input, as one command for GNU time,
    whose peak is then the largest of the shell's children."""
    quoted = " ".join(shlex.quote(str(a)) for a in argv)
    return ["sh", "-c", f"zcat {shlex.quote(str(compressed))} | {quoted}"]


def phase_memory(ctx):
    source, _ = MEMORY_PAIR
    out = ctx.out_dir / "memory.out"
    rows = {}
    needed = 2 * MEMORY_PIPE_BYTES + (1 << 30)
    if shutil.disk_usage(ctx.cache).free < needed:
        ctx.results["memory"] = {"skipped": f"needs {needed / 1e9:.0f} GB of disk"}
        log("memory: skipped, not enough disk")
        return
    for size in MEMORY_FILE_BYTES:
        sized = ctx.out_dir / f"memory.{size}.txt"
        actual = make_sized(ctx.input_file(source), size, sized)
        rows[f"{size / 1e6:.0f} MB file"] = measure_memory(ctx, memory_commands(ctx, sized, out),
                                                           actual)
        sized.unlink()
    compressed = ctx.cache / f"memory.{MEMORY_PIPE_BYTES}.{source}.gz"
    if not compressed.exists():
        sized = ctx.out_dir / "memory.pipe.txt"
        make_sized(ctx.input_file(source), MEMORY_PIPE_BYTES, sized)
        with open(compressed.with_suffix(".part"), "wb") as dst:
            subprocess.run(["gzip", "-1", "-c", str(sized)], stdout=dst, check=True)
        compressed.with_suffix(".part").rename(compressed)
        sized.unlink()
    commands = {name: through_zcat(argv, compressed)
                for name, argv in memory_commands(ctx, "-", out).items()}
    rows[f"{MEMORY_PIPE_BYTES / 1e9:.0f} GB zcat pipe"] = measure_memory(ctx, commands, None)
    out.unlink(missing_ok=True)
    ctx.results["memory"] = rows


def measure_memory(ctx, commands, input_bytes):
    """One run of each tool; textconv's output is compared with iconv's."""
    row = {"input_bytes": input_bytes, "tools": {}}
    outputs = {}
    for name, argv in commands.items():
        measured = Run(argv, ctx.out_dir / "stderr.txt")
        out = ctx.out_dir / "memory.out"
        row["tools"][name] = {"exit": measured.exit, "wall_s": measured.seconds,
                              "rss_kib": measured.rss_kib, "error": measured.error[:200]}
        if name in ("textconv", "iconv") and measured.exit == 0:
            kept = out.with_suffix(f".{name}")
            out.rename(kept)
            outputs[name] = kept
        log(f"memory: {name}: exit {measured.exit}, {measured.seconds:.1f} s, "
            f"{measured.rss_kib // 1024} MiB")
    if len(outputs) == 2:
        row["output_bytes"] = outputs["textconv"].stat().st_size
        row["matches_iconv"] = run(["cmp", "-s", outputs["textconv"],
                                    outputs["iconv"]]).returncode == 0
    for kept in outputs.values():
        kept.unlink()
    return row


def memory_section(results):
    memory = results.get("memory")
    if not memory:
        return "Not measured.\n"
    if "skipped" in memory:
        return f"Skipped: {memory['skipped']}.\n"
    source, target = MEMORY_PAIR
    tools = ["textconv", "iconv", "uconv", "nkf"]
    out = [f"Peak RSS (MiB) and wall time of one run each, {source} (CP932 for the peers) → "
           f"{target}, written to a file (`-o`, or nkf's standard output redirected); the pipe "
           f"is the same corpus, gzip-compressed, through `zcat`. Target: textconv ≤ "
           f"{MEMORY_BOUND_MIB} MiB on every row. \"same\" says textconv's output equals "
           "iconv's byte for byte.", "",
           "| input | " + " | ".join(tools) + " | same |",
           "| --- | " + " | ".join("---:" for _ in tools) + " | --- |"]
    for label_text, row in memory.items():
        cells = []
        for tool in tools:
            t = row["tools"].get(tool, {})
            cells.append(f"{t['rss_kib'] / 1024:.0f} MiB, {t['wall_s']:.1f} s" if t.get("exit") == 0
                         else f"failed ({t.get('error', '')[:40]})")
        same = {True: "yes", False: "NO"}.get(row.get("matches_iconv"), "?")
        out.append(f"| {label_text} | " + " | ".join(cells) + f" | {same} |")
    return "\n".join(out) + "\n"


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
            "filesystem": first_line(["findmnt", "-n", "-o", "FSTYPE", "-T", ROOT])}


def mb_per_s(size, seconds):
    return size / 1e6 / seconds


def ratio_cell(textconv, peer):
    if "median" not in peer or "median" not in textconv:
        return "—"
    return f"{textconv['median'] / peer['median']:.2f}"


def tool_cell(size, tool):
    if "median" not in tool:
        return tool.get("status", "—"), "", ""
    rss = f"{tool['rss_kib'] / 1024:.0f}" if tool.get("rss_kib") else ""
    return f"{tool['median']:.3f}", f"{mb_per_s(size, tool['median']):.0f}", rss


def memory_limit(pair):
    """Peak RSS allowed: the input, plus 32 MiB."""
    return pair["input_bytes"] + 32 * MIB


# Targets: textconv's figure over the faster peer's (or the floor's).
ONE_CORE_CPU, ONE_CORE_WALL, TWO_CORE_WALL, ALL_CORE_FLOOR = 0.4, 0.6, 0.4, 1.3


def faster_peer(pair, key="median"):
    """The faster matching peer's (name, wall s, CPU s), or None."""
    timed = [(pair["tools"][p]["median"], p) for p in PEERS if "median" in pair["tools"][p]]
    if not timed:
        return None
    _, name = min(timed)
    return name, pair["tools"][name]["median"], pair["tools"][name]["cpu_median"]


def ratios(pair):
    """textconv's ratios for each target, None where not measured."""
    peer = faster_peer(pair)
    tools = pair["tools"]
    out = {"cpu1": None, "wall1": None, "wall2": None, "wall_all": None, "floor": None}
    if peer and "median" in tools.get(ONE_CORE, {}):
        out["cpu1"] = tools[ONE_CORE]["cpu_median"] / peer[2]
        out["wall1"] = tools[ONE_CORE]["median"] / peer[1]
    if peer and "median" in tools.get(TWO_CORES, {}):
        out["wall2"] = tools[TWO_CORES]["median"] / peer[1]
    if peer and "median" in tools.get("textconv", {}):
        out["wall_all"] = tools["textconv"]["median"] / peer[1]
    if "median" in tools.get("textconv", {}) and "median" in tools.get(FLOOR, {}):
        out["floor"] = tools["textconv"]["median"] / tools[FLOOR]["median"]
    return out


def mark(ratio, target):
    if ratio is None:
        return "—"
    return f"{ratio:.2f} {'yes' if ratio <= target else '**no**'}"


def rss_cell(pair, name):
    rss = pair["tools"].get(name, {}).get("rss_kib")
    if not rss:
        return "—"
    ok = rss * 1024 <= memory_limit(pair)
    return f"{rss / 1024:.0f} {'yes' if ok else '**no**'}"


def label(key):
    return key.replace(">", " → ")


def one_core_table(results):
    lines = ["| input → target | input MB | textconv wall s | CPU s | faster peer | its wall s | "
             f"its CPU s | CPU ratio (≤{ONE_CORE_CPU}) | wall ratio (≤{ONE_CORE_WALL}) | "
             "RSS MiB (≤ input + 32) |", "|" + "---|" * 10]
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
             f"wall ratio (≤{TWO_CORE_WALL}) | RSS MiB (≤ input + 32) |", "|" + "---|" * 6]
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
    lines = ["| input → target | input MB | textconv s | CPU s | MB/s | iconv s (one core) | "
             "uconv s (one core) | vs faster peer | `dd conv=fsync` s | "
             f"vs floor (≤{ALL_CORE_FLOOR}) | RSS MiB (≤ input + 32) | other load |",
             "|" + "---|" * 12]
    for key, pair in results["pairs"].items():
        tools, size, r = pair["tools"], pair["input_bytes"], ratios(pair)
        mine = tools.get("textconv", {})
        if "median" not in mine:
            lines.append(f"| {label(key)} | {size / 1e6:.1f} | {mine.get('status', '—')} |")
            continue
        peers = [f"{tools[p]['median']:.3f}" if "median" in tools[p] else tools[p]["status"]
                 for p in PEERS]
        floor = tools.get(FLOOR, {})
        lines.append(
            f"| {label(key)} | {size / 1e6:.1f} | {mine['median']:.3f} | {mine['cpu_median']:.3f} | "
            f"{mb_per_s(size, mine['median']):.0f} | {peers[0]} | {peers[1]} | "
            f"{r['wall_all']:.2f} | " + (f"{floor['median']:.3f}" if "median" in floor else "—") +
            f" | {mark(r['floor'], ALL_CORE_FLOOR)} | {rss_cell(pair, 'textconv')} | "
            f"{pair.get('other_cores', 0):.1f} |")
    return "\n".join(lines)


def write_chart(ctx):
    data = ctx.out_dir / "ratios.dat"
    rows = []
    for key, pair in ctx.results["pairs"].items():
        r = ratios(pair)
        values = [f"{r[k]:.4f}" if r[k] is not None else "NaN" for k in ("wall1", "wall2", "wall_all")]
        rows.append(f'"{key.replace(">", "→")}" ' + " ".join(values))
    data.write_text("\n".join(rows) + "\n")
    png = ctx.results_dir / "ratios.png"
    script = f"""
set terminal pngcairo size 1400,700 font ",10"
set output "{png}"
set title "textconv's median wall time over the faster peer's, per core count (lower is faster)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set yrange [0:*]
set ylabel "textconv / faster peer"
set xtics rotate by 45 right font ",9"
set grid ytics
set key top left
set datafile missing "NaN"
plot "{data}" using 2:xtic(1) title "one core", \\
     "" using 3 title "two cores", \\
     "" using 4 title "all cores (noisy: shared machine)", \\
     {ONE_CORE_WALL} with lines lw 2 dt 2 lc rgb "dark-green" title "one-core target {ONE_CORE_WALL}", \\
     {TWO_CORE_WALL} with lines lw 2 dt 3 lc rgb "dark-blue" title "two-core target {TWO_CORE_WALL}"
"""
    plotted = run(["gnuplot"], input=script, text=True)
    data.unlink()
    if plotted.returncode != 0:
        log(f"report: gnuplot failed: {plotted.stderr}")
        return None
    return png.name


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


def scale_section(results):
    scale, huge = results.get("scale"), results.get("huge")
    out = []
    if scale:
        source, target = SCALE_PAIR
        out += [f"textconv {source} → {target}, input cut from the corpus (repeated as needed), "
                "median of 3 runs:", "",
                "| input | median s | MB/s | s per 100 MiB | peak RSS MiB |", "|---|---|---|---|---|"]
        for mib, s in scale.items():
            out.append(f"| {s['input_bytes'] / MIB:.0f} MiB | {s['median']:.3f} | "
                       f"{mb_per_s(s['input_bytes'], s['median']):.0f} | "
                       f"{s['median'] / (s['input_bytes'] / MIB) * 100:.3f} | {s['rss_kib'] / 1024:.0f} |")
    if huge:
        out.append("")
        if "skipped" in huge:
            out.append(f"3 GiB input: skipped ({huge['skipped']}).")
        else:
            match = {True: "equals glibc iconv's output byte for byte",
                     False: "**differs from glibc iconv's output**"}.get(huge.get("matches_iconv"),
                                                                        "was not compared")
            out.append(f"Large input ({huge['input_bytes'] / (1 << 30):.2f} GiB, "
                       f"{huge['input_bytes']} bytes): exit {huge['exit']}, "
                       f"{huge['wall_s']:.1f} s ({mb_per_s(huge['input_bytes'], huge['wall_s']):.0f} MB/s), "
                       f"peak RSS {huge['rss_kib'] / 1024:.0f} MiB; the output {match}. "
                       "Both files are deleted afterwards."
                       + (f" Error: {huge['error']}" if huge["exit"] else ""))
    return "\n".join(out) + "\n"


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
    pairs = results["pairs"]
    all_ratios = {k: ratios(p) for k, p in pairs.items()}

    def count(key, target):
        values = [r[key] for r in all_ratios.values() if r[key] is not None]
        met = sum(1 for v in values if v <= target)
        worst = f", worst {max(values):.2f}, median {statistics.median(values):.2f}" if values else ""
        return f"met for {met} of {len(values)} pairs{worst}"

    def memory(name):
        values = [p for p in pairs.values() if p["tools"].get(name, {}).get("rss_kib")]
        met = sum(1 for p in values if p["tools"][name]["rss_kib"] * 1024 <= memory_limit(p))
        over = [p["tools"][name]["rss_kib"] * 1024 - p["input_bytes"] for p in values]
        return (f"{met} of {len(values)} pairs" +
                (f" (peak over the input: up to {max(over) / MIB:.0f} MiB)" if over else ""))

    lines = [
        f"- One core, CPU time ≤ {ONE_CORE_CPU} × the faster peer's: {count('cpu1', ONE_CORE_CPU)}.",
        f"- One core, wall time ≤ {ONE_CORE_WALL} × the faster peer's: "
        f"{count('wall1', ONE_CORE_WALL)}.",
        f"- Two cores, wall time ≤ {TWO_CORE_WALL} × the faster peer's: "
        f"{count('wall2', TWO_CORE_WALL)}.",
        f"- All cores, wall time ≤ {ALL_CORE_FLOOR} × the durable-copy floor: "
        f"{count('floor', ALL_CORE_FLOOR)}.",
        f"- Peak memory ≤ input + 32 MiB: one core {memory(ONE_CORE)}; two cores "
        f"{memory(TWO_CORES)}; all cores {memory('textconv')}.",
    ]
    unmatched = [f"{label(k)} ({p})" for k, pair in pairs.items() for p in PEERS
                 if pair["tools"][p]["status"] != "ok"]
    if unmatched:
        lines.append("- Peer not timed (refused the input or wrote other bytes): " +
                     "; ".join(unmatched) + ".")
    return "\n".join(lines)


def phase_report(ctx):
    r = ctx.results
    m = r.get("machine") or machine()
    chart = write_chart(ctx) if "pairs" in r else None
    corpus = r.get("corpus", {})
    inputs = ", ".join(f"{c} {s / 1e6:.1f} MB" for c, s in corpus.get("inputs", {}).items())
    commits = r.get("phase_commit", {})
    phases = ", ".join(
        f"{p} {s:.0f} s" + (f" (textconv from {commits[p]})" if commits.get(p, m["commit"]) != m["commit"] else "")
        for p, s in r.get("phase_seconds", {}).items())
    text = f"""# Benchmark results

Written by `bench/run.sh` on {m['date']}: {m['cores']} cores ({m['cpu']}), {m['memory_gib']} GiB of
memory, Linux {m['kernel']}{f" ({m['huge_pages']})" if 'huge_pages' in m else ''}, files on {m['filesystem']}; textconv from
commit {m['commit']}.
Peers: {m['iconv']}; {m['uconv']}.

Each figure is the median of {ctx.runs} runs after one warm-up run (the warm-up run's output is the
one compared with textconv's). textconv is timed three ways: pinned with `taskset` to one core
(CPU {ctx.one_core}), to two cores (CPUs {ctx.two_cores}), and free on all {m['cores']} cores; the peers, single-threaded,
are pinned to the one-core CPU. The commands of a pair take turns, one run each per round, each
round starting with the next one, so that other work on the machine weighs on all of them alike.
Other engineers build and test on CPUs 0-11 of this machine while it runs, so the all-core
figures (textconv's own threads run there too) are noisy; the pinned ones much less so.
CPU time is user + system of all threads (`wait4`'s rusage). Peak RSS is the kernel's maximum
resident set size of the process (`getrusage`'s ru_maxrss, the figure GNU time prints as %M), the
largest over the runs. The peers do not flush their output to disk; textconv must (its save is
atomic and durable), so its wall time includes waiting for that. MB is 10^6 bytes; MB/s is of the
input file.

## Corpus

Debian's Japanese manual pages (manpages-ja), every page unpacked and joined, CRLF line ends,
reduced to the characters that textconv, glibc iconv and ICU uconv all write with the same bytes
and read back unchanged in Shift_JIS, EUC-JP and ISO-2022-JP, repeated to
{corpus.get('bytes', 0) / MIB:.1f} MiB of UTF-8. {' '.join(corpus.get('summary', []))}
Inputs, written by textconv from that UTF-8 text, without a byte-order mark: {inputs}.

Peers' charset names: iconv {', '.join(f'{c}={n[0]}' for c, n in CHARSETS.items())};
uconv {', '.join(f'{c}={n[1]}' for c, n in CHARSETS.items())}. Outputs are compared
with textconv's, leaving out only the byte-order mark textconv writes for UTF-8 and UTF-16.

## Summary

{summary_lines(r) if 'pairs' in r else 'Pairs not measured.'}

{f'![textconv / faster peer per pair, one, two and all cores]({chart})' if chart else ''}

## One core

textconv pinned to CPU {ctx.one_core}, against the faster of the two peers (pinned there too) on
each pair. Targets: CPU time ≤ {ONE_CORE_CPU} × and wall time ≤ {ONE_CORE_WALL} × the faster peer's.

{one_core_table(r) if 'pairs' in r else ''}

## Two cores

textconv pinned to CPUs {ctx.two_cores}. Target: wall time ≤ {TWO_CORE_WALL} × the faster peer's.

{two_core_table(r) if 'pairs' in r else ''}

## All cores

textconv free on every core, against the peers (one core each) and against the durable-copy
floor: `dd bs=1M conv=fsync` of textconv's own output (a file of the output's size), timed in
the same turns. Target: wall time ≤ {ALL_CORE_FLOOR} × the floor.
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
## Scale

{scale_section(r)}
## Memory against input size

{memory_section(r)}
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
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--corpus-bytes", type=int, default=100 * MIB)
    parser.add_argument("--huge-bytes", type=int, default=HUGE_BYTES)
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
        ctx.save()


if __name__ == "__main__":
    main()
