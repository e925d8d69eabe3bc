#!/usr/bin/python3
"""Measures textconv's charset detection beside `nkf --guess`.

    detect.py TEXTCONV MAN_DIR RESULTS_DIR [--samples N] [--seed S]

Texts are cut from Debian's Japanese manual pages (every real page, joined
as the speed benchmark's corpus is, CRLF kept as LF) and written in each of
the six charsets without a byte-order mark: N pieces per charset at about 20,
100 and 1000 bytes (the longest run of whole characters, from a random place,
that fits), and every page whole. Each piece is given to `textconv --detect`
and to `nkf --guess`, and each answer is counted right, wrong or undecided.

An answer is right when reading the bytes in the charset it names gives the
text they were made from: for bytes of ASCII alone that is any charset but
UTF-16, since all of them read the same. nkf's "BINARY" counts as undecided;
it has no other way to decline.

Only characters that textconv writes in Shift_JIS, EUC-JP and ISO-2022-JP
and reads back unchanged are kept, so every charset holds the same text.

Western texts are cut the same way from the French and German manual pages
and from Debian's English documentation (the packages' copyright files and
changelogs): N pieces at each length and up to N whole files, each holding
one or two characters beyond ASCII, written by iconv in ISO-8859-1, and in
CP1252 where one of them is among CP1252's own (’ “ ” – — … €). No charset
textconv reads holds them, so for them the one right answer is undecided.

With --baseline OTHER_TEXTCONV the same texts go to another build too, and a
table says how many answers moved between the two.
Writes the table into RESULTS_DIR/RESULTS.md (its own section, replaced on
each run) and the plot RESULTS_DIR/detection.png.
"""

import argparse
import gzip
import random
import re
import subprocess
import sys
import tempfile
from pathlib import Path

CHARSETS = ["euc-jp", "iso-2022-jp", "shift_jis", "unicodeFFFE", "unicode", "utf-8"]
LEGACY = ["shift_jis", "euc-jp", "iso-2022-jp"]
ASCII_COMPATIBLE = {"euc-jp", "iso-2022-jp", "shift_jis", "utf-8"}
LENGTHS = [20, 100, 1000]
# Kept out: the piece separator, a byte-order mark inside the text, and
# ISO-2022-JP's reserved controls.
EXCLUDED = {"\x01", "\ufeff", "\ufffe", "\x0e", "\x0f", "\x1b", "\r"}
SEPARATOR = "\x01"
NKF_NAMES = {
    "ASCII": "ascii",
    "Shift_JIS": "shift_jis", "CP932": "shift_jis", "Windows-31J": "shift_jis",
    "EUC-JP": "euc-jp", "CP51932": "euc-jp", "eucJP-ms": "euc-jp",
    "EUC-JISX0213": "euc-jp",
    "ISO-2022-JP": "iso-2022-jp", "CP50221": "iso-2022-jp", "CP50220": "iso-2022-jp",
    "UTF-8": "utf-8",
    "UTF-16": "unicodeFFFE", "UTF-16BE": "unicodeFFFE", "UTF-16LE": "unicode",
    "UTF-16 LE": "unicode", "UTF-16 BE": "unicodeFFFE",
    "BINARY": None,
}
WESTERN = ["latin-1", "cp1252"]
ICONV_NAMES = {"latin-1": "ISO-8859-1", "cp1252": "CP1252"}
# The characters CP1252 holds where Latin-1 has C1 controls.
CP1252_OWN = set("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")
SECTION_START = "<!-- detection: written by bench/detect.py -->"
SECTION_END = "<!-- /detection -->"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, **kwargs)


def pages(man_dir: Path):
    found = sorted(p for p in man_dir.rglob("*.gz") if p.is_file() and not p.is_symlink())
    if not found:
        sys.exit(f"detect: no manual pages under {man_dir}")
    return [gzip.decompress(p.read_bytes()).decode("utf-8").replace("\r", "") for p in found]


