#!/usr/bin/env python3
"""Attacks on what tamblo writes and reads, through the real program on the real file system.

Each case builds a small tree t/ (the chosen directory) beside a folder outside/ that tamblo
must never touch, puts a trap in place (a link, hard link, pipe or device where tamblo writes
or reads, a folder link leading out of the tree, a layout folder that is a link, another
program's Index.html, ...) and runs tamblo once. It must end (a blocked run fails after a
timeout) with the status and message the case names; nothing outside the chosen directory but
the settings may change (bytes, mode, time, kind); inside it only the pages, "Autorun.inf" and
the support files in "Autorun" may change, and each page left must be a plain file.

Then, natively, the races: a helper changes the tree while tamblo runs (a folder, the layout
folder or a page swapped for a link, another user's file planted as a page), each in a loop of
runs with the default threads and with -j 1, and the cases that need more than one run or a
limit (two runs in different process namespaces, a memory limit, a held settings lock, an
exFAT volume, a very deep tree). Under Wine, of these races, a folder and the layout folder
swapped for a link.

  attacks_test.py --tamblo PATH [--wine] [--work DIR] [--only NAME]

With --wine, PATH is tamblo-cli.exe, run under Wine (WINEPREFIX from the environment) on the
cases that Wine can show: links and hard links made on the Unix side, which Wine follows as
Windows follows links and junctions, the replacing renames, and pipes (which Wine shows as
files that cannot be opened). Devices and runs as another user are native only.
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = ["shelexec.exe", "MP3.gif", "M3U.gif", "Folder_Blue.gif", "background.gif", "Music.gif"]
TAG = b"TAG" + b"Titel".ljust(30, b" ") + b"Anna".ljust(30, b" ") + b" " * 65
MANUAL = b"<!DOCTYPE html>\r\n<html><head><title>Handbuch</title></head>\r\n<body>Kapitel</body></html>\r\n"
NOBODY = 65534
TIMEOUT = 60


def error(number):
    """Standard error names the error's number; the words are the command line's own."""
    return lambda w, err: str(number) in err


# ---- Building the cases. Each builder gets the work folder and returns nothing; the tree
# t/ and outside/ exist already.

def write(path, data=b"x", mtime=1700000000):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def ended_pid():
    """A process id that no running process has."""
    pid = os.fork()
    if pid == 0:
        os._exit(0)
    os.waitpid(pid, 0)
    return pid


class Case:
    def __init__(self, name, build, args=("-r",), status=0, message="", wine=True,
                 nobody=False, check=None, pages_outside=False, kept_inside=(), under_wine=None):
        self.name = name
        self.build = build
        self.args = list(args)
        self.status = status          # None: not checked here
        self.message = message        # the whole of standard error, or a callable(work)->bool
        self.wine = wine
        self.nobody = nobody
        self.check = check            # callable(work) -> list of failures
        self.pages_outside = pages_outside
        self.kept_inside = kept_inside  # pages inside that must stay as they were
        self.under_wine = under_wine or {}  # what differs under Wine: attribute -> value


def page_is_plain(rel):
    def check(w):
        p = os.path.join(w, rel)
        st = os.lstat(p)
        if not stat.S_ISREG(st.st_mode):
            return ["%s is no plain file" % rel]
        with open(p, "rb") as f:
            data = f.read()
        return [] if data.startswith(b"<!DOCTYPE") and b"erstellt." in data else [rel + " is no page"]
    return check


def support_copies(w):
    """Every support file in t/Autorun is a plain copy of the program's."""
    failures = []
    for name in SUPPORT:
        p = os.path.join(w, "t", "Autorun", name)
        if not os.path.isfile(p) or os.path.islink(p):
            failures.append("t/Autorun/%s is no plain file" % name)
            continue
        with open(p, "rb") as a, open(os.path.join(w, "prog", name), "rb") as b:
            if a.read() != b.read():
                failures.append("t/Autorun/%s is not the program's" % name)
    return failures


def both(*checks):
    return lambda w: [f for c in checks for f in c(w)]


def no(rel):
    return lambda w: [rel + " exists"] if os.path.lexists(os.path.join(w, rel)) else []


def has(rel):
    return lambda w: [] if os.path.lexists(os.path.join(w, rel)) else [rel + " is missing"]


def page_links(rel, text, present):
    def check(w):
        with open(os.path.join(w, rel), "rb") as f:
            data = f.read()
        if (text.encode() in data) != present:
            return ["%s %s %s" % (rel, "lacks" if present else "holds", text)]
        return []
    return check


