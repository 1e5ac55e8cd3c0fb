#!/usr/bin/python3
"""Gas properties and heat release with the enginecycle package.

Plots cp and kappa of air and of burnt gas over temperature (th_PT, both
property modes), and the heat-release rate of kvo_rohr over one cycle of
the default engine's compression. Run cell by cell in an editor that knows
`# %%` cells, or as a whole:

    PYTHONPATH=build/python /usr/bin/python3 examples/python/gas_and_heat_release.py --out /tmp

Needs matplotlib (Debian: python3-matplotlib). The figures are written as
PNG files to --out (default: the working directory).
"""

# %% Set-up: the library, with the data files of examples/ for mode 1.
import argparse
import pathlib

import matplotlib
import numpy as np

import enginecycle

parser = argparse.ArgumentParser(description="gas properties and heat release plots")
parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path.cwd())
args = parser.parse_args()
if not matplotlib.get_backend().lower().startswith(("qt", "tk", "gtk", "wx", "macosx")):
    matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

examples = pathlib.Path(__file__).resolve().parent.parent
lib = enginecycle.load(data_dir=examples)

# %% cp and kappa of air (x = 0) and burnt gas (x = 1) at 50 bar, 300 to 3000 K.
# One call per curve: T is an array, the other inputs broadcast against it;
# mode is a column, so each call gives both modes at once.
T = np.linspace(300.0, 3000.0, 271)
mode = np.array([[0], [1]])
air = lib.th_PT(p=50e5, T=T, x=0.0, mode=mode)
burnt = lib.th_PT(p=50e5, T=T, x=1.0, mode=mode)

fig, (ax_cp, ax_kappa) = plt.subplots(1, 2, figsize=(11, 4.2), constrained_layout=True)
for gas, label, colour in ((air, "air", "tab:blue"), (burnt, "burnt gas", "tab:red")):
    for row, (name, style) in enumerate((("correlation", "-"), ("species tables", "--"))):
        ax_cp.plot(T, gas.cp[row] / 1e3, style, color=colour, label=f"{label}, {name}")
        ax_kappa.plot(T, gas.kappa[row], style, color=colour, label=f"{label}, {name}")
ax_cp.set(xlabel="T [K]", ylabel="cp [kJ/(kg K)]", title="cp at 50 bar")
ax_kappa.set(xlabel="T [K]", ylabel="kappa [-]", title="kappa at 50 bar")
ax_cp.legend()
fig.savefig(args.out / "gas_properties.png", dpi=120)

# %% Heat release of cylinder 1 over one cycle, 1800 rpm, 80 mg of C12H23
# injected at 352 deg, with p and T of a polytropic compression and expansion
# in the default engine (bore 110 mm, stroke 135 mm, rod 225 mm, ratio 17).
theta = np.arange(0.0, 720.0, 0.25)
crank = np.radians(theta - 360.0)
radius, rod, ratio = 0.0675, 0.225, 17.0
clearance = np.pi / 4 * 0.110 ** 2 * 0.135 / (ratio - 1)
piston = radius * (1 - np.cos(crank)) + rod - np.sqrt(rod ** 2 - (radius * np.sin(crank)) ** 2)
V = clearance + np.pi / 4 * 0.110 ** 2 * piston
V1 = V.max()
p = 2.4e5 * (V1 / V) ** 1.35
T_gas = 330.0 * (V1 / V) ** 0.35
omega = 1800.0 * 2 * np.pi / 60
Q = 80e-6 * 43.376e6  # fuel mass times lower heating value, J

# The calls run in array order, which is the order of the crank angles: the
# per-cylinder record advances through waiting, delay, burning, finished.
hr = lib.kvo_rohr(cylinder=1, theta_inj=352.0, theta=theta, p=p, T=T_gas, omega=omega, Q=Q, factor=1.0,
                  shape=3, c=1.0, d=1.0)
per_degree = hr.rate / np.degrees(omega)  # J/s to J/deg
released = np.cumsum(per_degree) * 0.25

fig, ax = plt.subplots(figsize=(8, 4.2), constrained_layout=True)
ax.plot(theta, per_degree, color="tab:red")
ax.set(xlim=(330, 480), xlabel="crank angle [deg]", ylabel="heat-release rate [J/deg]",
       title=f"kvo_rohr, triple Wiebe: start of combustion {hr.theta_soc.max():.1f} deg, "
             f"{released[-1]:.0f} J of {Q:.0f} J")
fig.savefig(args.out / "heat_release.png", dpi=120)
print(f"wrote {args.out / 'gas_properties.png'} and {args.out / 'heat_release.png'}")
