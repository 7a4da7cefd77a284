#!/usr/bin/env python3
"""A whole-tree run where the process may hold only a few files open at once (a hard limit that
cannot be raised, as some services and containers set it): with 48, 64 and 256 open files, one
thread, the default threads and eight, classic and modern pages, the run ends with status 0 and
writes the same pages, byte for byte, as a run without the limit. The tree has more folders than
a run keeps open and more sound files per folder than a thread opens ahead of its rows. Fewer
than 48 leave no room for the files that the runtime of a checking build (a sanitizer) opens of
its own.

  open_files_test.py --tamblo PATH [--work DIR]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from limited_runs import compare, delete_pages, finish, pages

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_TREE = os.path.join(os.path.dirname(HERE), "bench", "make-tree")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tamblo", required=True)
    p.add_argument("--work")
    a = p.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="tamblo-open-files-")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    tree = os.path.join(work, "tree")
    subprocess.run([sys.executable, MAKE_TREE, "--dirs", "320", "--files-per-dir", "24",
                    "--mp3-share", "0.8", tree], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    failures = []
    for style in ("classic", "modern"):
        def run(limit, jobs):
            delete_pages(tree)
            argv = ([] if limit is None else ["prlimit", f"--nofile={limit}:{limit}"]) + \
                [a.tamblo, "-r", "--style", style, *jobs, tree]
            r = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=120)
            return r, pages(tree)

        r, expected = run(None, [])
        if r.returncode != 0 or len(expected) < 320:
            print(f"FAIL: {style} without a limit: status {r.returncode}, "
                  f"{len(expected)} pages\n{r.stderr}")
            return 1
        for limit in (48, 64, 256):
            for jobs in (["-j1"], [], ["-j8"]):
                r, got = run(limit, jobs)
                compare(f"{style}, {limit} open files, {' '.join(jobs) or 'default threads'}",
                        r, got, expected, failures)
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)
    return finish(failures, "the same pages with few open files")


if __name__ == "__main__":
    sys.exit(main())
