#!/usr/bin/python3
"""Writes komdat.dat and etadat.dat of the default engine's compressor: a
measured-style map (speed lines from surge to choke at test-stand points)
of a turbocharger compressor sized for a 5.1 l heavy-duty diesel.

Each speed line runs from its surge end (Q_s, PR_s) to its choke end
(Q_c, PR_c). Along a line, with x = (Q - Q_s) / (Q_c - Q_s) from surge (0)
to choke (1), the isentropic head psi = PR^(2/7) - 1 falls as
    psi = psi_s (1 - b x - (0.45 - b) x^3)
(a falling head at surge, steepening towards choke, the head at choke 0.55
of the surge head); the slope at surge b falls from 0.35 on the slowest
line to 0.12 on the fastest, whose lines are flatter near surge. The surge head grows with the
square of the speed, psi_s = psi_ref (n / n_ref)^2; the surge flow follows
the surge line through the points SURGE_LINE; the line's width Q_c / Q_s
narrows from 2.9 on the slowest line to 2.3 on the fastest. Efficiency:
a peak eta_max(n) at x = 0.35, falling by 0.06 towards surge and by 0.16
towards choke, parabolic on either side.

Run from this folder: ./make_compressor_maps.py
"""

import math

KAPPA = 1.4
SPEEDS_KRPM = [40, 55, 70, 80, 90, 100, 108, 112]
N_REF_KRPM, PR_REF = 100.0, 2.71          # surge end of the 100 000 rpm line
SURGE_LINE = [(1.0, 0.0), (1.2, 0.019), (1.4, 0.029), (1.9, 0.055), (2.4, 0.080), (2.8, 0.110),
              (3.2, 0.132), (3.6, 0.150)]  # (pressure ratio, corrected flow m3/s)
X_POINTS = [0.0, 0.1, 0.2, 0.32, 0.45, 0.58, 0.7, 0.8, 0.9, 1.0]
ETA_PEAK_AT = 0.35


def head(pr):
    return pr ** ((KAPPA - 1) / KAPPA) - 1


def ratio(psi):
    return (1 + psi) ** (KAPPA / (KAPPA - 1))


def surge_flow(pr):
    for (x0, q0), (x1, q1) in zip(SURGE_LINE, SURGE_LINE[1:]):
        if pr <= x1:
            return q0 + (pr - x0) * (q1 - q0) / (x1 - x0)
    raise ValueError(pr)


def eta_max(n_krpm):
    # 0.70 on the slowest line, 0.78 from 80 to 100 krpm, 0.75 on the fastest
    if n_krpm <= 80:
        return 0.70 + 0.08 * (n_krpm - 40) / 40
    if n_krpm <= 100:
        return 0.78
    return 0.78 - 0.03 * (n_krpm - 100) / 12


def efficiency(n_krpm, x):
    top = eta_max(n_krpm)
    if x < ETA_PEAK_AT:
        return top - 0.06 * ((ETA_PEAK_AT - x) / ETA_PEAK_AT) ** 2
    return top - 0.16 * ((x - ETA_PEAK_AT) / (1 - ETA_PEAK_AT)) ** 2


def lines(flow_scale=1.0, speed_scale=1.0):
    """The speed lines; flow_scale and speed_scale grow the wheel by
    similarity (another engine's compressor from the same shapes)."""
    psi_ref = head(PR_REF)
    out = []
    for n in SPEEDS_KRPM:
        psi_s = psi_ref * (n / N_REF_KRPM) ** 2
        pr_s = ratio(psi_s)
        q_s = surge_flow(pr_s)
        width = 2.9 - 0.6 * (n - SPEEDS_KRPM[0]) / (SPEEDS_KRPM[-1] - SPEEDS_KRPM[0])
        q_c = width * q_s
        frac = (n - SPEEDS_KRPM[0]) / (SPEEDS_KRPM[-1] - SPEEDS_KRPM[0])
        b = 0.35 - 0.23 * frac
        pts = []
        for x in reversed(X_POINTS):  # choke first, as a test stand records them
            q = q_s + x * (q_c - q_s)
            pts.append((ratio(psi_s * (1 - b * x - (0.45 - b) * x ** 3)), q * flow_scale, efficiency(n, x)))
        out.append((n * speed_scale, pts))
    return out


def write(name, title, column, flow_scale=1.0, speed_scale=1.0):
    with open(name, "w") as f:
        ls = lines(flow_scale, speed_scale)
        f.write(f"{len(ls)}   speed lines of {title} over pressure ratio\n")
        for n, pts in ls:
            f.write(f"{n * 1000 / 60:.2f} {len(pts)}   corrected speed, rev/s at 298 K ({n * 1000:.0f} rpm), "
                    "and its number of points\n")
            for pr, q, eta in pts:
                f.write(f"{pr:.5f}  {q if column == 1 else eta:.4f}\n")


if __name__ == "__main__":
    write("komdat.dat", "corrected volume flow, m3/s at 298.15 K,", 1)
    write("etadat.dat", "isentropic efficiency", 2)
