#!/usr/bin/env python3
"""A whole-tree run on a slow network share, as a user with the usual limit of 1,024 open files
meets it: the tree served by bench/slow-share (a FUSE passthrough that waits in every request),
where the run's many threads each hold files open while they wait for the share's answers.

  - with the open files limited to 1,024 (soft and hard), the run with its default threads ends
    with status 0 and writes the same pages, byte for byte, as a run without the limit;
  - with only the soft limit at 1,024 (the hard one higher), the same.

Skipped (status 77) where FUSE cannot be mounted here.

  slow_share_test.py --tamblo PATH [--work DIR]
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

from limited_runs import compare, delete_pages, finish, pages

HERE = os.path.dirname(os.path.abspath(__file__))
SHARE_SOURCE = os.path.join(os.path.dirname(HERE), "bench", "slow-share.c")
SKIP = 77
FOLDERS = 300  # more than the folders a run keeps open, and than its threads on a share
SOUNDS = 20   # per folder: more than a thread opens ahead of its rows
DELAY_US = 1000


def make_tree(root):
    for d in range(FOLDERS):
        folder = os.path.join(root, "Ordner %02d" % (d // 20), "Album %03d" % d)
        os.makedirs(folder, exist_ok=True)
        for f in range(SOUNDS):
            tag = b"TAG" + (b"Titel %d" % f).ljust(30, b"\0") + b"Wer".ljust(30, b"\0") + \
                b"Album".ljust(30, b"\0") + b"1999" + b"\0" * 30 + b"\x0c"
            with open(os.path.join(folder, "%02d - Lied.mp3" % f), "wb") as out:
                out.write(b"\xff\xfb" + b"\0" * (100 + f) + tag)
        with open(os.path.join(folder, "Hinweis.txt"), "wb") as out:
            out.write(b"x" * d)
    for dirpath, _, names in os.walk(root):
        for n in names:
            os.utime(os.path.join(dirpath, n), (1700000000, 1700000000))


def build_share(work):
    if not os.path.exists("/dev/fuse") or not shutil.which("fusermount3"):
        return None
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"], capture_output=True,
                           text=True)
    if flags.returncode != 0:
        return None
    exe = os.path.join(work, "slow-share")
    subprocess.run(["cc", "-O2", "-o", exe, SHARE_SOURCE, *flags.stdout.split()], check=True)
    return exe


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tamblo", required=True)
    p.add_argument("--work", default=None)
    a = p.parse_args()
    if a.work:
        shutil.rmtree(a.work, ignore_errors=True)
        os.makedirs(a.work)
        work = a.work
    else:
        work = tempfile.mkdtemp(prefix="tamblo-share-")
    exe = build_share(work)
    if not exe or not shutil.which("prlimit"):
        print("SKIP: no FUSE (or no prlimit) here")
        return SKIP
    tree = os.path.join(work, "tree")
    mount = os.path.join(work, "share")
    os.makedirs(mount)
    make_tree(tree)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), LC_ALL="C")
    log = open(os.path.join(work, "slow-share.log"), "wb")
    server = subprocess.Popen([exe, tree, mount, str(DELAY_US)], stdout=log, stderr=log)
    failures = []
    try:
        for _ in range(100):
            if os.path.ismount(mount):
                break
            if server.poll() is not None:
                print("SKIP: the share could not be mounted (see slow-share.log)")
                return SKIP
            time.sleep(0.05)
        else:
            print("SKIP: the share did not mount")
            return SKIP

        def run(limit):
            delete_pages(tree)
            argv = ([] if limit is None else ["prlimit", "--nofile=" + limit]) + \
                [a.tamblo, "-r", mount]
            r = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=300)
            return r, pages(tree)

        r, expected = run(None)
        folders = sum(1 for _ in os.walk(tree))
        if r.returncode != 0 or len(expected) != folders:
            print(f"FAIL: the run without a limit: status {r.returncode}, {len(expected)} pages\n"
                  f"{r.stderr}")
            return 1
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        hard = "unlimited" if hard == resource.RLIM_INFINITY else str(hard)
        for limit in ("1024:1024", "1024:" + hard):
            r, got = run(limit)
            compare(f"open files {limit}", r, got, expected, failures)
    finally:
        subprocess.run(["fusermount3", "-u", mount])
        server.wait(timeout=30)
        if not a.work:
            shutil.rmtree(work, ignore_errors=True)
    return finish(failures, "the same pages with the open files limited, on a share")


if __name__ == "__main__":
    sys.exit(main())