def western_texts(man_root: Path, doc_root: Path):
    """Real Western text: the French and German manual pages, and the English
    copyright files and changelogs of the installed packages."""
    found = []
    for language in ("fr", "de"):
        found += sorted(p for p in (man_root / language).rglob("*.gz")
                        if p.is_file() and not p.is_symlink())
    found += sorted(doc_root.glob("*/copyright")) + sorted(doc_root.glob("*/changelog.Debian.gz"))
    texts = []
    for path in found:
        data = path.read_bytes()
        if path.suffix == ".gz":
            data = gzip.decompress(data)
        try:
            text = data.decode("utf-8").replace("\r", "")
        except UnicodeDecodeError:
            continue
        if any(ord(c) < 0x20 and c not in "\n\t" for c in text):
            continue
        texts.append(text)
    return texts


def western_fits(chars, charset):
    """Whether one or two characters beyond ASCII, all held by `charset` (and
    one of CP1252's own for cp1252), whose bytes are no UTF-8 text."""
    beyond = [c for c in chars if ord(c) >= 0x80]
    if not 1 <= len(beyond) <= 2:
        return False
    try:
        encoded = "".join(chars).encode(charset)
    except UnicodeEncodeError:
        return False
    try:
        # Mojibake in the source ("Â§") whose bytes are UTF-8 text again.
        encoded.decode("utf-8")
        return False
    except UnicodeDecodeError:
        pass
    return charset != "cp1252" or any(c in CP1252_OWN for c in beyond)


def make_western_pieces(texts, rng, samples):
    """(charset, length label, text): pieces of about each length around a
    character beyond ASCII, and whole texts, that western_fits."""
    places = [[i for i, c in enumerate(t) if ord(c) >= 0x80] for t in texts]
    usable = [k for k, p in enumerate(places) if p]
    pieces = []
    for charset in WESTERN:
        for limit in LENGTHS:
            made = tries = 0
            while made < samples and tries < samples * 200:
                tries += 1
                k = rng.choice(usable)
                text, at = texts[k], rng.choice(places[k])
                start = max(0, rng.randrange(at - limit + 1, at + 1))
                piece = text[start:start + limit]
                if western_fits(piece, charset):
                    pieces.append((charset, str(limit), piece))
                    made += 1
        whole = [t for t in texts if western_fits(t, charset)]
        rng.shuffle(whole)
        pieces += [(charset, "whole", t) for t in whole[:samples]]
    return pieces


def encode_western(pieces):
    """The bytes of each piece, by iconv, one run per charset."""
    encoded = []
    for charset in WESTERN:
        texts = [t for c, _, t in pieces if c == charset]
        made = run(["iconv", "-f", "UTF-8", "-t", ICONV_NAMES[charset]],
                   input=SEPARATOR.join(texts).encode("utf-8"))
        if made.returncode != 0:
            sys.exit(f"detect: iconv -t {charset}: {made.stderr.decode()}")
        parts = made.stdout.split(SEPARATOR.encode())
        if len(parts) != len(texts):
            sys.exit(f"detect: {charset}: {len(parts)} pieces back for {len(texts)}")
        encoded += parts
    return encoded


def encode_with_textconv(textconv, text: str, charset: str, work: Path) -> bytes:
    source, target = work / "in.txt", work / "out.txt"
    source.write_bytes(text.encode("utf-8"))
    made = run([textconv, "-f", "utf-8", "-t", charset, "--no-bom", "-o", str(target), str(source)])
    if made.returncode != 0:
        raise ValueError(made.stderr.decode())
    return target.read_bytes()


def safe_characters(textconv, chars, charset, work: Path):
    """The characters textconv writes in `charset` and reads back as themselves,
    found by removing, one failure at a time, the character it points at."""
    chars = list(chars)
    while True:
        try:
            encoded = encode_with_textconv(textconv, "".join(c + "\n" for c in chars), charset, work)
            break
        except ValueError as failure:
            where = re.search(r"line (\d+), column \d+", str(failure))
            if not where:
                sys.exit(f"detect: textconv failed unexpectedly: {failure}")
            del chars[int(where.group(1)) - 1]
    (work / "enc.txt").write_bytes(encoded)
    back = run([textconv, "-f", charset, "-t", "utf-8", "--no-bom", str(work / "enc.txt")])
    lines = back.stdout.decode("utf-8").split("\n")
    return {c for c, line in zip(chars, lines) if line == c}


