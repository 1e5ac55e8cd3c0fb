"""enginecycle: the engine-cycle library's entry points by name, over NumPy
arrays.

    import enginecycle
    lib = enginecycle.load(data_dir="examples")
    air = lib.th_PT(p=1e5, T=np.linspace(300, 2500, 100), x=0, mode=0)
    air.cp, air.kappa            # arrays over the 100 temperatures

Every entry of the catalogue is a method of the Library returned by load();
help(lib.th_PT) lists its inputs and outputs with units and meanings.
enginecycle.ENTRIES is the catalogue itself. simulate() and map() run the
engine simulation and the operating map of the enginecycle tool and return
their figures and traces as arrays.

A fatal condition inside the library other than a missing data file (a
malformed data file, a compressor pressure ratio above its map) ends the
Python process with the library's message and exit status 2, as it ends any
host's process.
"""

import importlib.util as _util
import os as _os

from . import _paths

if _util.find_spec(__name__ + "._native") is None:
    # The build tree of scripts/run.sh holds the library and the tool only.
    _build = _os.path.dirname(_paths.LIBRARIES[-1])
    raise ModuleNotFoundError(
        f"the package's compiled module enginecycle._native is not built in {_os.path.dirname(__file__)}: "
        f"build it with `cmake --build {_build} --target enginecycle_python` (needs Debian's python3-dev and "
        "pybind11-dev)", name=__name__ + "._native")

from ._catalogue import DATA_FILES, ENTRIES, DataFile, Element, Entry  # noqa: E402
from ._library import Library, Result, default_library, load  # noqa: E402
from ._tool import OperatingMap, Simulation, Transient, default_tool, read_csv, simulate, transient  # noqa: E402
from ._tool import operating_map as map  # noqa: A001,E402 (the tool's command name)

__all__ = ["load", "default_library", "Library", "Result", "ENTRIES", "DATA_FILES",
           "Entry", "Element", "DataFile", "simulate", "Simulation", "transient", "Transient", "map", "OperatingMap",
           "default_tool", "read_csv"]
