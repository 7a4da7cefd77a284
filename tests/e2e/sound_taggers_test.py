#!/usr/bin/env python3
"""The tags and lengths of today's sound files, made and tagged by real encoders and taggers,
come out as TagLib and mutagen read them.

Encodes a tone with flac, oggenc, opusenc, ffmpeg (AAC in MP4 and ADTS, WMA, WAV, AIFF) and
lame, and tags the files with metaflac, vorbiscomment, eyeD3, id3v2, mutagen and the encoders
themselves: texts in many scripts, a field of 3,000 characters, several values of one field,
a cover picture of 1 MB before the texts, both ID3 tags in one MP3 (the ID3v2 tag is shown, the
ID3v1 tag only where the ID3v2 tag has no text), and damaged files (cut
short, sizes that lie). TagLib (through a small program built here against Debian's
libtag1-dev) and mutagen read each file: artist, title, album, year (its first four
characters) and track (without a count after "/"), the first value of each, trimmed of blanks.
Each field the readers give must be what both report (on a file one of them refuses, what the
other reports), and the length must lie within 1 s of ffprobe's.

The readers run through sound_info_reader, natively and, with --wine, as the Windows build
under Wine in $WINEPREFIX; the oracles run natively on the same files. With --tamblo, the
program (tamblo-cli.exe under Wine) then writes the folder's modern page (-s --style modern,
with -j 4), and each file's row must show those fields and the length the readers gave.

  sound_taggers_test.py --reader PATH [--tamblo PATH] [--wine] [--work DIR]
"""

import argparse
import base64
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

from debian_python import ensure_mutagen  # noqa: E402  (beside this script)

ensure_mutagen()

import mutagen  # noqa: E402
from mutagen import id3  # noqa: E402
from mutagen.aiff import AIFF  # noqa: E402
from mutagen.asf import ASF, ASFByteArrayAttribute  # noqa: E402
from mutagen.flac import FLAC, Picture  # noqa: E402
from mutagen.mp3 import MP3  # noqa: E402
from mutagen.mp4 import MP4, MP4Cover  # noqa: E402
from mutagen.oggopus import OggOpus  # noqa: E402
from mutagen.oggvorbis import OggVorbis  # noqa: E402
from mutagen.wave import WAVE  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
LABELS = ("artist", "title", "album", "year", "track")

# Texts in many scripts, and one long one.
JA, EL, RU, HE, AR, ZH, KO, TH, HI = ("日本の歌", "Ελένη", "Щука", "שלום", "مرحبا", "中文专辑", "한국어",
                                      "ภาษาไทย", "हिन्दी")
EMOJI = "Noten 🎵 & <mehr>"
LONG = "Lang " + "ß∑" * 1500


def run(cmd, **kw):
    done = subprocess.run(cmd, capture_output=True, **kw)
    if done.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed: {done.stderr.decode(errors='replace')[-500:]}")
    return done


def cover(work):
    """A PNG of noise of about 1 MB, drawn here, and its bytes."""
    path = os.path.join(work, "cover.png")
    if not os.path.exists(path):
        run(["convert", "-size", "590x590", "xc:", "+noise", "Random", "-depth", "8", path])
    with open(path, "rb") as f:
        return path, f.read()


def flac_picture(data):
    pic = Picture()
    pic.type, pic.mime, pic.desc, pic.width, pic.height, pic.depth = 3, "image/png", "Cover", 590, 590, 24
    pic.data = data
    return pic


def picture_first_flac(path, data, tags):
    """mutagen's tags, with the picture block put before the comment block."""
    f = FLAC(path)
    f.clear_pictures()
    f.add_tags() if f.tags is None else f.tags.clear()
    for k, v in tags:
        f.tags[k] = v
    f.add_picture(flac_picture(data))
    blocks = f.metadata_blocks
    pics = [b for b in blocks if isinstance(b, Picture)]
    rest = [b for b in blocks if not isinstance(b, Picture)]
    f.metadata_blocks = rest[:1] + pics + rest[1:]
    f.save()


