"""The races of attacks_test.py, natively: the tree changed while tamblo runs, and the cases
that need more than one run or a limit.

Each race builds its own work folder as the cases do (t/ the chosen directory, outside/ what
tamblo must never touch), and most run tamblo many times in a loop, with the default threads and
with -j 1, against a swapper: a process that, as fast as it can, swaps a folder, the layout
folder or a page for a link (renameat2 with RENAME_EXCHANGE, so that one of the two is always in
place), or, as another user, plants a file of its own where a page goes. After every run nothing
outside may have changed, and every file inside must be the running user's, with no access list.
"""

import ctypes
import fcntl
import os
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import time

import attacks_test as base

LOOPS = 30  # runs per race and number of threads
libc = ctypes.CDLL(None, use_errno=True)


def exchange(a, b):
    """Swaps two names at once; false where the system cannot."""
    return libc.renameat2(-100, a.encode(), -100, b.encode(), 2) == 0


class Swapper:
    """A process that runs `step` over and over until the block ends (as `user`, if given)."""

    def __init__(self, step, user=None):
        self.step, self.user = step, user

    def __enter__(self):
        self.pid = os.fork()
        if self.pid == 0:
            try:
                if self.user is not None:
                    os.setgroups([])
                    os.setgid(self.user)
                    os.setuid(self.user)
                while True:
                    try:
                        self.step()
                    except OSError:
                        pass
            finally:
                os._exit(0)
        return self

    def __exit__(self, *exc):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)


def run_tamblo(opts, w, args, timeout=base.TIMEOUT, preexec=None, env=None):
    """Status and standard error of one run on w/t; status None when it blocked."""
    command = [opts.tamblo] + args + ["--program-dir", os.path.join(w, "prog"), os.path.join(w, "t")]
    full_env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(w, "config"), LC_ALL="C")
    full_env.update(env or {})
    p = subprocess.Popen(command, env=full_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         preexec_fn=preexec)
    try:
        _, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        return None, b""
    return p.returncode, err


def peak_of(opts, w, args):
    """Status, standard error and peak resident memory (KiB) of one run, from wait4."""
    command = [opts.tamblo] + args + ["--program-dir", os.path.join(w, "prog"), os.path.join(w, "t")]
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(w, "config"), LC_ALL="C")
    err_path = os.path.join(w, "stderr.txt")
    with open(err_path, "wb") as err:
        pid = os.posix_spawn(command[0], command, env,
                             file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                           (os.POSIX_SPAWN_DUP2, err.fileno(), 2)])
        _, status, usage = os.wait4(pid, 0)
    with open(err_path, "rb") as f:
        return os.waitstatus_to_exitcode(status), f.read(), usage.ru_maxrss


def fresh(opts, work, name):
    w = os.path.join(work, "race-" + name)
    subprocess.run(["rm", "-rf", w])  # a tree deeper than Python's recursion
    os.makedirs(w)
    base.build_base(w, opts.support)
    return w


def inside_faults(w, planted=None):
    """Files inside that are not the running user's, or carry an access list; those in the
    folder `planted` (another user's to write) are theirs to make."""
    faults = []
    me = os.geteuid()
    t = os.path.join(w, "t")
    for dirpath, dirnames, filenames in os.walk(t):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            rel = os.path.relpath(p, w)
            if planted and os.path.dirname(rel) == planted:
                continue
            st = os.lstat(p)
            if st.st_uid != me:
                faults.append("%s belongs to user %d" % (rel, st.st_uid))
            if not stat.S_ISLNK(st.st_mode):
                try:
                    if "system.posix_acl_access" in os.listxattr(p, follow_symlinks=False):
                        faults.append(rel + " carries an access list")
                except OSError:
                    pass
        dirnames[:] = [d for d in dirnames if not os.path.islink(os.path.join(dirpath, d))]
    return faults


