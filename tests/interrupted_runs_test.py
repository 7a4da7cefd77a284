#!/usr/bin/env python3
"""Interrupted runs and runs at once never leave a page that is neither the old one nor the new.

Builds a tree of folders with many files (pages of several hundred kilobytes), indexes it once
(the older pages), changes every file's time (so that every page changes) and indexes it again
(the newer pages, kept for comparison). Then, with the older pages put back each time:

  - kills tamblo -r with SIGKILL at a random moment of its run, --kills times: every page must
    then be byte for byte the older or the newer one;
  - starts two runs at once, tamblo -r and tamblo -r -s (whose pages differ), the second at a
    random moment of the first, --pairs times: both end with status 0 and every page is whole
    from one of them.

Finally one more run must leave every page new and no temporary file anywhere (those of killed
runs are cleared away). Prints how many kills landed while pages were being written.

  interrupted_runs_test.py --tamblo PATH [--work DIR] [--kills N] [--pairs N]
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FOLDERS = 6
FILES = 2000
PAGE = "Index.html"


def make_tree(root):
    for d in range(FOLDERS):
        folder = os.path.join(root, "Ordner %02d" % d) if d else root
        os.makedirs(folder, exist_ok=True)
        for f in range(FILES):
            path = os.path.join(folder, "Datei mit einem recht langen Namen Nummer %04d.txt" % f)
            with open(path, "wb") as out:
                out.write(b"x" * (f % 97))
            os.utime(path, (1700000000 + f * 60, 1700000000 + f * 60))


def pages(root):
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        if PAGE in filenames:
            with open(os.path.join(dirpath, PAGE), "rb") as f:
                out[dirpath] = f.read()
    return out


def temporaries(root):
    return [os.path.join(d, n) for d, _, names in os.walk(root) for n in names
            if n.startswith(".") and "tamblo" in n]


def put_back(old):
    for folder, data in old.items():
        with open(os.path.join(folder, PAGE), "wb") as f:
            f.write(data)


def run(opts, root, env, *flags):
    return subprocess.Popen([opts.tamblo, "-r"] + list(flags) + [root], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tamblo", required=True)
    p.add_argument("--work", default=None)
    p.add_argument("--kills", type=int, default=100)
    p.add_argument("--pairs", type=int, default=20)
    p.add_argument("--seed", type=int, default=None)
    opts = p.parse_args()
    seed = opts.seed if opts.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    work = opts.work or tempfile.mkdtemp(prefix="tamblo-interrupted-")
    shutil.rmtree(work, ignore_errors=True)
    root = os.path.join(work, "tree")
    os.makedirs(os.path.join(work, "config"))
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    make_tree(root)

    subprocess.run([opts.tamblo, "-r", root], env=env, check=True)
    old = pages(root)
    for dirpath, _, names in os.walk(root):
        for n in names:
            if n != PAGE:
                path = os.path.join(dirpath, n)
                t = os.stat(path).st_mtime + 86400
                os.utime(path, (t, t))
    began = time.monotonic()
    subprocess.run([opts.tamblo, "-r", root], env=env, check=True)
    span = time.monotonic() - began
    new = pages(root)
    subprocess.run([opts.tamblo, "-r", "-s", root], env=env, check=True)
    sound_only = pages(root)
    assert set(old) == set(new) and all(old[k] != new[k] for k in old), "every page must change"
    print("seed %d; %d pages of %d KiB on average; a run takes %.0f ms" %
          (seed, len(new), sum(map(len, new.values())) // len(new) // 1024, span * 1000))

    failures = []
    mid_run = ended_first = 0
    for i in range(opts.kills):
        put_back(old)
        proc = run(opts, root, env)
        time.sleep(rng.uniform(0, span * 1.2))
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        if proc.returncode != -signal.SIGKILL:
            ended_first += 1
        now = pages(root)
        kinds = set()
        for folder in new:
            got = now.get(folder)
            if got == old[folder]:
                kinds.add("old")
            elif got == new[folder]:
                kinds.add("new")
            else:
                failures.append("kill %d: the page of %s is neither the old one nor the new (%s)" %
                                (i, folder, "missing" if got is None else "%d bytes" % len(got)))
        if kinds == {"old", "new"}:
            mid_run += 1

    for i in range(opts.pairs):
        put_back(old)
        # The second starts at a random moment of the first, so that they meet at any page.
        first = run(opts, root, env, *(["-s"] if i % 2 else []))
        time.sleep(rng.uniform(0, span * 0.8))
        both = [first, run(opts, root, env, *([] if i % 2 else ["-s"]))]
        for proc in both:
            err = proc.communicate()[1]
            if proc.returncode != 0:
                failures.append("pair %d: status %d: %s" % (i, proc.returncode, err.decode(errors="replace")))
        now = pages(root)
        for folder in new:
            if now.get(folder) not in (new[folder], sound_only[folder]):
                failures.append("pair %d: the page of %s is not whole from either run" % (i, folder))
        left = temporaries(root)
        if left:
            failures.append("pair %d: temporaries left: %s" % (i, left))

    subprocess.run([opts.tamblo, "-r", root], env=env, check=True)
    if pages(root) != new:
        failures.append("the last run did not leave the new pages")
    left = temporaries(root)
    if left:
        failures.append("temporaries left after the last run: %s" % left)

    print("%d kills: %d while pages were being written (old and new side by side), %d after the "
          "run had ended; %d pairs of runs at once" % (opts.kills, mid_run, ended_first, opts.pairs))
    for f in failures[:20]:
        print("FAIL " + f)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
