"""What the tests of runs under a limit share: the pages a run leaves, their removal before the
next run, and the comparison of each limited run with the run without the limit."""

import hashlib
import os
import shutil

PAGE = "Index.html"
ASSETS = "_tamblo"  # the modern pages' style sheet, script and pictures


def pages(root):
    """The SHA-256 of every page and asset below `root`, by its path from there."""
    out = {}
    for dirpath, _dirs, files in os.walk(root):
        in_assets = ASSETS in os.path.relpath(dirpath, root).split(os.sep)
        for name in files:
            if name == PAGE or in_assets:
                path = os.path.join(dirpath, name)
                with open(path, "rb") as f:
                    out[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return out


def delete_pages(root):
    for dirpath, dirs, files in os.walk(root):
        if ASSETS in dirs:
            shutil.rmtree(os.path.join(dirpath, ASSETS))
            dirs.remove(ASSETS)
        if PAGE in files:
            os.unlink(os.path.join(dirpath, PAGE))


def compare(what, result, got, expected, failures):
    """Adds to `failures` where the run `what` (its subprocess result and pages) failed or left
    other pages than `expected`."""
    if result.returncode != 0:
        failures.append(f"{what}: status {result.returncode}: {result.stderr.strip()[:300]}")
    elif got != expected:
        differ = sorted(k for k in set(got) | set(expected) if got.get(k) != expected.get(k))
        failures.append(f"{what}: pages differ: {differ[:5]}")


def finish(failures, ok):
    """Prints the failures, or `ok` where there are none; the test's exit status."""
    for f in failures:
        print("FAIL: " + f)
    if failures:
        return 1
    print("ok: " + ok)
    return 0