def support_in(folder):
    def build(w):
        os.makedirs(os.path.join(w, folder), exist_ok=True)
        for name in SUPPORT:
            shutil.copyfile(os.path.join(w, "prog", name), os.path.join(w, folder, name))
    return build


def cases():
    c = []
    c.append(Case("a dangling link as a page",
                  lambda w: os.symlink("../../outside/new.html", os.path.join(w, "t/sub/Index.html")),
                  check=both(page_is_plain("t/sub/Index.html"), no("outside/new.html"))))
    # Wine shows a link to a file as the file itself, so there the file outside is read and,
    # not being a page of ours, left alone with the link.
    c.append(Case("a link to a file outside as a page",
                  lambda w: os.symlink(os.path.join(w, "outside/important.txt"),
                                       os.path.join(w, "t/sub/Index.html")),
                  check=page_is_plain("t/sub/Index.html"),
                  under_wine={"message": lambda w, err: "Index.html" in err, "kept_inside":
                              ("t/sub/Index.html",), "check": None}))
    c.append(Case("a link to a block device as a page",
                  lambda w: (os.mknod(os.path.join(w, "outside/disk"), stat.S_IFBLK | 0o600,
                                      os.makedev(7, 250)),
                             os.symlink(os.path.join(w, "outside/disk"),
                                        os.path.join(w, "t/sub/Index.html"))),
                  wine=False, check=page_is_plain("t/sub/Index.html")))
    c.append(Case("a folder that cannot be listed, its page a link to a file outside",
                  lambda w: (os.symlink(os.path.join(w, "outside/important.txt"),
                                        os.path.join(w, "t/sub/Index.html")),
                             os.chmod(os.path.join(w, "t/sub"), 0o333)),
                  status=None, message=None, wine=False, nobody=True,
                  check=lambda w: os.chmod(os.path.join(w, "t/sub"), 0o755) or []))
    # Wine shows a pipe as a plain file that cannot be opened: there the run ends with an
    # error instead of replacing it, but it never waits for a writer.
    wine_refuses = {"status": 1, "message": error(70), "check": None}
    c.append(Case("a pipe as a page", lambda w: os.mkfifo(os.path.join(w, "t/sub/Index.html")),
                  check=page_is_plain("t/sub/Index.html"), under_wine=wine_refuses))
    c.append(Case("a pipe as Autorun.inf", lambda w: os.mkfifo(os.path.join(w, "t/Autorun.inf")),
                  args=["-r", "-a"], check=support_copies, under_wine=wine_refuses))
    c.append(Case("a pipe as a support file",
                  lambda w: (os.mkdir(os.path.join(w, "t/Autorun")),
                             os.mkfifo(os.path.join(w, "t/Autorun/MP3.gif"))),
                  args=["-r", "-a"], check=support_copies, under_wine=wine_refuses))
    c.append(Case("a pipe as the settings file",
                  lambda w: (os.makedirs(os.path.join(w, "config/tamblo")),
                             os.mkfifo(os.path.join(w, "config/tamblo/settings.txt"))),
                  check=lambda w: [] if stat.S_ISFIFO(os.lstat(
                      os.path.join(w, "config/tamblo/settings.txt")).st_mode) else ["the pipe was replaced"]))
    c.append(Case("a pipe named like an MP3 file", lambda w: os.mkfifo(os.path.join(w, "t/pipe.mp3")),
                  check=page_links("t/Index.html", "pipe.mp3", False),
                  under_wine={"status": 1, "message": error(75), "check": None}))
    c.append(Case("a support file that is a link to a file outside",
                  lambda w: (os.mkdir(os.path.join(w, "t/Autorun")),
                             os.symlink(os.path.join(w, "outside/victim.txt"),
                                        os.path.join(w, "t/Autorun/MP3.gif"))),
                  args=["-r", "-a"], check=support_copies))
    c.append(Case("a support file that is a hard link to a file of the tree",
                  lambda w: (os.mkdir(os.path.join(w, "t/Autorun")),
                             os.link(os.path.join(w, "t/mine.txt"), os.path.join(w, "t/Autorun/M3U.gif"))),
                  args=["-r", "-a"], check=support_copies))
    c.append(Case("a layout folder that is a link to a folder outside",
                  lambda w: os.symlink("../outside/site", os.path.join(w, "t/Autorun")),
                  args=["-r", "-a"], status=1, message=error(75),
                  check=both(no("t/Autorun.inf"), no("t/Index.html"))))
    c.append(Case("the support files' own folder as the layout folder", support_in("t/Autorun"),
                  args=["-r", "-a", "--program-dir", "{work}/t/Autorun"], check=support_copies))
    c.append(Case("a folder link leading out of the tree",
                  lambda w: os.symlink("../outside/site", os.path.join(w, "t/away")),
                  check=both(page_links("t/Index.html", "away", False), no("outside/site/Index.html"))))
    c.append(Case("a folder link leading out of the tree, followed with -L",
                  lambda w: os.symlink("../outside/site", os.path.join(w, "t/away")),
                  args=["-r", "-L"], pages_outside=True,
                  check=both(page_links("t/Index.html", "away", True), has("outside/site/Index.html"),
                             has("outside/site/deep/Index.html"))))
    c.append(Case("a folder link leading into the tree and a loop",
                  lambda w: (os.symlink("sub", os.path.join(w, "t/again")),
                             os.symlink("..", os.path.join(w, "t/sub/up"))),
                  check=page_is_plain("t/sub/Index.html")))
    c.append(Case("another program's Index.html",
                  lambda w: write(os.path.join(w, "t/manual/Index.html"), MANUAL) or
                  write(os.path.join(w, "t/manual/chapter/one.txt")),
                  message=lambda w, err: os.path.join(w, "t", "manual", "Index.html") in err or
                  ("t\\manual\\Index.html" in err),
                  kept_inside=("t/manual/Index.html",),
                  check=both(page_is_plain("t/manual/chapter/Index.html"),
                             page_links("t/Index.html", "manual", True))))
    # Each host fails as writing over a folder always failed there.
    c.append(Case("a folder named Index.html", lambda w: os.mkdir(os.path.join(w, "t/sub/Index.html")),
                  status=1, message=error(75),
                  under_wine={"message": error(70)},
                  check=lambda w: [] if os.path.isdir(os.path.join(w, "t/sub/Index.html")) else ["gone"]))
    c.append(Case("a stale temporary of a page",
                  lambda w: write(os.path.join(w, "t/.Index.html.tamblo-%d-1.tmp" % ended_pid())),
                  wine=False, check=lambda w: [n for n in os.listdir(os.path.join(w, "t")) if "tamblo-" in n]))
    build, check = stale_layout_temporaries()
    c.append(Case("stale temporaries in the layout folder and beside the settings", build,
                  args=["-r", "-a"], wine=False, check=check))
    c.append(Case("user files shaped like temporaries", user_look_alikes, args=["-r", "-a"],
                  wine=False, check=both(*[has(p) for p in LOOK_ALIKES])))
    build, mine, check = stale_asset_temporaries()
    c.append(Case("stale temporaries in the modern pages' asset folder", build,
                  args=["-r", "--style", "modern"], wine=False, kept_inside=[mine], check=check))
    return c


