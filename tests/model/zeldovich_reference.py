#!/usr/bin/python3
"""Reference NO histories for zeldovich_test.cpp, computed apart from the
model's code: the extended Zeldovich mechanism with its six reactions and N
carried as a species of its own (no quasi-steady assumption), integrated by
SciPy's Radau method at tight tolerances over fixed temperature-pressure
histories with fixed mole fractions of O, H, OH, N2 and O2. Prints the rows
of the test's table.

Rate constants, cm3/(mol s) (Heywood, Internal Combustion Engine
Fundamentals, Table 11.1):
  N2 + O  <-> NO + N   7.6e13 exp(-38000/T),  1.6e13
  N  + O2 <-> NO + O   6.4e9 T exp(-3150/T),  1.5e9 T exp(-19500/T)
  N  + OH <-> NO + H   4.1e13,                2.0e14 exp(-23650/T)
"""
import numpy as np
from scipy.integrate import solve_ivp

R_U = 8.314462618
Y = dict(O=2e-4, H=3e-5, OH=2.5e-3, N2=0.72, O2=6e-3)

CASES = {
    # name: (times s, temperatures K, pressures Pa, start NO mole fraction)
    "cooling": ([0, 1e-3, 3e-3, 4e-3], [2750, 2550, 2050, 1750], [120e5, 100e5, 50e5, 30e5], 0.0),
    "decomposing": ([0, 2e-3], [2400, 2400], [80e5, 80e5], 6e-3),
}
SAMPLES = {"cooling": [5e-4, 1e-3, 2e-3, 4e-3], "decomposing": [2e-4, 1e-3, 2e-3]}


def history(case, t):
    times, temps, pressures, _ = CASES[case]
    return np.interp(t, times, temps), np.interp(t, times, pressures)


def rhs(t, z, case):
    # z: mole fractions of NO and N; concentrations in mol/cm3
    T, p = history(case, t)
    c = p / (R_U * T) * 1e-6
    O, H, OH, N2, O2 = (Y[s] * c for s in ("O", "H", "OH", "N2", "O2"))
    NO, N = z[0] * c, z[1] * c
    k1f, k1r = 7.6e13 * np.exp(-38000 / T), 1.6e13
    k2f, k2r = 6.4e9 * T * np.exp(-3150 / T), 1.5e9 * T * np.exp(-19500 / T)
    k3f, k3r = 4.1e13, 2.0e14 * np.exp(-23650 / T)
    r1 = k1f * N2 * O - k1r * NO * N
    r2 = k2f * N * O2 - k2r * NO * O
    r3 = k3f * N * OH - k3r * NO * H
    return [(r1 + r2 + r3) / c, (r1 - r2 - r3) / c]


for case, samples in SAMPLES.items():
    y0 = CASES[case][3]
    sol = solve_ivp(rhs, (0, samples[-1]), [y0, 0.0], method="Radau", args=(case,), t_eval=samples,
                    rtol=1e-10, atol=1e-16)
    for t, y in zip(sol.t, sol.y[0]):
        print(f'    {{"{case}", {t:.1e}, {y:.6e}}},')
