"""numpy and scipy for the model scripts.

They come from Debian's packages, which install for Debian's interpreter: a script run by
another Python (one of its own first on the PATH) is run again there when this one lacks them,
and skipped (exit status 77) when neither has them.
"""

import os
import subprocess
import sys

SKIPPED = 77
DEBIAN_PYTHON = "/usr/bin/python3"


def import_numerics(script, model):
    """Returns when numpy and scipy can be imported; otherwise runs `script` again under
    Debian's interpreter, or exits as skipped, naming `model`."""
    try:
        import numpy  # noqa: F401
        import scipy  # noqa: F401
        return
    except ImportError:
        pass
    here = os.path.realpath(sys.executable)
    if (os.path.realpath(DEBIAN_PYTHON) != here and os.access(DEBIAN_PYTHON, os.X_OK) and
            subprocess.run([DEBIAN_PYTHON, "-c", "import numpy, scipy"],
                           stderr=subprocess.DEVNULL).returncode == 0):
        sys.stdout.flush()
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON, "-B", os.path.abspath(script)] + sys.argv[1:])
    print("SKIPPED: %s needs numpy and scipy, which %s cannot import "
          "(Debian: apt-get install python3-numpy python3-scipy)" % (model, sys.executable))
    sys.exit(SKIPPED)