def byte_lengths(textconv, chars, work: Path):
    """charset -> character -> bytes it takes; for ISO-2022-JP the character's
    mode as well (0 ASCII, 1 JIS X 0208, 2 Roman), since escapes are extra."""
    ordered = sorted(chars - {"\n"})
    lengths = {}
    for charset in ["shift_jis", "euc-jp", "iso-2022-jp"]:
        lines = encode_with_textconv(textconv, "".join(c + "\n" for c in ordered), charset,
                                     work).split(b"\n")
        table = {"\n": (1, 0)}
        for c, line in zip(ordered, lines):
            if line.startswith(b"\x1b$B"):
                table[c] = (2, 1)
            elif line.startswith(b"\x1b(J"):
                table[c] = (1, 2)
            else:
                table[c] = (len(line), 0)
        lengths[charset] = table
    return lengths


def piece_fits(text, start, limit, charset, lengths):
    """The longest run of whole characters from `start` whose bytes fit `limit`."""
    size, mode, end = 0, 0, start
    table = lengths.get(charset)
    while end < len(text):
        c = text[end]
        if charset == "utf-8":
            step = len(c.encode("utf-8"))
        elif charset in ("unicode", "unicodeFFFE"):
            step = 2 if ord(c) < 0x10000 else 4
        elif charset == "iso-2022-jp":
            width, char_mode = table[c]
            step = width + (3 if char_mode != mode else 0)
            closing = 3 if char_mode != 0 else 0
            if size + step + closing > limit:
                break
            mode = char_mode
        else:
            step = table[c][0]
        if charset != "iso-2022-jp" and size + step > limit:
            break
        size += step
        end += 1
    return text[start:end]


def make_pieces(texts, rng, samples):
    """(charset, length label, text) for every sample."""
    weights = [len(t) for t in texts]
    pieces = []
    for charset in CHARSETS:
        for limit in LENGTHS:
            made = 0
            while made < samples:
                text = rng.choices(texts, weights)[0]
                piece = piece_fits(text, rng.randrange(len(text)), limit, charset, LENGTHS_TABLE)
                if len(piece) < 2:
                    continue
                pieces.append((charset, str(limit), piece))
                made += 1
        for text in texts:
            pieces.append((charset, "whole", text))
    return pieces


def encode_pieces(textconv, pieces, work: Path):
    """The bytes of every piece in its charset, the legacy ones through textconv in
    one run per charset (each piece starts in ISO-2022-JP's initial state, as the
    encoder returns to ASCII before the separator)."""
    encoded = [None] * len(pieces)
    for charset in CHARSETS:
        indexes = [i for i, (c, _, _) in enumerate(pieces) if c == charset]
        if charset == "utf-8":
            for i in indexes:
                encoded[i] = pieces[i][2].encode("utf-8")
        elif charset in ("unicode", "unicodeFFFE"):
            codec = "utf-16-le" if charset == "unicode" else "utf-16-be"
            for i in indexes:
                encoded[i] = pieces[i][2].encode(codec)
        else:
            joined = SEPARATOR.join(pieces[i][2] for i in indexes)
            parts = encode_with_textconv(textconv, joined, charset, work).split(b"\x01")
            if len(parts) != len(indexes):
                sys.exit(f"detect: {charset}: {len(parts)} pieces back for {len(indexes)}")
            for i, part in zip(indexes, parts):
                encoded[i] = part
    return encoded


def answers(command, files, parse):
    """File -> answer, running `command` over the files in batches."""
    found = {}
    for start in range(0, len(files), 2000):
        batch = files[start:start + 2000]
        result = run(command + [str(f) for f in batch])
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            name, _, answer = line.partition(": ")
            found[name] = parse(answer)
    return found


# The names --detect prints for other tools, as the charsets above.
TEXTCONV_NAMES = {"cp932": "shift_jis", "utf-16le": "unicode", "utf-16be": "unicodeFFFE"}


def parse_textconv(answer):
    """"cp932 (LF)" -> "shift_jis": the line ends are not judged."""
    if answer.startswith("undecided"):
        return None
    name = answer.split(" (")[0].strip()
    return TEXTCONV_NAMES.get(name, name)


def parse_nkf(answer):
    name = answer.split(" (")[0].strip()
    if name not in NKF_NAMES:
        return "unknown:" + name
    return NKF_NAMES[name]


