"""What the tagger checks need of Python: mutagen, which Debian's python3-mutagen installs for
Debian's own python3, which may not be the first python3 on PATH."""
import os
import sys


def ensure_mutagen():
    """Runs the calling script again under Debian's python3 when the first python3 on PATH
    lacks mutagen."""
    try:
        import mutagen  # noqa: F401
    except ImportError:
        debian = "/usr/bin/python3"
        if os.path.exists(debian) and os.path.realpath(sys.executable) != os.path.realpath(debian):
            os.execv(debian, [debian] + sys.argv)
        sys.exit("FAIL: mutagen is not installed (Debian package python3-mutagen)")
