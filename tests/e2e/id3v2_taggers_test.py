#!/usr/bin/env python3
"""ID3v2 tags written by real tagging tools come out on the page as TagLib and mutagen read them.

Copies the untagged MP3 of the sample tree and tags the copies with eyeD3 (--to-v2.3,
--to-v2.4), mutagen (2.3 and 2.4, UTF-8 and UTF-16 texts, a cover picture of 1 MB,
unsynchronisation) and id3v2 (2.3), none of them with an ID3v1 tag; one more copy gets an ID3v1
tag beside its ID3v2 tag. TagLib (through a small program built here against Debian's
libtag1-dev) and mutagen read each file; their first values of title, artist, album and year
(its first four characters), trimmed of blanks, must agree. tamblo then indexes the folder:

- with --id3v2, and with the setting ID3v2 = "1" instead: each MP3 row shows, byte for byte,
  those values in the page's encoding (& < > " as character references, windows-1252 bytes,
  "&#N;" for other characters); the file with both tags shows its ID3v1 tag as mp3info reads it;
- with neither: the rows of the files with no ID3v1 tag show no tag, and the row of the file with
  both tags is the same, byte for byte, as with the option.

With --wine, tamblo is the Windows build (tamblo-cli.exe) run by Wine in $WINEPREFIX, whose
registry then holds the setting; the oracles run natively on the same files.

  id3v2_taggers_test.py --tamblo PATH [--wine] [--sample DIR] [--work DIR]
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

from debian_python import ensure_mutagen  # noqa: E402  (beside this script)

ensure_mutagen()

from mutagen.id3 import APIC, ID3, TALB, TDRC, TIT2, TPE1, TYER  # noqa: E402
from mutagen.id3._tags import ID3SaveConfig, save_frame  # noqa: E402
from mutagen.id3._util import BitPaddedInt, unsynch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import taggers_test  # noqa: E402  (the ID3v1 tagger test: the sample file and the row parsing)

LABELS = ("title", "artist", "album", "year")


def cover():
    """1 MB of picture data of our own, with a JPEG's first bytes; its many 0xFF bytes need
    unsynchronisation."""
    rnd = random.Random(17)
    return b"\xFF\xD8\xFF\xE0" + rnd.randbytes((1 << 20) - 4)


def text_frames(v23, enc, title, artist, album, year):
    """mutagen's frames for the four fields; 2.3 keeps the year in TYER."""
    year_frame = TYER(encoding=enc, text=year) if v23 else TDRC(encoding=enc, text=year)
    return [TIT2(encoding=enc, text=title), TPE1(encoding=enc, text=artist),
            TALB(encoding=enc, text=album), year_frame]


def mutagen_save(path, version, frames):
    """Tags `path` the ordinary way: mutagen's own order of frames, padding, no ID3v1 tag."""
    tags = ID3()
    for frame in frames:
        tags.add(frame)
    tags.save(path, v2_version=version, v1=0)


def mutagen_unsynchronised(path, version, frames):
    """Tags `path` with frames written by mutagen, in the given order (a picture first), with
    unsynchronisation: the whole tag in 2.3, every frame (and the tag's flag) in 2.4."""
    config = ID3SaveConfig(version)
    if version == 3:
        body = unsynch.encode(b"".join(save_frame(f, config=config) for f in frames))
    else:
        body = b""
        for f in frames:
            data = unsynch.encode(f._writeData(config))
            body += struct.pack(">4s4sH", type(f).__name__.encode(),
                                BitPaddedInt.to_str(len(data), width=4, bits=7), 0x0002) + data
    body += b"\0" * 256
    header = b"ID3" + bytes([version, 0, 0x80]) + BitPaddedInt.to_str(len(body), width=4)
    with open(path, "rb") as f:
        audio = f.read()
    with open(path, "wb") as f:
        f.write(header + body + audio)