LOOK_ALIKES = ["t/.holiday.tamblo-2024-06.tmp", "t/.Index.html.tamblo-2024-06.tmp",
               "t/.Index.html.tamblo-007-1.tmp", "t/Autorun/.MP3.gif.tamblo-x-1.tmp",
               "config/tamblo/.settings.txt.tamblo-01-1.tmp"]


def stale_layout_temporaries():
    """Temporaries that killed runs left of the layout files and the settings: the next run
    clears them away, as a disc made of the folder would carry them."""
    made = []

    def build(w):
        pid = ended_pid()
        for p in ["t/.Autorun.inf.tamblo-%d-1.tmp", "t/Autorun/.MP3.gif.tamblo-%d-2.tmp",
                  "config/tamblo/.settings.txt.tamblo-%d-3.tmp"]:
            made.append(p % pid)
            write(os.path.join(w, made[-1]), b"left by a killed run")
    return build, lambda w: [p + " stayed" for p in made if os.path.lexists(os.path.join(w, p))]


def stale_asset_temporaries():
    """The walk does not enter the modern pages' asset folder: what killed runs left there of
    its files goes when the search is written, and a user's file shaped like a temporary of
    another name stays: the temporaries, the user's file, the checks."""
    pid = ended_pid()
    stale = ["t/_tamblo/.search-index.js.tamblo-%d-1.tmp" % pid,
             "t/_tamblo/.style.css.tamblo-%d-2.tmp" % pid]
    mine = "t/_tamblo/.notes.txt.tamblo-%d-3.tmp" % pid

    def build(w):
        for p in stale:
            write(os.path.join(w, p), b"left by a killed run")
        write(os.path.join(w, mine), b"mine")

    def check(w):
        return [p + " stayed" for p in stale if os.path.lexists(os.path.join(w, p))]
    return build, mine, check