def picture_first_ogg(cls, path, data, tags):
    f = cls(path)
    f.tags.clear()
    f.tags.append(("METADATA_BLOCK_PICTURE", base64.b64encode(flac_picture(data).write()).decode("ascii")))
    for k, v in tags:
        for one in (v if isinstance(v, list) else [v]):
            f.tags.append((k, one))
    f.save()


def id3_frames(title, artist, album, year, track, enc=3, pic=None):
    frames = []
    if pic is not None:
        frames.append(id3.APIC(encoding=enc, mime="image/png", type=3, desc="Cover", data=pic))
    frames += [id3.TIT2(encoding=enc, text=title), id3.TPE1(encoding=enc, text=artist),
               id3.TALB(encoding=enc, text=album), id3.TDRC(encoding=enc, text=year),
               id3.TRCK(encoding=enc, text=track)]
    return frames


def id3_chunk(cls, frames, version=4):
    def tag(path):
        f = cls(path)
        if f.tags is None:
            f.add_tags()
        for frame in frames:
            f.tags.add(frame)
        f.save(v2_version=version) if version == 3 else f.save()
    return tag


def cut(fraction=None, drop=None):
    """Damage: the file cut short, to a fraction of its length or by some bytes."""
    def damage(path):
        size = os.path.getsize(path)
        with open(path, "r+b") as f:
            f.truncate(int(size * fraction) if fraction else size - drop)
    return damage


def streaming_wav(wav, path):
    """A WAV as ffmpeg writes it to a pipe: its RIFF and data sizes say 0xFFFFFFFF."""
    out = run(["ffmpeg", "-v", "error", "-i", wav, "-f", "wav", "pipe:1"]).stdout
    with open(path, "wb") as f:
        f.write(out)