def judge(answer, truth, data: bytes):
    if answer is None:
        return "undecided"
    if truth in WESTERN:
        return "wrong"
    if answer == truth:
        return "right"
    seven_bit = all(b < 0x80 for b in data) and 0x1B not in data
    if seven_bit and truth in ASCII_COMPATIBLE and (answer in ASCII_COMPATIBLE or answer == "ascii"):
        return "right"
    return "wrong"


def share(counts, kind):
    total = sum(counts.values())
    return 100.0 * counts[kind] / total if total else 0.0


def tally(pieces, results, only_non_ascii=False):
    """(tool, length) -> counts, and (tool, length, charset) -> counts."""
    by_length, by_charset = {}, {}
    for (charset, length, text), verdicts in zip(pieces, results):
        if only_non_ascii and all(ord(c) < 0x80 for c in text):
            continue
        for tool, verdict in verdicts.items():
            keys = [((tool, length, charset), by_charset)]
            if charset not in WESTERN:
                keys.append(((tool, length), by_length))
            for key, table in keys:
                counts = table.setdefault(key, {"right": 0, "wrong": 0, "undecided": 0})
                counts[verdict] += 1
    return by_length, by_charset


def percent(value):
    """Enough digits that nothing short of all reads as all, or as none."""
    return f"{value:.2f}%" if 0 < value < 1 or 99 < value < 100 else f"{value:.1f}%"


def western_rows(by_charset, labels, pieces, encoded):
    """The Western texts' table: how often each tool declined them."""
    sizes = {}
    for (charset, length, _), data in zip(pieces, encoded):
        sizes.setdefault((charset, length), []).append(len(data))
    lines = ["", "Western texts, one or two characters beyond ASCII, which no charset textconv "
             "reads holds (so undecided is right, and naming any charset wrong):", "",
             "| charset | length | mean bytes | texts | textconv undecided | named a charset "
             "| nkf undecided | named a charset |", "|---|---|---|---|---|---|---|---|"]
    for charset in WESTERN:
        for length in labels:
            mine = by_charset.get(("textconv", length, charset))
            if not mine:
                continue
            theirs = by_charset[("nkf", length, charset)]
            made = sizes[(charset, length)]
            lines.append(
                f"| {charset} | {length} | {sum(made) / len(made):.0f} | {sum(mine.values())} | "
                f"{percent(share(mine, 'undecided'))} | {percent(share(mine, 'wrong'))} "
                f"({mine['wrong']}) | {percent(share(theirs, 'undecided'))} | "
                f"{percent(share(theirs, 'wrong'))} ({theirs['wrong']}) |")
    return lines


def moved_rows(pieces, results, encoded, baseline_name):
    """How the answers of `baseline_name` changed to textconv's, for the texts
    of 20 bytes or more."""
    moves = {}
    for (charset, _, _), verdicts, data in zip(pieces, results, encoded):
        if len(data) < 20 or "baseline" not in verdicts:
            continue
        group = "Western" if charset in WESTERN else "Japanese"
        key = (group, verdicts["baseline"], verdicts["textconv"])
        moves[key] = moves.get(key, 0) + 1
    lines = ["", f"Answers that changed from {baseline_name} to this build, on the texts of 20 "
             "bytes or more (for Western texts right is undecided):", "",
             "| texts | before | after | count | share of the group |", "|---|---|---|---|---|"]
    for group in ("Japanese", "Western"):
        total = sum(n for (g, _, _), n in moves.items() if g == group)
        for (g, before, after), n in sorted(moves.items()):
            if g == group and before != after:
                lines.append(f"| {group} | {before} | {after} | {n} | "
                             f"{percent(100.0 * n / total)} |")
        lines.append(f"| {group} | (all) | | {total} | |")
    return lines