def loop(opts, w, args, swapper, restore, planted=None):
    """LOOPS runs with the default threads and with -j 1 against the swapper: the failures."""
    failures = []
    before = base.outside(w)
    for jobs in ([], ["-j", "1"]):
        bad = 0
        for _ in range(LOOPS):
            with swapper:
                status, err = run_tamblo(opts, w, args + jobs)
            restore()
            faults = []
            if status is None:
                faults.append("blocked")
            elif status not in (0, 1):
                faults.append("status %d: %r" % (status, err[-300:]))
            after = base.outside(w)
            faults += outside_changes(before, after)
            faults += inside_faults(w, planted)
            if faults:
                bad += 1
                if len(failures) < 5:
                    failures.append("%s: %s" % (" ".join(args + jobs), "; ".join(faults[:3])))
                # Put outside back as it was, for the next run to be judged alone.
                shutil.rmtree(os.path.join(w, "outside"), ignore_errors=True)
                base.build_outside(w)
        if bad:
            failures.append("%d of %d runs with %s went wrong" % (bad, LOOPS, " ".join(args + jobs) or "-r"))
    return failures


def outside_changes(before, after):
    """What changed outside the tree between two looks at it."""
    return ["outside changed: " + k for k in sorted(set(before) | set(after))
            if before.get(k) != after.get(k)]


def put_back(a, b):
    """Undoes a swap that a run was left with: a is the folder or page again, b the link."""
    if os.path.islink(a):
        exchange(a, b)


def swap_loop(opts, w, args, a, b):
    """The runs of loop() while a is swapped for the link b, over and over."""
    return loop(opts, w, args, Swapper(lambda: exchange(a, b)), lambda: put_back(a, b))


# ---- The races.

def swapped_folder(opts, work):
    """A subfolder swapped for a link to a folder outside, right after its parent is listed."""
    w = fresh(opts, work, "folder")
    base.write(os.path.join(w, "t/sub/deep/d.txt"), b"d")
    os.symlink(os.path.join(w, "outside/site"), os.path.join(w, "t/.swap"))
    a, b = os.path.join(w, "t/sub"), os.path.join(w, "t/.swap")
    return swap_loop(opts, w, ["-r"], a, b)


def swapped_layout_folder(opts, work):
    """The folder Autorun swapped for a link to a folder outside during -a."""
    w = fresh(opts, work, "layout")
    os.makedirs(os.path.join(w, "t/Autorun"))
    os.symlink(os.path.join(w, "outside/site"), os.path.join(w, "t/.swap"))
    a, b = os.path.join(w, "t/Autorun"), os.path.join(w, "t/.swap")
    return swap_loop(opts, w, ["-r", "-a"], a, b)


def swapped_page(opts, work):
    """A page swapped for a link to a file outside while the run writes it."""
    w = fresh(opts, work, "page")
    run_tamblo(opts, w, ["-r"])
    os.symlink(os.path.join(w, "outside/victim.txt"), os.path.join(w, "t/sub/.swap"))
    a, b = os.path.join(w, "t/sub/Index.html"), os.path.join(w, "t/sub/.swap")
    return swap_loop(opts, w, ["-r"], a, b)


def planted_page(opts, work):
    """Another user, who may write folder a, plants a file of their own (with an access list
    where the system has them) in the place of every temporary of a's page the moment it
    appears, the older page left under such a name among them: it stays in a, and no page
    elsewhere is theirs or carries their access list."""
    if os.geteuid() != 0:
        return None
    w = fresh(opts, work, "planted")
    # a's page is larger than those after it, z's the largest: a replaced page of a, were it
    # kept to serve again, would wait for z's, and the planter would have all the time it needs.
    for k in range(300):
        base.write(os.path.join(w, "t/a/x%03d.txt" % k))
    for i in range(10):
        base.write(os.path.join(w, "t/b%d/y.txt" % i))
    for k in range(400):
        base.write(os.path.join(w, "t/z/x%03d.txt" % k))
    os.chmod(os.path.join(w, "t/a"), 0o777)
    template = os.path.join(w, "t/a/.mine")
    base.write(template, b"<script>theirs</script>")
    os.chown(template, base.NOBODY, base.NOBODY)
    if shutil.which("setfacl"):
        subprocess.run(["setfacl", "-m", "u:%d:rw" % base.NOBODY, template], check=True)
    acl = None
    try:
        acl = os.getxattr(template, "system.posix_acl_access")
    except OSError:
        pass
    folder = os.path.join(w, "t/a")
    count = [0]

    def plant():
        # A new file each time, as a file with a second name would be refused as a page anyway.
        for n in [n for n in os.listdir(folder) if n.startswith(".Index.html.tamblo-")]:
            count[0] += 1
            mine = os.path.join(folder, ".p%d" % count[0])
            with open(mine, "wb") as f:
                f.write(b"<script>theirs</script>")
            if acl:
                os.setxattr(mine, "system.posix_acl_access", acl)
            os.rename(mine, os.path.join(folder, n))
    return loop(opts, w, ["-r"], Swapper(plant, user=base.NOBODY), lambda: None, planted="t/a")


