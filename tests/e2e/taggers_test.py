#!/usr/bin/env python3
"""Tags written by real tagging tools come out on the page as mp3info reports them.

Copies the untagged MP3 of the sample tree, tags the copies with id3v2, eyeD3 and id3tool
(texts with & < > ", a Latin-1 letter and fields of the full 30 characters), runs tamblo on
them and compares the artist, title, album and year of each MP3 row, byte for byte, with
mp3info's reading: & < > " as character references, Latin-1 letters as their single byte.

  taggers_test.py --tamblo PATH [--sample DIR] [--work DIR]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
UNTAGGED = os.path.join("Łukasz Wróbel", "Bez tagu.mp3")


def full30(text):
    """text padded with dots to the full 30 characters of an ID3v1 field."""
    assert len(text) <= 30
    return text + "." * (30 - len(text))


# (tool, file, artist, title, album, year). Latin-1 texts; every field a tool is not given
# stays empty in its tag. A full field leaves no zero byte before the next one.
CASES = [
    ("id3v2", "id3v2-all.mp3", "Tom & Jerry <live>", 'Sag "Hallo" > Café', full30("Dreißig & mehr é"), "1999"),
    ("id3v2", "id3v2-year.mp3", "Ätsch", full30('<"é">&'), "", "2004"),
    ("eyeD3", "eyed3-all.mp3", full30("Zoë & Åsa <Duo>"), "Noël", 'Das "Weiße" Album', "2001"),
    ("eyeD3", "eyed3-album.mp3", "Ein & Aus", "", "Süß > sauer", ""),
    ("id3tool", "id3tool-all.mp3", "Crème & Brûlée", full30('id3tool "voll" <é>'), "Grün & Blau", "1987"),
]


def tag_command(tool, path, artist, title, album, year):
    """The tool's command line; id3tool writes its arguments' bytes as they are, so it gets
    Latin-1 bytes, the others UTF-8 text that they write as Latin-1."""
    fields = {"artist": artist, "title": title, "album": album, "year": year}
    given = {k: v for k, v in fields.items() if v}
    if tool == "id3v2":
        flags = {"artist": "-a", "title": "-t", "album": "-A", "year": "-y"}
        return ["id3v2", "-1"] + [a for k, v in given.items() for a in (flags[k], v)] + [path]
    if tool == "eyeD3":
        flags = {"artist": "-a", "title": "-t", "album": "-A", "year": "-Y"}
        return ["eyeD3", "-Q", "-1"] + [a for k, v in given.items() for a in (flags[k], v)] + [path]
    if tool == "id3tool":
        flags = {"artist": "-r", "title": "-t", "album": "-a", "year": "-y"}
        return (["id3tool"] + [a for k, v in given.items() for a in (flags[k].encode(), v.encode("latin-1"))]
                + [path.encode()])
    raise ValueError(tool)


def mp3info(path):
    """artist, title, album, year as mp3info reads them, raw bytes."""
    out = subprocess.run(["mp3info", "-p", "%a\x01%t\x01%l\x01%y", path], capture_output=True, check=True).stdout
    return [field.strip(b" ") for field in out.split(b"\x01")]


def escaped(value):
    return (value.replace(b"&", b"&amp;").replace(b"<", b"&lt;").replace(b">", b"&gt;")
            .replace(b'"', b"&quot;"))


def row_of(page, name):
    """The bytes of the MP3 row that links to name, up to the end of its first cell."""
    link = b">" + escaped(name.encode("latin-1")) + b"</A><br>"
    start = page.find(link)
    if start < 0:
        return None
    end = page.find(b"   </td>", start)
    return page[start:end]


def shown_fields(row):
    """artist, title, album, year as the row shows them; None where it shows no line."""
    def one(pattern):
        m = re.search(pattern, row, re.M)
        return m.group(1) if m else None
    artist = one(rb"^Artist : (.*)<br>\r$")
    title = one(rb"^&nbsp;&nbsp;&nbsp;Titel&nbsp; : (.*)<br>\r$")
    album_line = one(rb"^&nbsp;&nbsp;&nbsp;Album&nbsp; : (.*?)(?:   </FONT>)?\r$")
    year = one(rb"^&nbsp;&nbsp;&nbsp;Jahr&nbsp;&nbsp; : (.*)\r$")
    album = album_line
    if album_line is not None:
        m = re.fullmatch(rb"(.*) \(([^()]*)\)", album_line)
        if m:
            album, year = m.group(1), m.group(2)
    return [artist, title, album, year]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tamblo", required=True)
    ap.add_argument("--sample", default=os.path.join(HERE, "..", "..", "sample", "Musik"))
    ap.add_argument("--work")
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="tamblo-e2e-taggers-")
    folder = os.path.join(work, "Tags")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)

    source = os.path.join(args.sample, UNTAGGED)
    with open(source, "rb") as f:
        f.seek(-128, os.SEEK_END)
        if f.read(3) == b"TAG":
            sys.exit(f"FAIL: {source} should have no ID3v1 tag")

    failures = []
    for tool, name, *fields in CASES:
        if shutil.which(tool) is None:
            failures.append(f"{tool} is not installed (Debian package {tool.lower()})")
            continue
        path = os.path.join(folder, name)
        shutil.copyfile(source, path)
        done = subprocess.run(tag_command(tool, path, *fields), capture_output=True)
        if done.returncode != 0:
            failures.append(f"{tool} failed on {name}: {done.stderr.decode(errors='replace')}")

    done = subprocess.run([args.tamblo, folder], capture_output=True,
                          env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config")))
    if done.returncode != 0:
        sys.exit(f"FAIL: tamblo {folder} ended with status {done.returncode}: {done.stderr.decode(errors='replace')}")
    with open(os.path.join(folder, "Index.html"), "rb") as f:
        page = f.read()

    labels = ("artist", "title", "album", "year")
    for tool, name, *fields in CASES:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            continue
        reported = mp3info(path)
        if not any(reported):
            failures.append(f"{tool} wrote no ID3v1 tag that mp3info reads into {name}")
            continue
        row = row_of(page, name)
        if row is None:
            failures.append(f"the page has no MP3 row for {name}")
            continue
        shown = shown_fields(row)
        for label, want, got in zip(labels, reported, shown):
            want = escaped(want) if want else None
            if got != want:
                failures.append(f"{name} (tagged by {tool}): the page shows the {label} {got!r}, "
                                f"mp3info reports {want!r}")
        print(f"{name}: mp3info {[r.decode('latin-1') for r in reported]}")

    for f in failures:
        print(f"FAIL: {f}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"taggers: {len(CASES)} tagged files shown as mp3info reports them")


if __name__ == "__main__":
    main()
