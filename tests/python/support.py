"""Helpers of the Python package's tests: the package from the build tree
(ENGINECYCLE_BUILD_DIR, default build/ of this checkout), the library
through ctypes, bit comparisons, a fresh interpreter."""

import ctypes
import os
import pathlib
import subprocess
import sys

import numpy as np

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("ENGINECYCLE_BUILD_DIR", SOURCE_DIR / "build")).resolve()
PACKAGE_DIR = BUILD_DIR / "python"
EXAMPLES = SOURCE_DIR / "examples"
PYTHON = "/usr/bin/python3"

if not (PACKAGE_DIR / "enginecycle" / "__init__.py").is_file():
    raise RuntimeError(f"the enginecycle package is not built in {PACKAGE_DIR}: build {BUILD_DIR} "
                       "with python3-dev and pybind11-dev installed")
sys.path.insert(0, str(PACKAGE_DIR))

import enginecycle  # noqa: E402

BUILT_LIBRARY = BUILD_DIR / "libenginecycle.so"


class CtypesLibrary:
    """The library called one vector at a time through ctypes, as a host
    written in Python would without the package. The data files come from
    the working directory at the call."""

    def __init__(self, path):
        self.dll = ctypes.CDLL(str(path))

    def call(self, name, vector, n_out):
        fn = getattr(self.dll, name)
        fn.argtypes = [ctypes.POINTER(ctypes.c_double), ctypes.c_void_p, ctypes.POINTER(ctypes.c_double)]
        fn.restype = ctypes.c_int
        vector = [float(v) for v in vector]
        inp = (ctypes.c_double * max(len(vector), 1))(*vector)
        out = (ctypes.c_double * max(n_out, 1))()
        assert fn(inp, None, out) == 0
        return np.array(out[:n_out], dtype=np.float64)

    def rows(self, name, vectors, n_out):
        """One call per row of a 2-D table, in row order."""
        return np.array([self.call(name, row, n_out) for row in vectors]).reshape(len(vectors), n_out)


def same_bits(a, b):
    a = np.ascontiguousarray(a, dtype=np.float64)
    b = np.ascontiguousarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


def run_python(script, cwd, env_extra=None, path=PACKAGE_DIR):
    """Runs a script in a fresh interpreter with the package importable
    from `path`; returns the completed process."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "ENGINECYCLE_LIBRARY")}
    env["PYTHONPATH"] = str(path)
    env.update(env_extra or {})
    return subprocess.run([PYTHON, "-c", script], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=120)