# (file, tool, how it is tagged). Each makes a tag with no ID3v1 tag, but the last.
def cases():
    pic = cover()
    apic = lambda enc: APIC(encoding=enc, mime="image/jpeg", type=3, desc="Cover", data=pic)  # noqa: E731
    eyed3 = ["eyeD3", "-Q"]
    return [
        ("eyed3-v23-utf16.mp3", "eyeD3", eyed3 + [
            "--to-v2.3", "-a", "Zoë & Åsa <Duo>", "-t", 'Łódź "Nacht" ♫', "-A", "日本 Album",
            "--recording-date", "2001"]),
        ("eyed3-v23-latin1.mp3", "eyeD3", eyed3 + [
            "--to-v2.3", "--encoding", "latin1", "-a", "Crème & Brûlée", "-t", "Noël > Weihnacht",
            "-A", 'Das "Weiße" Album', "--recording-date", "1987"]),
        ("eyed3-v24-utf8.mp3", "eyeD3", eyed3 + [
            "--to-v2.4", "--encoding", "utf8", "-a", "Ærø <Band> & Co", "-t", "  Blanks around  ",
            "-A", "Ça va — “gut”", "--recording-date", "2004-05-06"]),
        ("eyed3-v24-utf16.mp3", "eyeD3", eyed3 + [
            "--to-v2.4", "--encoding", "utf16", "-a", "Щука", "-t", "Noten 🎵 & mehr",
            "-A", "€uro", "--recording-date", "1999-12-31"]),
        ("mutagen-v23-utf16-cover.mp3", "mutagen", lambda p: mutagen_save(p, 3, text_frames(
            True, 1, "Ünïcødé ♫ Titel", "Ärzte & <Freunde>", 'Album "1"', "1995") + [apic(1)])),
        ("mutagen-v24-utf8-cover.mp3", "mutagen", lambda p: mutagen_save(p, 4, text_frames(
            False, 3, "Ŝtelo 🎵", ["Anna", "Ben"], "Ölfleck", "2010-03-04") + [apic(3)])),
        ("mutagen-v24-utf16.mp3", "mutagen", lambda p: mutagen_save(p, 4, [
            TIT2(encoding=1, text="Щука"), TPE1(encoding=2, text="Ελένη"),
            TALB(encoding=0, text="Blå ÿ"), TDRC(encoding=1, text="2020")])),
        ("mutagen-v23-unsync.mp3", "mutagen", lambda p: mutagen_unsynchronised(p, 3, [apic(1)] + text_frames(
            True, 1, "ÿÿ Unsync", "Ÿ & ÿ", "Ein Album", "1980"))),
        ("mutagen-v24-unsync.mp3", "mutagen", lambda p: mutagen_unsynchronised(p, 4, [apic(1)] + text_frames(
            False, 1, "Zwei ÿ", "Vier <4>", "Ünsync", "2024-02-29"))),
        ("id3v2-v23.mp3", "id3v2", ["id3v2", "-2", "-a", "Tom & Jerry <live>", "-t", 'Sag "Hallo" > Café',
                                    "-A", "Dreißig & mehr", "-y", "1999"]),
    ]


BOTH = "id3v2-both.mp3"  # an ID3v2 tag and an ID3v1 tag of other texts


def tag_both(path):
    for args in (["-2", "-a", "Zwei", "-t", "Version zwei"], ["-1", "-a", "Eins", "-t", "Version eins"]):
        subprocess.run(["id3v2"] + args + [path], check=True, capture_output=True)


def build_taglib_oracle(work):
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "taglib"], capture_output=True, text=True)
    if flags.returncode != 0:
        sys.exit("FAIL: TagLib is not installed (Debian packages libtag1-dev, pkg-config)")
    exe = os.path.join(work, "taglib_oracle")
    subprocess.run(["c++", "-O1", "-o", exe, os.path.join(HERE, "taglib_oracle.cc")] + flags.stdout.split(),
                   check=True)
    return exe