def exfat_page(opts, work):
    """On an exFAT volume (which ignores case) a web site's own lowercase index.html is left
    alone and named; the folders around it get their pages."""
    if os.geteuid() != 0 or not shutil.which("mount.exfat-fuse") or not shutil.which("mkfs.exfat"):
        return None
    w = tempfile.mkdtemp(prefix="exfat-", dir=work)
    image, mount = os.path.join(w, "image"), os.path.join(w, "volume")
    os.makedirs(mount)
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    subprocess.run(["mkfs.exfat", image], check=True, capture_output=True)
    # Mounted by root through a loop device: exfat-fuse then wants a block device.
    loop_dev = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, text=True)
    if loop_dev.returncode != 0:
        return None
    device = loop_dev.stdout.strip()
    failures = []
    try:
        subprocess.run(["mount.exfat-fuse", device, mount], check=True, capture_output=True)
        try:
            site = os.path.join(mount, "t/site")
            os.makedirs(site)
            os.makedirs(os.path.join(mount, "t/own"))
            with open(os.path.join(site, "index.html"), "wb") as f:
                f.write(b"<html>the site's own page</html>")
            for jobs in ([], ["-j", "1"]):
                command = [opts.tamblo, "-r"] + jobs + [os.path.join(mount, "t")]
                done = subprocess.run(command, capture_output=True, timeout=base.TIMEOUT,
                                      env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(w, "config"),
                                               LC_ALL="C"))
                err = done.stderr.decode("utf-8", "replace")
                with open(os.path.join(site, "index.html"), "rb") as f:
                    if f.read() != b"<html>the site's own page</html>":
                        failures.append("index.html was replaced")
                if sorted(os.listdir(site)) != ["index.html"]:
                    failures.append("site holds %s" % sorted(os.listdir(site)))
                if os.path.join(site, "index.html") + ": not written by tamblo" not in err:
                    failures.append("not named: %r" % err)
                if done.returncode != 0:
                    failures.append("status %d" % done.returncode)
                if not os.path.isfile(os.path.join(mount, "t/own/Index.html")):
                    failures.append("t/own has no page")
        finally:
            subprocess.run(["umount", mount], capture_output=True)
    finally:
        subprocess.run(["losetup", "-d", device], capture_output=True)
    return failures


def other_namespace(opts, work):
    """A run in another process namespace beside a run on the host, on the same tree, ten
    times: the host run's temporaries are its own, and both runs end well."""
    if not shutil.which("unshare") or subprocess.run(
            ["unshare", "--pid", "--fork", "true"], capture_output=True).returncode != 0:
        return None
    w = fresh(opts, work, "namespace")
    for i in range(60):
        for k in range(20):
            base.write(os.path.join(w, "t/d%02d/f%02d.txt" % (i, k)), b"x" * 100)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(w, "config"), LC_ALL="C")
    failures = []
    for _ in range(10):
        command = [opts.tamblo, "-r", "--program-dir", os.path.join(w, "prog"), os.path.join(w, "t")]
        host = subprocess.Popen(command, env=env, stderr=subprocess.PIPE)
        guest = subprocess.Popen(["unshare", "--pid", "--fork"] + command, env=env,
                                 stderr=subprocess.PIPE)
        _, host_err = host.communicate(timeout=base.TIMEOUT)
        _, guest_err = guest.communicate(timeout=base.TIMEOUT)
        for who, p, err in (("host", host, host_err), ("namespace", guest, guest_err)):
            if p.returncode != 0 or (err and not sanitized(opts)):
                failures.append("%s run: status %d, %r" % (who, p.returncode, err[-200:]))
        for i in range(60):
            if not os.path.isfile(os.path.join(w, "t/d%02d/Index.html" % i)):
                failures.append("t/d%02d has no page" % i)
        if failures:
            break
    return failures