def report(pieces, results, encoded, wrong_examples, results_dir: Path, samples, seed, nkf_version,
           baseline_name=None):
    labels = [str(n) for n in LENGTHS] + ["whole"]
    by_length, by_charset = tally(pieces, results)
    mean_bytes = {}
    for (charset, length, _), data in zip(pieces, encoded):
        if charset not in WESTERN:
            mean_bytes.setdefault(length, []).append(len(data))
    lines = [SECTION_START, "## Charset detection", ""]
    lines += [
        f"`textconv --detect` beside `{nkf_version}` (`nkf --guess`), on texts cut from the "
        f"manual-page corpus: {samples} pieces per charset at each length (the longest run of "
        f"whole characters from a random place that fits; seed {seed}) and every page whole, "
        "each in all six charsets without a byte-order mark "
        f"({sum(c not in WESTERN for c, _, _ in pieces)} texts in all), and Western texts "
        "(below). Written by `bench/detect.py`.",
        "",
        "An answer is right when reading the bytes in the charset it names gives the text "
        "they were made from (bytes of ASCII alone read the same in every charset but "
        "UTF-16); textconv's \"undecided\" and nkf's \"BINARY\" count as undecided. "
        "Many short pieces of a manual page are roff markup alone, which every ASCII-compatible "
        "answer gets right, so the second half of the table counts only the texts that hold "
        "at least one non-ASCII character.",
        "",
        "| length | mean bytes | texts | textconv right | wrong | undecided | nkf right | wrong | undecided |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    japanese, _ = tally(pieces, results, only_non_ascii=True)
    for table, kind in ((by_length, "all texts"), (japanese, "texts with a non-ASCII character")):
        for length in labels:
            mine, theirs = table[("textconv", length)], table[("nkf", length)]
            sizes = mean_bytes[length]
            lines.append(
                f"| {length} ({kind}) | {sum(sizes) / len(sizes):.0f} | {sum(mine.values())} | "
                f"{percent(share(mine, 'right'))} | {percent(share(mine, 'wrong'))} "
                f"({mine['wrong']}) | {percent(share(mine, 'undecided'))} | "
                f"{percent(share(theirs, 'right'))} | {percent(share(theirs, 'wrong'))} "
                f"({theirs['wrong']}) | {percent(share(theirs, 'undecided'))} |")
    lines += ["", "Share right by charset (textconv / nkf):", "",
              "| charset | " + " | ".join(labels) + " |",
              "|---|" + "---|" * len(labels)]
    for charset in CHARSETS:
        cells = []
        for length in labels:
            mine = by_charset[("textconv", length, charset)]
            theirs = by_charset[("nkf", length, charset)]
            cells.append(f"{percent(share(mine, 'right'))} / {percent(share(theirs, 'right'))}")
        lines.append(f"| {charset} | " + " | ".join(cells) + " |")
    lines += western_rows(by_charset, labels, pieces, encoded)
    if baseline_name:
        lines += moved_rows(pieces, results, encoded, Path(baseline_name).name)
    goal_right = all(share(t[("textconv", n)], "right") >= share(t[("nkf", n)], "right")
                     for n in labels for t in (by_length, japanese))
    goal_wrong = all(share(by_length[("textconv", n)], "wrong") < 0.1 for n in labels if n != "20")
    lines += ["", f"- At every length at least as often right as nkf: {'yes' if goal_right else 'no'}.",
              f"- Wrong less often than 1 in 1,000 at 100 bytes and more: {'yes' if goal_wrong else 'no'}."]
    if wrong_examples:
        lines += ["", "textconv's wrong answers (charset, length, answer):", ""]
        counted = {}
        for example in wrong_examples:
            counted[example] = counted.get(example, 0) + 1
        lines += [f"- {c} at {n}: said {a} ({k})" for (c, n, a), k in sorted(counted.items())]
    lines += ["", "![share right, wrong and undecided per length](detection.png)", "", SECTION_END]
    section = "\n".join(lines) + "\n"

    results_file = results_dir / "RESULTS.md"
    existing = results_file.read_text(encoding="utf-8") if results_file.exists() else "# Benchmark results\n"
    if SECTION_START in existing and SECTION_END in existing:
        before, rest = existing.split(SECTION_START, 1)
        after = rest.split(SECTION_END, 1)[1].lstrip("\n")
        updated = before + section + ("\n" + after if after else "")
    else:
        updated = existing.rstrip("\n") + "\n\n" + section
    results_file.write_text(updated, encoding="utf-8")
    plot(by_length, labels, results_dir / "detection.png")
    print(section)


def plot(by_length, labels, png: Path):
    rows = []
    for length in labels:
        cells = [length]
        for tool in ("textconv", "nkf"):
            counts = by_length[(tool, length)]
            cells += [f"{share(counts, k):.3f}" for k in ("right", "wrong", "undecided")]
        rows.append(" ".join(cells))
    data = "\n".join(rows)
    script = f"""
set terminal pngcairo size 1000,500 font ",10"
set output "{png}"
set title "Charset detection on manual-page texts: textconv --detect (left) and nkf --guess (right)"
set style data histograms
set style histogram rowstacked gap 1
set style fill solid 0.85 border -1
set boxwidth 0.8
set yrange [0:100]
set ylabel "share of texts, %"
set xlabel "text length in bytes"
set grid ytics
set key outside right
$data << EOD
{data}
EOD
plot newhistogram "textconv" lt 1, \\
  $data using 2:xtic(1) title "textconv right" lc rgb "#2e7d32", \\
  '' using 3 title "textconv wrong" lc rgb "#c62828", \\
  '' using 4 title "textconv undecided" lc rgb "#9e9e9e", \\
  newhistogram "nkf" lt 1, \\
  '' using 5:xtic(1) title "nkf right" lc rgb "#66bb6a", \\
  '' using 6 title "nkf wrong" lc rgb "#ef5350", \\
  '' using 7 title "nkf undecided" lc rgb "#e0e0e0"
"""
    plotted = run(["gnuplot"], input=script, text=True)
    if plotted.returncode != 0:
        print(f"detect: gnuplot failed: {plotted.stderr}", file=sys.stderr)


LENGTHS_TABLE = {}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("textconv")
    parser.add_argument("man_dir", type=Path)
    parser.add_argument("results_dir", type=Path)
    parser.add_argument("--samples", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=20261221)
    parser.add_argument("--baseline", help="another textconv to compare the answers with")
    args = parser.parse_args()

    texts = pages(args.man_dir)
    with tempfile.TemporaryDirectory(prefix="textconv-detect.") as work_name:
        work = Path(work_name)
        candidates = set("".join(texts)) - EXCLUDED
        keep = set(candidates)
        for charset in LEGACY:
            keep &= safe_characters(args.textconv, sorted(candidates - {"\n"}), charset, work)
        keep.add("\n")
        texts = ["".join(c for c in t if c in keep) for t in texts]
        texts = [t for t in texts if len(t) >= 2]
        print(f"detect: {len(texts)} pages, {len(keep)} distinct characters kept of "
              f"{len(candidates)}")
        LENGTHS_TABLE.update(byte_lengths(args.textconv, keep, work))

        pieces = make_pieces(texts, random.Random(args.seed), args.samples)
        encoded = encode_pieces(args.textconv, pieces, work)
        western = make_western_pieces(western_texts(args.man_dir.parent, Path("/usr/share/doc")),
                                      random.Random(args.seed), args.samples)
        pieces += western
        encoded += encode_western(western)
        files = []
        for k, data in enumerate(encoded):
            path = work / f"t{k}.txt"
            path.write_bytes(data)
            files.append(path)
        print(f"detect: {len(files)} texts written; asking textconv and nkf")
        mine = answers([args.textconv, "--detect"], files, parse_textconv)
        theirs = answers(["nkf", "--guess"], files, parse_nkf)
        before = answers([args.baseline, "--detect"], files, parse_textconv) if args.baseline else None
        results, wrong_examples = [], []
        for (charset, length, _), path, data in zip(pieces, files, encoded):
            verdicts = {
                "textconv": judge(mine.get(str(path)), charset, data),
                "nkf": judge(theirs.get(str(path)), charset, data),
            }
            if before is not None:
                verdicts["baseline"] = judge(before.get(str(path)), charset, data)
            if verdicts["textconv"] == "wrong":
                wrong_examples.append((charset, length, mine.get(str(path))))
            results.append(verdicts)
        nkf_version = run(["nkf", "--version"]).stdout.decode().splitlines()[0]
        nkf_version = re.sub(r"^Network Kanji Filter Version ([\d.]+).*", r"nkf \1", nkf_version)
        report(pieces, results, encoded, wrong_examples, args.results_dir, args.samples,
               args.seed, nkf_version, args.baseline)


if __name__ == "__main__":
    main()