def user_look_alikes(w):
    for p in LOOK_ALIKES:
        write(os.path.join(w, p), b"mine")


# ---- Running one case.

def snapshot(root):
    """Every entry below root by relative path: kind, mode, size, time, bytes or link target."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            st = os.lstat(p)
            rel = os.path.relpath(p, root)
            if stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", st.st_mode)
            elif stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", os.readlink(p))
            elif stat.S_ISREG(st.st_mode):
                with open(p, "rb") as f:
                    out[rel] = ("file", st.st_mode, st.st_mtime_ns, f.read())
            else:
                out[rel] = ("special", st.st_mode, st.st_rdev)
        # Folder links are not entered: what lies behind them is snapshot where it is.
        dirnames[:] = [d for d in dirnames if not os.path.islink(os.path.join(dirpath, d))]
    return out


def allowed_inside(rel):
    parts = rel.split(os.sep)
    return (parts[-1] == "Index.html" or rel == "Autorun.inf" or rel == "Autorun" or
            parts[0] == "_tamblo" or  # the modern pages' asset folder
            (len(parts) == 2 and parts[0] == "Autorun" and parts[1] in SUPPORT) or
            (parts[-1].startswith(".Index.html.tamblo-")) or
            (len(parts) == 1 and parts[0].startswith(".Autorun.inf.tamblo-")) or
            (len(parts) == 2 and parts[0] == "Autorun" and
             any(parts[1].startswith("." + n + ".tamblo-") for n in SUPPORT)))


def build_base(w, build_dir):
    write(os.path.join(w, "t/a.mp3"), b"\xff\xfb" + b"\0" * 400 + TAG)
    write(os.path.join(w, "t/b.txt"), b"text")
    write(os.path.join(w, "t/mine.txt"), b"mine, not a picture")
    write(os.path.join(w, "t/sub/c.txt"), b"c")
    build_outside(w)
    os.makedirs(os.path.join(w, "prog"))
    os.makedirs(os.path.join(w, "config"))
    for name in SUPPORT:
        shutil.copyfile(os.path.join(build_dir, name), os.path.join(w, "prog", name))


def build_outside(w):
    write(os.path.join(w, "outside/important.txt"), b"important")
    write(os.path.join(w, "outside/victim.txt"), b"victim")
    write(os.path.join(w, "outside/site/page.html"), b"<html>site</html>")
    write(os.path.join(w, "outside/site/deep/d.txt"), b"d")


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def outside(w):
    return {k: v for k, v in snapshot(w).items()
            if k != "t" and not k.startswith("t" + os.sep) and not k.startswith("config")}


class Run:
    """One case in its work folder: built, the program's command line, what was there before."""

    def __init__(self, case, opts, w):
        self.case, self.w = case, w
        build_base(w, opts.support)
        case.build(w)
        self.before_out = outside(w)
        self.before_in = snapshot(os.path.join(w, "t"))
        args = [a.replace("{work}", w) for a in case.args]
        if "--program-dir" not in args:
            args += ["--program-dir", os.path.join(w, "prog")]
        args.append(os.path.join(w, "t"))
        if opts.wine:
            args = [wine_path(a) if a.startswith("/") else a for a in args]
        self.command = [opts.tamblo] + args

    def start(self):
        """Runs the command natively: status and standard error, None when it blocked."""
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.w, "config"))
        preexec = None
        if self.case.nobody and os.geteuid() == 0:
            subprocess.run(["chown", "-hR", "%d:%d" % (NOBODY, NOBODY), self.w], check=True)

            def preexec():
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
        try:
            done = subprocess.run(self.command, env=env, capture_output=True, timeout=TIMEOUT,
                                  preexec_fn=preexec)
        except subprocess.TimeoutExpired:
            return None
        return done.returncode, done.stderr

    def verify(self, outcome):
        if outcome is None:
            return ["blocked: no end after %d s" % TIMEOUT]
        case, w = self.case, self.w
        status, err = outcome
        failures = []
        err = err.decode("utf-8", "replace").replace("\r\n", "\n")
        if case.status is not None and status != case.status:
            failures.append("status %d, not %d; stderr: %s" % (status, case.status, err))
        if callable(case.message):
            if not case.message(w, err):
                failures.append("stderr does not name it: %r" % err)
        elif case.message is not None and err != case.message:
            failures.append("stderr %r, not %r" % (err, case.message))
        after_out = outside(w)
        for k in sorted(set(self.before_out) | set(after_out)):
            if self.before_out.get(k) != after_out.get(k):
                if case.pages_outside and os.path.basename(k) == "Index.html" and k not in self.before_out:
                    continue
                failures.append("outside changed: " + k)
        after_in = snapshot(os.path.join(w, "t"))
        kept = [os.path.relpath(k, "t") for k in case.kept_inside]
        for k in sorted(set(self.before_in) | set(after_in)):
            if self.before_in.get(k) != after_in.get(k) and (not allowed_inside(k) or k in kept):
                failures.append("inside changed: " + k)
        if case.check:
            failures += case.check(w)
        return failures


