#!/usr/bin/env python3
"""detected_names_test.py TEXTCONV: the charset names --detect prints are
read by glibc iconv, ICU uconv and Python to the same text as by textconv,
on real files, but for the differences the manual names.

Each file is detected, then converted to UTF-8 under the printed name by
textconv and by each tool that knows the name; a tool that lacks it is
allowed only where the manual says so. Exits 77 (skipped) when uconv is
missing, as icu-devtools provides it."""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

TEXTCONV = sys.argv[1]


def run(command, data):
    done = subprocess.run(command, input=data, capture_output=True)
    return done.stdout.decode("utf-8") if done.returncode == 0 else None


def with_textconv(name, data):
    return run([TEXTCONV, "-f", name, "-t", "utf-8"], data)


def with_iconv(name, data):
    return run(["iconv", "-f", name, "-t", "UTF-8"], data)


def with_uconv(name, data):
    return run(["uconv", "--callback", "stop", "-f", name, "-t", "UTF-8"], data)


def with_python(name, data):
    try:
        return data.decode(name)
    except (LookupError, UnicodeDecodeError):
        return None


TOOLS = {"iconv": with_iconv, "uconv": with_uconv, "python": with_python}


def every_shift_jis_code():
    """Every code textconv's Shift_JIS reads, a line each: the single bytes
    but LF and 0x80, and the pairs, found by asking textconv itself."""
    singles = [bytes([b]) for b in list(range(0x80)) + list(range(0xA1, 0xE0))
               if b != 0x0A]
    pairs = [bytes([lead, trail])
             for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
             for trail in range(0x40, 0xFD) if trail != 0x7F]
    read = run([TEXTCONV, "-f", "cp932", "-t", "utf-8", "--malformed=replace"],
               b"\n".join(pairs) + b"\n").split("\n")
    valid = [pair for pair, text in zip(pairs, read) if "\ufffd" not in text]
    assert len(valid) > 7000, len(valid)
    return b"\n".join(singles + valid) + b"\n"


JAPANESE = "髙橋さんの①番、﨑と纊。C:\\Users\\~ ｶﾀｶﾅ ～\n"

# file name -> (bytes, the name --detect must print, {tool: text it reads
# instead (or a function of ours that gives it), or None where it refuses
# the name or the bytes}). Files that are
# no text to detect (every code, a C1 control) take the name detection
# prints for their charset, marked "=".
CASES = {
    # ① and ～ are NEC and Windows forms; 髙 and 﨑 IBM extensions, 纊 the
    # NEC-selected copy of one (ED40), F040 the first user-defined code.
    "windows.sjis": (JAPANESE.encode("cp932") + b"\xed\x40\xf0\x40\n",
                     "cp932", {}),
    # ICU's Shift_JIS (ibm-943) swaps the controls 1A, 1C and 7F as IBM's
    # code pages do.
    "every-code.sjis": (every_shift_jis_code(), "=cp932",
                        {"uconv": lambda ours: ours.translate(
                            {0x1A: 0x1C, 0x1C: 0x7F, 0x7F: 0x1A})}),
    # A lone 0x80 reads as U+0080 in the Encoding Standard and Python;
    # glibc's and ICU's CP932 refuse it.
    "c1.sjis": ("ｶﾀｶﾅ".encode("cp932") + b"\x80\n", "=cp932",
                {"iconv": None, "uconv": None}),
    "plain.euc": ("日本語のテキスト、かな。\n".encode("euc_jp"), "euc-jp", {}),
    # The Windows form of A1C1 (U+FF5E) and NEC row 13: iconv, uconv and
    # Python read A1C1 as U+301C and refuse row 13; ICU reads both as we do.
    "windows.euc": ("全角の〜と".encode("euc_jp") + b"\xad\xa1\n", "euc-jp",
                    {"iconv": None, "python": None}),
    # 髙 and 﨑, IBM extensions JIS X 0212 lacks, and ① of NEC row 13;
    # uconv and Python have no eucJP-ms.
    "ibm.eucjpms": (b"\x8f\xf4\xfb\x8f\xf4\xbd" + "さんの".encode("euc_jp")
                    + b"\xad\xa1" + "番\n".encode("euc_jp"), "eucjp-ms",
                    {"uconv": None, "python": None}),
    "plain.jis": ("日本語のテキスト、かな。\n".encode("iso2022_jp"),
                  "iso-2022-jp", {}),
    "le.utf16": (JAPANESE.encode("utf-16-le"), "utf-16le", {}),
    "be.utf16": (JAPANESE.encode("utf-16-be"), "utf-16be", {}),
    "le-bom.utf16": (b"\xff\xfe" + JAPANESE.encode("utf-16-le"), "utf-16", {}),
    "be-bom.utf16": (b"\xfe\xff" + JAPANESE.encode("utf-16-be"), "utf-16", {}),
    "plain.utf8": (JAPANESE.encode("utf-8"), "utf-8", {}),
    # iconv, uconv and Python keep a UTF-8 byte-order mark as U+FEFF.
    "bom.utf8": (b"\xef\xbb\xbf" + JAPANESE.encode("utf-8"), "utf-8",
                 {tool: "\ufeff" + JAPANESE for tool in TOOLS}),
}


def detected(path):
    out = subprocess.run([TEXTCONV, "--detect", str(path)],
                         capture_output=True, text=True).stdout
    prefix = f"{path}: "
    assert out.startswith(prefix), out
    return out[len(prefix):].split(" ")[0].strip()


def main():
    if shutil.which("uconv") is None:
        print("skipped: uconv is missing (install icu-devtools)")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for file_name, (data, printed, differences) in CASES.items():
            path = Path(folder) / file_name
            path.write_bytes(data)
            named = printed.startswith("=")
            name = printed[1:] if named else detected(path)
            if name != printed and not named:
                failures.append(f"{file_name}: detected as {name}, "
                                f"expected {printed}")
                continue
            ours = with_textconv(name, data)
            if ours is None:
                failures.append(f"{file_name}: textconv refuses -f {name}")
                continue
            for tool, read in TOOLS.items():
                expected = differences.get(tool, ours)
                if callable(expected):
                    expected = expected(ours)
                got = read(name, data)
                if got != expected:
                    failures.append(f"{file_name}: {tool} -f {name} read "
                                    f"{got!r:.80}, expected {expected!r:.80}")
    for failure in failures:
        print(failure)
    print(f"{len(CASES)} files, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