def cases(work):
    """(file name, encoder command or function on (source wav, path), taggers on the path)."""
    pic_path, pic = cover(work)
    ff = ["ffmpeg", "-v", "error", "-y", "-i"]

    def meta(**kw):
        return [x for k, v in kw.items() for x in ("-metadata", f"{k}={v}")]

    def enc(*args):
        return lambda wav, path: run([a.replace("{in}", wav).replace("{out}", path) for a in args])

    return [
        # FLAC
        ("flac-tags-picture.flac", enc("flac", "-s", "-f", "-T", f"TITLE={JA}", "-T", f"ARTIST={EL}",
                                       "-T", f"ALBUM={EMOJI}", "-T", "DATE=2004-05-06", "-T", "TRACKNUMBER=3/12",
                                       f"--picture={pic_path}", "-o", "{out}", "{in}"), []),
        ("metaflac-several.flac", enc("flac", "-s", "-f", "-o", "{out}", "{in}"),
         [["metaflac", f"--import-picture-from={pic_path}", "--set-tag=ARTIST=Anna", "--set-tag=ARTIST=Ben",
           f"--set-tag=TITLE={LONG}", "--set-tag=ALBUM=  Blanks  ", "--set-tag=DATE=1999-12-31",
           "--set-tag=TRACKNUMBER=05/12", "{path}"]]),
        ("mutagen-picture-first.flac", enc("flac", "-s", "-f", "-o", "{out}", "{in}"),
         [lambda p: picture_first_flac(p, pic, [("title", HE), ("artist", AR), ("album", "Ölfleck"),
                                                ("date", "2010"), ("tracknumber", "9")])]),
        ("flac-cut.flac", enc("flac", "-s", "-f", "-T", "TITLE=Halb", "-T", "ARTIST=Geschnitten",
                              "-o", "{out}", "{in}"), [cut(fraction=0.6)]),
        # Ogg Vorbis
        ("oggenc.ogg", enc("oggenc", "-Q", "-q", "1", "-t", RU, "-a", KO, "-l", ZH, "-d", "1987", "-N", "4",
                           "-o", "{out}", "{in}"), []),
        ("vorbiscomment-several.oga", enc("oggenc", "-Q", "-q", "1", "-o", "{out}", "{in}"),
         [["vorbiscomment", "-w", "-t", "ARTIST=Erste", "-t", "ARTIST=Zweite", "-t", f"ALBUM={LONG}",
           "-t", f"TITLE={TH}", "-t", "DATE=2001-09", "-t", "TRACKNUMBER=11", "{path}"]]),
        ("mutagen-picture-first.ogg", enc("oggenc", "-Q", "-q", "1", "-o", "{out}", "{in}"),
         [lambda p: picture_first_ogg(OggVorbis, p, pic, [("TITLE", HI), ("ARTIST", ["Ärzte", "Freunde"]),
                                                         ("ALBUM", "Vinyl"), ("DATE", "1975")])]),
        ("oggenc-cut.ogg", enc("oggenc", "-Q", "-q", "1", "-t", "Ende fehlt", "-o", "{out}", "{in}"),
         [cut(drop=700)]),
        # Opus
        ("opusenc-picture.opus", enc("opusenc", "--quiet", "--title", EMOJI, "--artist", TH, "--album", HI,
                                     "--date", "2020-02-29", "--tracknumber", "2/7", "--picture", pic_path,
                                     "{in}", "{out}"), []),
        ("mutagen-picture-first.opus", enc("opusenc", "--quiet", "{in}", "{out}"),
         [lambda p: picture_first_ogg(OggOpus, p, pic, [("title", JA), ("artist", ["Eins", "Zwei"]),
                                                       ("album", RU), ("date", "2018"), ("tracknumber", "1")])]),
        # MP4
        ("ffmpeg.m4a", enc(*ff, "{in}", "-c:a", "aac", "-b:a", "48k",
                           *meta(title=ZH, artist=KO, album=EMOJI, date="2012", track="3/10"), "{out}"), []),
        ("mutagen-cover.m4a", enc(*ff, "{in}", "-c:a", "aac", "-b:a", "48k", "{out}"),
         [lambda p: mp4_tags(p, pic)]),
        ("ffmpeg-faststart-cover.m4b", enc(*ff, "{in}", "-i", pic_path, "-map", "0", "-map", "1", "-c:a", "aac",
                                           "-b:a", "48k", "-c:v", "copy", "-disposition:v", "attached_pic",
                                           "-movflags", "+faststart", "-f", "ipod",
                                           *meta(title="Hörbuch", artist="Erzählerin", album=HE, date="2021",
                                                 track="1"), "{out}"), []),
        # ASF
        ("ffmpeg-mutagen.wma", enc(*ff, "{in}", "-c:a", "wmav2", "-b:a", "64k",
                                   *meta(title=AR, artist=EL, album="Fenster"), "{out}"),
         [lambda p: asf_tags(p, pic)]),
        # WAV and AIFF
        ("mutagen-id3.wav", enc(*ff, "{in}", "{out}"),
         [id3_chunk(WAVE, id3_frames(JA, RU, "Wellen", "2003", "6", pic=pic))]),
        ("ffmpeg-streaming.wav", lambda wav, path: streaming_wav(wav, path), []),
        ("ffmpeg-id3.aiff", enc(*ff, "{in}", "-write_id3v2", "1",
                                *meta(title=KO, artist="Aiff & Co", album="Töne", date="1995", track="8"),
                                "{out}"), []),
        ("mutagen-id3v23.aif", enc(*ff, "{in}", "{out}"),
         [id3_chunk(AIFF, id3_frames(EL, ZH, "Formen", "2009", "10", enc=1, pic=pic), version=3)]),
        # MP3
        ("eyed3-both-tags.mp3", enc("lame", "--silent", "-V", "5", "{in}", "{out}"),
         [["id3v2", "-1", "-a", "??????", "-t", "??????", "-A", "????", "-y", "1990", "-T", "2", "{path}"],
          ["eyeD3", "-Q", "--to-v2.4", "--encoding", "utf8", "-a", JA, "-t", LONG[:400],
           "--recording-date", "2006", "-n", "7", "{path}"]]),
        ("mutagen-v2-id3v2-v1.mp3", enc("lame", "--silent", "-b", "128", "{in}", "{out}"),
         [lambda p: id3_v2_only(p, [id3.TPE1(encoding=3, text=KO), id3.TIT2(encoding=3, text=EL)]),
          ["id3v2", "-1", "-a", "Eins", "-t", "Nur im ID3v1", "-A", "Auch nur dort", "-y", "1977", "-T", "3",
           "{path}"]]),
        ("lame-cbr-no-info.mp3", enc("lame", "--silent", "-b", "96", "-t", "{in}", "{out}"),
         [id3_chunk(MP3, id3_frames(HI, TH, "Kbps", "2015", "12", enc=1, pic=pic), version=3)]),
        ("lame-id3v1-only.mp3", enc("lame", "--silent", "-b", "64", "{in}", "{out}"),
         [["id3v2", "-1", "-a", "Nur Eins", "-t", "Alter Tag", "-A", "Dreissig Zeichen fuellen alles",
           "-y", "1984", "-T", "5", "{path}"]]),
        ("lame-vbr-cut.mp3", enc("lame", "--silent", "-V", "2", "--tt", "Halb", "--ta", "Xing", "--add-id3v2",
                                 "{in}", "{out}"), [cut(fraction=0.5)]),
        # AAC
        ("ffmpeg-id3.aac", enc(*ff, "{in}", "-c:a", "aac", "-b:a", "64k", "-f", "adts", "-write_id3v2", "1",
                               *meta(title=HE, artist="Roh", album="ADTS", date="2019"), "{out}"), []),
    ]