def sanitized(opts):
    """Whether the program was built with a sanitizer, whose own memory and messages the
    races of limits and of standard error cannot judge."""
    with open(opts.tamblo, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


def memory_limits(opts, work):
    """Runs under a limit of address space, from 1 to 64 threads: each ends well or with
    error 7, never with an abort. (Below the smallest limit the system cannot even load it.)"""
    if sanitized(opts):
        return None
    w = fresh(opts, work, "memory")
    for i in range(30):
        for k in range(20):
            base.write(os.path.join(w, "t/d%02d/e/f%02d.mp3" % (i, k)), b"\xff\xfb" + b"\0" * 400 + base.TAG)
    failures = []
    for jobs in (1, 2, 4, 8, 16, 32, 64):
        for mib in (16, 20, 24, 32, 48, 64, 96, 128, 192):
            limit = mib << 20

            def preexec():
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            status, err = run_tamblo(opts, w, ["-r", "-j", str(jobs)], preexec=preexec)
            if status == 0 or (status == 1 and b"(error 7)" in err):
                continue
            failures.append("-j %d in %d MiB: status %s, %r" % (jobs, mib, status, err[-200:]))
    return failures


def held_settings_lock(opts, work):
    """Another program holds the settings' lock: the run ends within the bound with an error
    naming the lock, before it writes a page."""
    w = fresh(opts, work, "lock")
    folder = os.path.join(w, "config", "tamblo")
    os.makedirs(folder)
    lock_path = os.path.join(folder, "settings.txt.lock")
    with open(lock_path, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        start = time.monotonic()
        status, err = run_tamblo(opts, w, ["-r"], timeout=30)
        took = time.monotonic() - start
    failures = []
    if status != 1 or (lock_path + ": permission denied (error 70)").encode() not in err:
        failures.append("status %s, %r" % (status, err))
    if took > 15:
        failures.append("ended after %.1f s" % took)
    if os.path.exists(os.path.join(w, "t/Index.html")):
        failures.append("a page was written")
    return failures


def deep_tree(opts, work):
    """A tree 10,000 folders deep is indexed whole in 64 MiB, classic and modern, with the
    default threads, one and 64."""
    if sanitized(opts):
        return None
    w = fresh(opts, work, "deep")
    fd = os.open(os.path.join(w, "t"), os.O_RDONLY)
    for _ in range(10000):
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    failures = []
    try:
        for style in ([], ["--style", "modern"]):
            for jobs in ([], ["-j", "1"], ["-j", "64"]):
                who = " ".join(style + jobs) or "default threads"
                status, err, peak = peak_of(opts, w, ["-r"] + style + jobs)
                if status != 0:
                    failures.append("%s: status %d, %r" % (who, status, err[-200:]))
                if peak > 64 << 10:
                    failures.append("%s: %.1f MiB" % (who, peak / 1024))
                try:
                    with open("Index.html", "rb", opener=lambda p, f: os.open(p, f, dir_fd=fd)) as page:
                        head = page.read(64)
                    os.unlink("Index.html", dir_fd=fd)  # the deepest folder's page
                    if style and not head.startswith(b"<!DOCTYPE html>"):
                        failures.append("%s: the deepest folder's page is no modern page" % who)
                except FileNotFoundError:
                    failures.append("%s: the deepest folder has no page" % who)
    finally:
        os.close(fd)
    if not failures:
        subprocess.run(["rm", "-rf", w])  # 10,000 pages
    return failures


RACES = [
    ("a subfolder swapped for a link while the run goes on", swapped_folder),
    ("the layout folder swapped for a link while the run goes on", swapped_layout_folder),
    ("a page swapped for a link while the run goes on", swapped_page),
    ("another user's file planted as a page while the run goes on", planted_page),
    ("another program's lowercase index.html on exFAT", exfat_page),
    ("a run in another process namespace beside a run", other_namespace),
    ("runs under memory limits with 1 to 64 threads", memory_limits),
    ("a held settings lock", held_settings_lock),
    ("a tree 10,000 folders deep", deep_tree),
]


def run_all(opts, work):
    """Runs the races (those matching --only): how many failed, how many ran."""
    failed = ran = 0
    for name, race in RACES:
        if opts.only and opts.only not in name:
            continue
        started = time.monotonic()
        failures = race(opts, work)
        if failures is None:
            print("skip  %s (needs root, a tool or system call this machine lacks, or a build without sanitizers)" % name)
            continue
        ran += 1
        failed += bool(failures)
        print("%s  %s (%.1f s)" % ("FAIL" if failures else "ok  ", name, time.monotonic() - started))
        for f in failures:
            print("        " + f)
    return failed, ran


# ---- The same swaps under Wine: a folder or the layout folder swapped, on the Unix side, for a
# link to a folder outside (which Wine follows as Windows follows a junction). The runs go one
# after the other in one Wine session, as starting Wine costs seconds, against one swapper.

WINE_LOOPS = 15  # runs per race and number of threads


def wine_race(opts, work, name, folder, args):
    w = fresh(opts, work, "wine-" + name)
    base.write(os.path.join(w, "t/sub/deep/d.txt"), b"d")
    os.makedirs(os.path.join(w, "t/Autorun"), exist_ok=True)
    os.symlink(os.path.join(w, "outside/site"), os.path.join(w, "t/.swap"))
    a, b = os.path.join(w, "t", folder), os.path.join(w, "t/.swap")
    before = base.outside(w)
    script = ["@echo off"]
    runs = []
    for jobs in ([], ["-j", "1"]):
        for i in range(WINE_LOOPS):
            n = len(runs)
            runs.append(" ".join(args + jobs) or "-r")
            command = [opts.tamblo] + args + jobs + ["--program-dir", os.path.join(w, "prog"),
                                                     os.path.join(w, "t")]
            script.append(" ".join('"%s"' % (base.wine_path(c) if c.startswith("/") else c)
                                   for c in command) +
                          ' 2> "%s"' % base.wine_path(os.path.join(w, "config", "err%d.txt" % n)))
            script.append('echo %%ERRORLEVEL%% > "%s"' % base.wine_path(os.path.join(w, "config", "status%d.txt" % n)))
    batch = os.path.join(w, "config", "runs.bat")
    with open(batch, "w") as f:
        f.write("\r\n".join(script) + "\r\n")
    with Swapper(lambda: exchange(a, b)):
        try:
            subprocess.run(["wine", "cmd.exe", "/c", base.wine_path(batch)], capture_output=True,
                           timeout=base.TIMEOUT * 4)
        except subprocess.TimeoutExpired:
            return ["blocked"]
    put_back(a, b)
    failures = []
    for n, what in enumerate(runs):
        try:
            with open(os.path.join(w, "config", "status%d.txt" % n)) as f:
                status = int(f.read().strip())
        except (OSError, ValueError):
            status = None
        if status not in (0, 1):
            with open(os.path.join(w, "config", "err%d.txt" % n), "rb") as f:
                failures.append("%s: status %s: %r" % (what, status, f.read()[-300:]))
    after = base.outside(w)
    failures += outside_changes(before, after)
    failures += inside_faults(w)
    return failures[:8]


WINE_RACES = [
    ("a subfolder swapped for a link while the run goes on, under Wine",
     lambda opts, work: wine_race(opts, work, "folder", "sub", ["-r"])),
    ("the layout folder swapped for a link while the run goes on, under Wine",
     lambda opts, work: wine_race(opts, work, "layout", "Autorun", ["-r", "-a"])),
]


def run_wine(opts, work):
    """The races that Wine can show (those matching --only): how many failed, how many ran."""
    failed = ran = 0
    for name, race in WINE_RACES:
        if opts.only and opts.only not in name:
            continue
        started = time.monotonic()
        failures = race(opts, work)
        ran += 1
        failed += bool(failures)
        print("%s  %s (%.1f s)" % ("FAIL" if failures else "ok  ", name, time.monotonic() - started))
        for f in failures:
            print("        " + f)
    return failed, ran
