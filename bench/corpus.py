#!/usr/bin/python3
"""Builds the benchmark corpus and its six input files.

    corpus.py TEXTCONV MAN_DIR CACHE_DIR MIN_BYTES

The corpus is every page of Debian's Japanese manual pages, unpacked and
joined, reduced to the characters that every converter in the benchmark
writes and reads back to the same character with the same bytes, with CRLF
line ends, and repeated until every input holds at least MIN_BYTES. A
character one tool maps one way (U+301C WAVE DASH, which the Windows tables
hold only as U+FF5E; the yen sign; halfwidth katakana in ISO-2022-JP) would
make the peers' outputs differ for reasons that have nothing to do with
speed, so it is left out.

The inputs are made from it by textconv itself, without a byte-order mark,
so that every converter reads exactly the same bytes.
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# textconv's charset name -> (glibc iconv name, ICU uconv name).
LEGACY = {
    "shift_jis": ("CP932", "ibm-943_P15A-2003"),
    "euc-jp": ("EUC-JP-MS", "euc-jp-2007"),
    "iso-2022-jp": ("ISO-2022-JP", "ISO_2022,locale=ja,version=0"),
}
# Input files: textconv charset -> file name, byte-order mark textconv writes.
INPUTS = {
    "euc-jp": ("input.euc-jp.txt", b""),
    "iso-2022-jp": ("input.iso-2022-jp.txt", b""),
    "shift_jis": ("input.shift_jis.txt", b""),
    "unicodeFFFE": ("input.unicodeFFFE.txt", b"\xfe\xff"),
    "unicode": ("input.unicode.txt", b"\xff\xfe"),
    "utf-8": ("input.utf-8.txt", b"\xef\xbb\xbf"),
}
# Never in the corpus: a byte-order mark inside the text would read as one,
# and ISO-2022-JP reserves the shift and escape controls.
ALWAYS_EXCLUDED = {"\ufeff", "\ufffe", "\x0e", "\x0f", "\x1b", "\r"}


def joined_pages(man_dir: Path) -> str:
    """Every real page (links are other names of the same page), in a fixed order."""
    pages = sorted(p for p in man_dir.rglob("*.gz") if p.is_file() and not p.is_symlink())
    if not pages:
        sys.exit(f"corpus: no manual pages under {man_dir}")
    return "".join(gzip.decompress(p.read_bytes()).decode("utf-8") for p in pages)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, **kwargs)


def textconv_encodable(textconv, chars, charset, work: Path):
    """The characters textconv can write in `charset`, found by removing, one
    failure at a time, the character its error message points at."""
    chars = list(chars)
    probe, out = work / "probe.txt", work / "probe.out"
    while True:
        probe.write_text("".join(c + "\n" for c in chars), encoding="utf-8")
        result = run([textconv, "utf-8", str(probe), charset, str(out)])
        if result.returncode == 0:
            return chars
        where = re.search(rb"line (\d+), column \d+", result.stderr)
        if not where:
            sys.exit(f"corpus: textconv failed unexpectedly: {result.stderr.decode()}")
        del chars[int(where.group(1)) - 1]


def lines_of(data: bytes, count: int):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines if len(lines) == count else None


def round_trip_safe(textconv, chars, charset, work: Path):
    """Characters that textconv, glibc iconv and ICU uconv all write as the same
    bytes in `charset`, and all read back as the character itself."""
    iconv_name, uconv_name = LEGACY[charset]
    chars = textconv_encodable(textconv, chars, charset, work)
    probe_text = "".join(c + "\n" for c in chars)
    probe = work / "probe.txt"
    probe.write_text(probe_text, encoding="utf-8")
    encoded, decoded = work / "probe.enc", work / "probe.dec"
    if run([textconv, "utf-8", str(probe), charset, str(encoded)]).returncode != 0:
        sys.exit(f"corpus: textconv refused its own reduced probe in {charset}")
    reference = encoded.read_bytes()
    reference_lines = lines_of(reference, len(chars))

    writers = {
        "iconv": run(["iconv", "-c", "-f", "UTF-8", "-t", iconv_name, str(probe)]).stdout,
        "uconv": run(["uconv", "--callback", "skip", "-f", "UTF-8", "-t", uconv_name,
                      str(probe)]).stdout,
    }
    readers = {
        "textconv": None,
        "iconv": run(["iconv", "-c", "-f", iconv_name, "-t", "UTF-8", str(encoded)]).stdout,
        "uconv": run(["uconv", "--callback", "skip", "-f", uconv_name, "-t", "UTF-8",
                      str(encoded)]).stdout,
    }
    if run([textconv, charset, str(encoded), "utf-8", str(decoded)]).returncode != 0:
        sys.exit(f"corpus: textconv cannot read back its own {charset}")
    readers["textconv"] = decoded.read_bytes().removeprefix(b"\xef\xbb\xbf")

    keep = set(chars)
    for name, data in writers.items():
        lines = lines_of(data, len(chars))
        if lines is None:
            sys.exit(f"corpus: {name}'s {charset} output does not line up with the probe")
        keep &= {c for c, mine, theirs in zip(chars, reference_lines, lines) if mine == theirs}
    for name, data in readers.items():
        lines = lines_of(data, len(chars))
        if lines is None:
            sys.exit(f"corpus: {name}'s reading of {charset} does not line up with the probe")
        keep &= {c for c, line in zip(chars, lines) if line.decode("utf-8", "replace") == c}
    return keep


def describe(chars):
    return " ".join(f"U+{ord(c):04X}" for c in sorted(chars))


def smallest_encoding(textconv, unit: bytes, cache: Path) -> int:
    """The size of the unit's smallest input file (Shift_JIS and EUC-JP take
    fewer bytes than UTF-8), so that every input is repeated to at least the
    size asked for."""
    sizes = [len(unit)]
    with tempfile.TemporaryDirectory(dir=cache) as work:
        source, encoded = Path(work) / "unit.txt", Path(work) / "unit.out"
        source.write_bytes(unit)
        for charset, (_, bom) in INPUTS.items():
            made = run([textconv, "utf-8", str(source), charset, str(encoded)])
            if made.returncode != 0:
                sys.exit(f"corpus: textconv cannot write the corpus in {charset}: "
                         f"{made.stderr.decode()}")
            sizes.append(encoded.stat().st_size - len(bom))
    return min(sizes)


def build_corpus(textconv, man_dir: Path, cache: Path, min_bytes: int) -> Path:
    text = joined_pages(man_dir).replace("\r", "")
    candidates = sorted(set(text) - {"\n"} - ALWAYS_EXCLUDED)
    keep = set(candidates)
    with tempfile.TemporaryDirectory(dir=cache) as work:
        for charset in LEGACY:
            safe = round_trip_safe(textconv, candidates, charset, Path(work))
            print(f"corpus: {charset}: {len(candidates) - len(safe)} characters left out: "
                  f"{describe(set(candidates) - safe)}")
            keep &= safe
    dropped = sum(1 for c in text if c != "\n" and c not in keep)
    reduced = "".join(c for c in text if c == "\n" or c in keep).replace("\n", "\r\n")
    unit = reduced.encode("utf-8")
    copies = -(-min_bytes // smallest_encoding(textconv, unit, cache))
    corpus = cache / "corpus.utf-8.txt"
    with open(corpus, "wb") as f:
        for _ in range(copies):
            f.write(unit)
    print(f"corpus: {len(text)} characters of manual pages, {len(set(text))} distinct; "
          f"kept {len(keep)} distinct, dropped {dropped} occurrences; "
          f"{len(unit)} bytes x {copies} = {len(unit) * copies} bytes")
    return corpus


def make_inputs(textconv, corpus: Path, cache: Path):
    for charset, (name, bom) in INPUTS.items():
        target = cache / name
        made = run([textconv, "utf-8", str(corpus), charset, str(target)])
        if made.returncode != 0:
            sys.exit(f"corpus: textconv cannot write the corpus in {charset}: "
                     f"{made.stderr.decode()}")
        strip_prefix(target, bom)
        print(f"corpus: {name}: {target.stat().st_size} bytes")


def strip_prefix(path: Path, prefix: bytes):
    """Drops the byte-order mark in place, without holding the file in memory."""
    if not prefix:
        return
    stripped = path.with_suffix(".tmp")
    with open(path, "rb") as src, open(stripped, "wb") as dst:
        if src.read(len(prefix)) != prefix:
            sys.exit(f"corpus: {path} does not start with the expected byte-order mark")
        while block := src.read(1 << 24):
            dst.write(block)
    os.replace(stripped, path)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: corpus.py TEXTCONV MAN_DIR CACHE_DIR MIN_BYTES")
    textconv, man_dir, cache, min_bytes = sys.argv[1:]
    cache = Path(cache)
    cache.mkdir(parents=True, exist_ok=True)
    corpus = build_corpus(textconv, Path(man_dir), cache, int(min_bytes))
    make_inputs(textconv, corpus, cache)


if __name__ == "__main__":
    main()
