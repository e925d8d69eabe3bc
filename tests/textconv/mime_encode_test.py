#!/usr/bin/env python3
"""mime_encode_test.py TEXTCONV: textconv -M writes each line's non-ASCII
text as encoded words that Python's email package reads back to the line,
in each charset textconv writes words in: no line past 76 characters where
words allow a fold, no word past 75, every ISO-2022-JP word back in ASCII
at its end; and textconv -m reads them back too. The lines are real text:
manpages-ja's pages, with their Latin letters only (as ISO-2022-JP holds
no others), each as a header's field."""

import base64
import email.header
import gzip
import re
import subprocess
import sys
from pathlib import Path

TEXTCONV = sys.argv[1]
WORD = re.compile(r"=\?([^?]+)\?B\?([A-Za-z0-9+/=]*)\?=")


def real_lines():
    lines = []
    for page in sorted(Path("/usr/share/man/ja/man1").glob("*.gz"))[:40]:
        try:
            text = gzip.decompress(page.read_bytes()).decode("utf-8")
        except (UnicodeDecodeError, OSError):
            continue
        for line in text.splitlines():
            if any(ord(c) > 0x7F for c in line) and all(
                    ord(c) < 0x80 or 0x3000 <= ord(c) <= 0x9FFF for c in line):
                # A line that starts with white space would go on the one
                # before, as a header does.
                lines.append("Subject: " + line.replace("\t", " ").strip())
    return lines[:2000]


def main():
    lines = real_lines()
    if len(lines) < 500:
        print("too few lines of manpages-ja:", len(lines))
        return 1
    text = "\n".join(lines) + "\n"
    failures = 0
    for charset in ("iso-2022-jp", "shift_jis", "euc-jp", "utf-8"):
        done = subprocess.run([TEXTCONV, "-f", "utf-8", "-t", charset, "-M"],
                              input=text.encode(), capture_output=True)
        if done.returncode != 0:
            print(charset, "failed:", done.stderr.decode())
            failures += 1
            continue
        written = done.stdout.decode("ascii")
        for line in written.split("\n"):
            # Folded at white space, so past 76 only by one long token.
            if len(line) > 76 and " " in line.strip():
                print(charset, "line past 76:", line)
                failures += 1
            for match in WORD.finditer(line):
                if len(match.group(0)) > 75:
                    print(charset, "word past 75:", match.group(0))
                    failures += 1
        if charset == "iso-2022-jp":
            for _, encoded in WORD.findall(written):
                raw = base64.b64decode(encoded)
                if raw.rfind(b"\x1b") not in (-1, raw.rfind(b"\x1b(B")):
                    print("a word not back in ASCII:", raw)
                    failures += 1
        unfolded = written.replace("\n ", " ").split("\n")
        for got, want in zip(unfolded, lines):
            read = str(email.header.make_header(email.header.decode_header(got)))
            if read != want:
                print(charset, "read back as", repr(read), "not", repr(want))
                failures += 1
                break
        back = subprocess.run([TEXTCONV, "-f", charset, "-t", "utf-8", "-m"],
                              input=done.stdout, capture_output=True)
        if back.stdout.decode().replace("\n ", " ") != text:
            print(charset, "textconv -m does not read it back")
            failures += 1
    return 1 if failures else 0


sys.exit(main())