def id3_v2_only(path, frames):
    """An ID3v2 tag of these frames alone, no ID3v1 tag."""
    tags = id3.ID3()
    for f in frames:
        tags.add(f)
    tags.save(path, v1=0)


def mp4_tags(path, pic):
    f = MP4(path)
    f["covr"] = [MP4Cover(pic, imageformat=MP4Cover.FORMAT_PNG)]
    f["\xa9nam"] = [LONG]
    f["\xa9ART"] = ["Anna", "Ben"]
    f["\xa9alb"] = [AR]
    f["\xa9day"] = ["2015-06-01T00:00:00Z"]
    f["trkn"] = [(7, 12)]
    f.save()


def asf_tags(path, pic):
    f = ASF(path)
    f["WM/Year"] = ["2008"]
    f["WM/TrackNumber"] = ["13"]
    # A picture larger than the extended content description can hold: mutagen puts it into
    # the metadata library, before the texts are read.
    f["WM/Picture"] = [ASFByteArrayAttribute(b"\x03" + len(pic).to_bytes(4, "little") +
                                             "image/png\0".encode("utf-16-le") + "\0".encode("utf-16-le") + pic)]
    f.save()


def first(values):
    if not values:
        return ""
    v = values[0]
    if isinstance(v, tuple):  # MP4 trkn
        return str(v[0]) if v[0] else ""
    return str(getattr(v, "value", v))


def mutagen_read(path):
    """The five fields as mutagen reads them, and its length; None where it refuses the file."""
    try:
        f = mutagen.File(path)
    except Exception:  # noqa: BLE001 - any refusal counts as one
        f = None
    if path.endswith(".mp3"):
        # The ID3v2 tag alone; the ID3v1 tag (which mutagen merges in) only where it has none
        # of the five.
        try:
            alone = id3.ID3(path, load_v1=False)
        except Exception:  # noqa: BLE001
            alone = None
        if alone is not None and any(alone.getall(k) for k in ("TPE1", "TIT2", "TALB", "TDRC", "TRCK")):
            tags = alone
        else:
            tags = f.tags if f is not None else None
        length = f.info.length if f is not None else None
        f = None
    elif path.endswith(".aac"):
        try:
            tags = id3.ID3(path)
        except Exception:  # noqa: BLE001
            tags = None
        length = f.info.length if f is not None else None
        f = None
    else:
        tags = f.tags if f is not None else None
        length = f.info.length if f is not None else None
    if f is None and tags is None and not path.endswith(".mp3"):
        return None, length
    if tags is None:
        return [""] * 5, length
    if isinstance(tags, id3.ID3):
        keys = ("TPE1", "TIT2", "TALB", "TDRC", "TRCK")
        values = []
        for k in keys:
            frames = tags.getall(k)
            values.append(str(frames[0].text[0]) if frames and frames[0].text else "")
        return values, length
    if isinstance(f, MP4):
        keys = ("\xa9ART", "\xa9nam", "\xa9alb", "\xa9day", "trkn")
    elif isinstance(f, ASF):
        keys = ("Author", "Title", "WM/AlbumTitle", "WM/Year", "WM/TrackNumber")
    else:
        keys = ("artist", "title", "album", "date", "tracknumber")
    return [first(tags.get(k)) for k in keys], length


