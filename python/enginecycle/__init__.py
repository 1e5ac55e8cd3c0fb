"""enginecycle: the engine-cycle library's entry points by name, over NumPy
arrays.

    import enginecycle
    lib = enginecycle.load(data_dir="examples")
    air = lib.th_PT(p=1e5, T=np.linspace(300, 2500, 100), x=0, mode=0)
    air.cp, air.kappa            # arrays over the 100 temperatures

Every entry of the catalogue is a method of the Library returned by load();
help(lib.th_PT) lists its inputs and outputs with units and meanings.
enginecycle.ENTRIES is the catalogue itself. simulate() runs the engine
simulation of the enginecycle tool and returns its figures and trace.

A fatal condition inside the library other than a missing data file (a
malformed data file, a compressor pressure ratio above its map) ends the
Python process with the library's message and exit status 2, as it ends any
host's process.
"""

from ._catalogue import DATA_FILES, ENTRIES, DataFile, Element, Entry
from ._library import Library, Result, default_library, load
from ._tool import Simulation, default_tool, simulate

__all__ = ["load", "default_library", "Library", "Result", "ENTRIES", "DATA_FILES",
           "Entry", "Element", "DataFile", "simulate", "Simulation", "default_tool"]