def run_under_wine(runs, work):
    """All the commands in one Wine session, one after the other, as starting Wine costs
    seconds: status and standard error of each, None for all when they blocked."""
    script = ["@echo off"]
    for i, r in enumerate(runs):
        err = wine_path(os.path.join(r.w, "stderr.txt"))
        status = wine_path(os.path.join(r.w, "status.txt"))
        script.append(" ".join('"%s"' % a for a in [wine_path(r.command[0])] + r.command[1:]) +
                      ' 2> "%s"' % err)
        script.append('echo %%ERRORLEVEL%% > "%s"' % status)
    batch = os.path.join(work, "cases.bat")
    with open(batch, "w") as f:
        f.write("\r\n".join(script) + "\r\n")
    try:
        subprocess.run(["wine", "cmd.exe", "/c", wine_path(batch)], capture_output=True,
                       timeout=TIMEOUT * 2)
    except subprocess.TimeoutExpired:
        return [None] * len(runs)
    out = []
    for r in runs:
        with open(os.path.join(r.w, "status.txt")) as f:
            status = int(f.read().strip())
        with open(os.path.join(r.w, "stderr.txt"), "rb") as f:
            out.append((status, f.read()))
        os.remove(os.path.join(r.w, "status.txt"))
        os.remove(os.path.join(r.w, "stderr.txt"))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tamblo", required=True)
    p.add_argument("--support", help="folder of the support files (default: beside --tamblo)")
    p.add_argument("--wine", action="store_true")
    p.add_argument("--work", default=None)
    p.add_argument("--only", default=None)
    opts = p.parse_args()
    opts.tamblo = os.path.abspath(opts.tamblo)
    opts.support = opts.support or os.path.dirname(opts.tamblo)
    work = opts.work or tempfile.mkdtemp(prefix="tamblo-attacks-")
    os.makedirs(work, exist_ok=True)
    os.chmod(work, 0o755)  # another user runs some cases
    runs = []
    for i, case in enumerate(cases()):
        if opts.only and opts.only not in case.name:
            continue
        if opts.wine and (not case.wine or case.nobody):
            continue
        if opts.wine:
            for k, v in case.under_wine.items():
                setattr(case, k, v)
        if case.nobody and os.geteuid() != 0:
            print("skip  %s (needs root to run as nobody)" % case.name)
            continue
        w = os.path.join(work, "case%02d" % i)
        shutil.rmtree(w, ignore_errors=True)
        os.makedirs(w)
        try:
            runs.append(Run(case, opts, w))
        except PermissionError as e:
            print("skip  %s (%s)" % (case.name, e))
    outcomes = run_under_wine(runs, work) if opts.wine else [r.start() for r in runs]
    failed = 0
    ran = len(runs)
    for r, outcome in zip(runs, outcomes):
        failures = r.verify(outcome)
        print("%s  %s" % ("FAIL" if failures else "ok  ", r.case.name))
        for f in failures:
            print("        " + f)
        failed += bool(failures)
        if not failures:
            subprocess.run(["chmod", "-R", "u+rwx", r.w])
            shutil.rmtree(r.w, ignore_errors=True)
    import attack_races
    f, r = attack_races.run_wine(opts, work) if opts.wine else attack_races.run_all(opts, work)
    failed += f
    ran += r
    print("%d of %d cases failed" % (failed, ran))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