def shown(values):
    """The five fields as the readers give them."""
    a, t, al, y, tr = (v.strip(" ") for v in values)
    return [a, t, al, y[:4].strip(" "), tr.split("/")[0].strip(" ")]


def table(exe, paths, wine=False):
    """path -> ([five fields], length in ms or None) from the readers or the TagLib oracle."""
    if wine:
        args = ["wine", exe] + ["Z:" + p.replace("/", "\\") for p in paths]
    else:
        args = [exe] + paths
    out = run(args).stdout.decode("utf-8")
    result = {}
    for line, path in zip(out.splitlines(), paths):
        name, *fields, length = line.split("\t")
        result[path] = ([bytes.fromhex(f).decode("utf-8") for f in fields], None if length == "-" else int(length))
    return result


def ffprobe_length(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                          capture_output=True, text=True)
    try:
        return float(done.stdout.strip())
    except ValueError:
        return None


# The modern page's column headings, in English and German, and the field each shows.
HEADINGS = {"Artist": 0, "Interpret": 0, "Title": 1, "Titel": 1, "Album": 2, "Year": 3, "Jahr": 3,
            "Track": 4, "Nr.": 4, "Length": 5, "Dauer": 5}


def modern_rows(page):
    """name -> (five fields, length in ms or None) of the rows of a modern page."""
    head = re.search(r"<thead><tr>(.*?)</tr></thead>", page, re.S)
    if not head:
        return {}
    columns = [HEADINGS.get(html.unescape(h)) for h in re.findall(r"<th[^>]*>(.*?)</th>", head.group(1))]
    rows = {}
    for row in re.findall(r"<tr><td>(.*?)</tr>", page, re.S):
        name = re.search(r'height="16">(.*?)</a>', row)
        if not name:
            continue
        cells = re.findall(r"<td([^>]*)>(.*?)</td>", "<td>" + row)
        fields, length = [""] * 5, None
        for column, (attrs, text) in zip(columns, cells):
            if column is None:
                continue
            if column == 5:
                v = re.search(r'data-v="(-?\d+)"', attrs)
                length = int(v.group(1)) if v and v.group(1) != "-1" else None
            else:
                fields[column] = html.unescape(text)
        rows[html.unescape(name.group(1))] = (fields, length)
    return rows


def modern_page(tamblo, folder, work, wine):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    if wine:
        command = ["wine", tamblo, "-s", "-j", "4", "--style", "modern", "Z:" + folder.replace("/", "\\")]
    else:
        env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        command = [tamblo, "-s", "-j", "4", "--style", "modern", folder]
    done = subprocess.run(command, capture_output=True, env=env)
    if done.returncode != 0:
        sys.exit(f"FAIL: {' '.join(command)} ended with status {done.returncode}: "
                 f"{done.stderr.decode(errors='replace')}")
    with open(os.path.join(folder, "Index.html"), encoding="utf-8") as f:
        return f.read()


