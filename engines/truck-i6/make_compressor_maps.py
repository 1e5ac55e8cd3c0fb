#!/usr/bin/python3
"""Writes komdat.dat and etadat.dat of the truck engine's compressor: a
measured-style map (speed lines from surge to choke at test-stand points)
of a turbocharger compressor sized for a 12.7 l heavy-duty diesel.

It is the default engine's compressor (engines/default/make_compressor_maps.py)
grown to 2.4 times its flow: at the same tip speed the flow grows with the
square of the wheel diameter, so the diameter grows by sqrt(2.4) = 1.55 and
every speed falls by 1 / 1.55 (FLOW_SCALE, SPEED_SCALE below); pressure
ratios and efficiencies at the same tip speed stay as they are (the
similarity rules of radial compressors, Watson and Janota ch. 4). The
shapes are the default's, in the default wheel's speeds and flows.

The shapes and their formulas are described in the default's script.
"""

import importlib.util
import pathlib

FLOW_SCALE = 2.4
SPEED_SCALE = FLOW_SCALE ** -0.5

_spec = importlib.util.spec_from_file_location(
    "default_maps", pathlib.Path(__file__).resolve().parent.parent / "default" / "make_compressor_maps.py")
default_maps = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(default_maps)

if __name__ == "__main__":
    default_maps.write("komdat.dat", "corrected volume flow, m3/s at 298.15 K,", 1, FLOW_SCALE, SPEED_SCALE)
    default_maps.write("etadat.dat", "isentropic efficiency", 2, FLOW_SCALE, SPEED_SCALE)