def taglib_read(oracle, paths):
    """path -> ([title, artist, album, year], has ID3v1)."""
    out = subprocess.run([oracle] + paths, capture_output=True, check=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        path, *fields, v1 = line.split("\t")
        result[path] = ([bytes.fromhex(f).decode("utf-8") for f in fields], v1 == "1")
    return result


def mutagen_read(path):
    tags = ID3(path, load_v1=False)
    values = []
    for frame_id in ("TIT2", "TPE1", "TALB", "TDRC"):
        frames = tags.getall(frame_id)
        values.append(str(frames[0].text[0]) if frames and frames[0].text else "")
    return values


def trimmed(values):
    """The four values as the page shows them: blanks at both ends removed, the year's first
    four characters."""
    title, artist, album, year = (v.strip(" ") for v in values)
    return [title, artist, album, year[:4].strip(" ")]


def page_bytes(text):
    """A text as the page writes it."""
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    out = b""
    for ch in text:
        try:
            if 0x80 <= ord(ch) <= 0x9F:
                raise UnicodeEncodeError("cp1252", ch, 0, 1, "a C1 control")
            out += ch.encode("cp1252")
        except UnicodeEncodeError:
            out += b"&#%d;" % ord(ch)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tamblo", required=True)
    ap.add_argument("--wine", action="store_true", help="tamblo is the Windows build, run by Wine")
    ap.add_argument("--sample", default=os.path.join(HERE, "..", "..", "sample", "Musik"))
    ap.add_argument("--work")
    args = ap.parse_args()
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="tamblo-e2e-id3v2-"))
    folder = os.path.join(work, "Tags")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    source = os.path.join(args.sample, taggers_test.UNTAGGED)

    failures = []
    made = []
    for name, tool, how in cases():
        path = os.path.join(folder, name)
        shutil.copyfile(source, path)
        if callable(how):
            how(path)
        else:
            if shutil.which(how[0]) is None:
                failures.append(f"{how[0]} is not installed (Debian package {tool.lower()})")
                continue
            done = subprocess.run(how + [path], capture_output=True)
            if done.returncode != 0:
                failures.append(f"{tool} failed on {name}: {done.stderr.decode(errors='replace')}")
                continue
        made.append((name, tool))
    both = os.path.join(folder, BOTH)
    shutil.copyfile(source, both)
    tag_both(both)

    # What the oracles read, and the rows that must show it.
    oracle = build_taglib_oracle(work)
    taglib = taglib_read(oracle, [os.path.join(folder, n) for n, _ in made] + [both])
    expected = {}
    for name, tool in made:
        path = os.path.join(folder, name)
        by_taglib, has_v1 = taglib[path]
        by_taglib, by_mutagen = trimmed(by_taglib), trimmed(mutagen_read(path))
        if has_v1:
            failures.append(f"{tool} wrote an ID3v1 tag into {name}")
        if by_taglib != by_mutagen:
            failures.append(f"{name}: TagLib reads {by_taglib}, mutagen {by_mutagen}")
            continue
        if not any(by_taglib):
            failures.append(f"{tool} wrote no ID3v2 tag that TagLib reads into {name}")
            continue
        # The rows list artist, title, album, year.
        title, artist, album, year = (page_bytes(v) if v else None for v in by_taglib)
        expected[name] = [artist, title, album, year]
        print(f"{name} ({tool}): {dict(zip(LABELS, by_taglib))}")
    if not taglib[both][1]:
        failures.append(f"id3v2 wrote no ID3v1 tag into {BOTH}")
    expected[BOTH] = [taggers_test.escaped(v) if v else None for v in taggers_test.mp3info(both)]

    def run(options, setting):
        env = dict(os.environ)
        if args.wine:
            key = r"HKLM\SOFTWARE\Vorel\Tamblo"
            subprocess.run(["wine", "reg", "add", key, "/v", "ID3v2", "/t", "REG_SZ", "/d", setting, "/f", "/reg:32"],
                           check=True, capture_output=True, env=env)
            command = ["wine", args.tamblo] + options + ["Z:" + folder.replace("/", "\\")]
        else:
            config = os.path.join(work, "config")
            os.makedirs(os.path.join(config, "tamblo"), exist_ok=True)
            with open(os.path.join(config, "tamblo", "settings.txt"), "w") as f:
                f.write('# Tamblo settings 1\nkey "SOFTWARE\\\\Vorel\\\\Tamblo"\n'
                        f'  "ID3v2" sz "{setting}"\nend\n')
            env["XDG_CONFIG_HOME"] = config
            command = [args.tamblo] + options + [folder]
        done = subprocess.run(command, capture_output=True, env=env)
        if done.returncode != 0:
            sys.exit(f"FAIL: {' '.join(command)} ended with status {done.returncode}: "
                     f"{done.stderr.decode(errors='replace')}")
        with open(os.path.join(folder, "Index.html"), "rb") as f:
            return f.read()

    try:
        pages = {"--id3v2": run(["--id3v2"], "0"), 'the setting ID3v2 = "1"': run([], "1")}
        off = run([], "0")
    finally:
        if args.wine:
            subprocess.run(["wine", "reg", "delete", r"HKLM\SOFTWARE\Vorel\Tamblo", "/v", "ID3v2", "/f",
                            "/reg:32"], capture_output=True)

    for how, page in pages.items():
        for name, want in expected.items():
            row = taggers_test.row_of(page, name)
            if row is None:
                failures.append(f"with {how} the page has no MP3 row for {name}")
                continue
            for label, w, got in zip(("artist", "title", "album", "year"), want, taggers_test.shown_fields(row)):
                if got != w:
                    failures.append(f"{name} with {how}: the page shows the {label} {got!r}, "
                                    f"TagLib and mutagen report {w!r}")
    for name in expected:
        row = taggers_test.row_of(off, name)
        if row is None:
            failures.append(f"without the option the page has no MP3 row for {name}")
        elif name == BOTH:
            if row != taggers_test.row_of(pages["--id3v2"], name):
                failures.append(f"the row of {name} differs with and without the option")
        elif any(taggers_test.shown_fields(row)):
            failures.append(f"without the option {name} shows {taggers_test.shown_fields(row)}")

    for f in failures:
        print(f"FAIL: {f}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"id3v2 taggers{' under Wine' if args.wine else ''}: {len(expected)} tagged files shown as "
          "TagLib and mutagen (ID3v1: mp3info) report them")


if __name__ == "__main__":
    main()