def build_taglib_oracle(work):
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "taglib"], capture_output=True, text=True)
    if flags.returncode != 0:
        sys.exit("FAIL: TagLib is not installed (Debian packages libtag1-dev, pkg-config)")
    exe = os.path.join(work, "taglib_sound_oracle")
    run(["c++", "-O1", "-o", exe, os.path.join(HERE, "taglib_sound_oracle.cc")] + flags.stdout.split())
    return exe


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--reader", required=True, help="sound_info_reader of the build")
    ap.add_argument("--tamblo", help="the program, whose modern page of the files is checked")
    ap.add_argument("--wine", action="store_true", help="the reader is the Windows build, run by Wine")
    ap.add_argument("--work")
    args = ap.parse_args()
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="tamblo-e2e-sound-"))
    folder = os.path.join(work, "Klänge")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for tool in ("flac", "metaflac", "oggenc", "vorbiscomment", "opusenc", "ffmpeg", "ffprobe", "lame", "eyeD3",
                 "id3v2", "convert"):
        if shutil.which(tool) is None:
            sys.exit(f"FAIL: {tool} is not installed (tools/install-deps installs it)")
    wav = os.path.join(work, "tone.wav")
    # 7.3 s of a tone, so that a length off by one frame or by a whole second shows.
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=523:duration=7.3", "-ac", "2",
         "-ar", "44100", wav])

    failures = []
    paths = []
    for name, encode, taggers in cases(work):
        path = os.path.join(folder, name)
        try:
            encode(wav, path)
            for t in taggers:
                if callable(t):
                    t(path)
                else:
                    run([a.replace("{path}", path) for a in t])
        except Exception as e:  # noqa: BLE001
            failures.append(f"{name}: making the file failed: {e}")
            continue
        paths.append(path)

    taglib = table(build_taglib_oracle(work), paths)
    ours = table(args.reader, paths, wine=args.wine)
    page_rows = modern_rows(modern_page(args.tamblo, folder, work, args.wine)) if args.tamblo else None
    rows = 0
    for path in paths:
        name = os.path.basename(path)
        got, got_ms = ours[path]
        by_mutagen, mutagen_length = mutagen_read(path)
        by_taglib = None if path.endswith(".aac") else shown(taglib[path][0])  # TagLib has no ADTS reader
        if by_mutagen is not None:
            by_mutagen = shown(by_mutagen)
        if by_taglib and by_mutagen and by_taglib != by_mutagen:
            failures.append(f"{name}: the oracles disagree: TagLib {by_taglib}, mutagen {by_mutagen}")
            continue
        want = by_taglib or by_mutagen
        if want is None:
            failures.append(f"{name}: neither TagLib nor mutagen reads it")
            continue
        for label, w, g in zip(LABELS, want, got):
            if w != g:
                failures.append(f"{name}: the {label} is {g[:60]!r}, TagLib and mutagen report {w[:60]!r}")
        probe = ffprobe_length(path)
        reference = probe if probe is not None else mutagen_length
        if reference is None:
            if got_ms is not None:
                failures.append(f"{name}: a length of {got_ms} ms where ffprobe and mutagen know none")
        elif got_ms is None or abs(got_ms / 1000 - reference) > 1.0:
            failures.append(f"{name}: the length is {got_ms} ms, ffprobe (or mutagen) says {reference:.3f} s")
        if page_rows is not None:
            shown_row = page_rows.get(name)
            if shown_row is None:
                failures.append(f"the modern page has no row for {name}")
            elif shown_row != (got, got_ms):
                failures.append(f"{name}: the modern page shows {shown_row[0]} and {shown_row[1]} ms, the "
                                f"readers give {got} and {got_ms} ms")
        rows += 1
        print(f"{name}: {dict(zip(LABELS, (v[:24] for v in got)))}, {got_ms} ms "
              f"(ffprobe {probe}, mutagen {mutagen_length}, TagLib {taglib[path][1]} ms)")

    for f in failures:
        print(f"FAIL: {f}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"sound taggers{' under Wine' if args.wine else ''}: {rows} files read as TagLib and mutagen "
          "read their tags, each length within 1 s of ffprobe's" +
          (", and shown so on the modern page" if page_rows is not None else ""))


if __name__ == "__main__":
    main()
