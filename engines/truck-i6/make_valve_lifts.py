#!/usr/bin/python3
"""Writes ITVSCAN.dat and EXVSCAN.dat of the truck engine: the valve lift
scans of a 130 x 160 mm four-valve heavy-duty diesel.

Each lift follows L(t) = L_max sin(pi t)^1.5 over the valve's open span,
t from 0 at opening to 1 at closing (the shape of the default engine's
scans), at 5 deg steps. Timing, in degrees from gas-exchange TDC: intake
opens 12 deg before it and closes 38 deg after bottom dead centre; exhaust
opens 45 deg before bottom dead centre and closes 15 deg after gas-exchange
TDC; peak lifts 15.0 mm (intake) and 14.5 mm (exhaust). Heavy-duty diesels
tuned for low-speed torque close the intake 30-40 deg after BDC and keep the
overlap short, 20-30 deg (Heywood, Internal Combustion Engine Fundamentals,
ch. 6; Merker and Schwarz, valve timing of commercial-vehicle diesels); the
lifts stand to the valve diameters of a 130 mm bore (about 45 mm intake,
42 mm exhaust) at L/d of about 0.33, near the L/d of 0.25-0.3 beyond which
the valve's flow area hardly grows (Heywood ch. 6).

Run from this folder: ./make_valve_lifts.py
"""

import math

STEP = 5.0


def scan(first, last, lift_max):
    n = int(round((last - first) / STEP)) + 1
    return [lift_max * math.sin(math.pi * k / (n - 1)) ** 1.5 for k in range(n)]


def write(name, what, first, last, lift_max, timing):
    lifts = scan(first, last, lift_max)
    notes = [
        f"{what} valve lift scan, 130 x 160 mm four-stroke diesel: points, first and last crank angle, deg",
        f"lift in mm, one point per line, 5 deg apart from {first:.0f} to {last:.0f} deg",
        "crank angle convention: degrees from gas-exchange TDC, wrapped to (-360, 360];",
        "in the cylinder's 720-degree cycle (firing TDC at 360, gas-exchange TDC at 0/720)",
        "pass phi - 720 for phi > 360, so both valves open and close without a wrap",
        "and the cut lies at firing TDC, where both are shut.",
    ] + timing
    with open(name, "w") as f:
        f.write(f"{len(lifts)}  {first:.1f}  {last:.1f}   {notes[0]}\n")
        for k, lift in enumerate(lifts):
            note = notes[k + 1] if k + 1 < len(notes) else ""
            f.write(f"{lift:6.3f}" + (f"   {note}" if note else "") + "\n")


if __name__ == "__main__":
    write("ITVSCAN.dat", "intake", -12.0, 218.0, 15.0,
          ["intake opens 12 deg before gas-exchange TDC (708 in the 0..720 cycle),",
           "closes 38 deg after bottom dead centre (218); peak lift 15.0 mm at 103 deg"])
    write("EXVSCAN.dat", "exhaust", -225.0, 15.0, 14.5,
          ["exhaust opens 45 deg before bottom dead centre (495 in the 0..720 cycle),",
           "closes 15 deg after gas-exchange TDC (15); peak lift 14.5 mm at -105 deg (615)"])
