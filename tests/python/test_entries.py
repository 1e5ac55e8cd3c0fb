"""Every entry called over a table of inputs through the package gives, bit
for bit, what one ctypes call per row gives on a fresh library; arrays of
any shape, stride and dtype are walked in C order."""

import itertools

import numpy as np
import pytest

import enginecycle
from support import EXAMPLES, CtypesLibrary, same_bits


def grid(**axes):
    """Columns of the product of the value lists, the last name varying fastest."""
    rows = list(itertools.product(*axes.values()))
    return {name: np.array([row[k] for row in rows], dtype=float) for k, name in enumerate(axes)}


def tracker_peaks(signal_name, centre, base, height):
    """A rising step, crank angles over ten cycles and a signal peaking near
    TDC, higher from cycle to cycle."""
    step = np.arange(1800, dtype=float)
    angle = (step * 4.0) % 720.0
    cycle = step * 4.0 // 720.0
    signal = base + height * (1 + 0.05 * cycle) * np.exp(-((angle - centre) / 15.0) ** 2)
    return {"step": step, "angle": angle, signal_name: signal}


burnt_gas = dict(n_N2=[0.72], n_O2=[0.1], n_H2O=[0.08], n_CO2=[0.08, 0.1], n_Ar=[0.009])
oxidiser_air = dict(ox_O2=[0.21], ox_N2=[0.78], ox_Ar=[0.01])
crank_growth = {"angle": np.linspace(0.0, 200.0, 801), "cumulative": np.linspace(0.0, 200.0, 801) ** 1.5}

# Input columns per entry; elements left out are 0. Modes 1 read the
# example data files, and the stateful entries see host-like sequences.
TABLES = {
    "Initialize": {},
    "Terminate": {},
    "th_PT": grid(p=[1e5, 2e6, 1.5e7], T=[250, 800, 2500], x=[0, 0.5, 1], mode=[0, 1, 1.7, 2]),
    "th_mEV": grid(m=[1e-3], mf=[0, 3e-5], U=[300, 600, 900, 2000], V=[1e-4, 5e-4], mode=[1, 0], fs=[0.0683]),
    "th_MEP": grid(**burnt_gas, m=[1e-3], U=[300, 800, 1500], V=[1e-4], T0=[900, 2000]),
    "th_MEV2": grid(**burnt_gas, m=[1e-3], U=[300, 800, 1500], V=[1e-4], T0=[900, 2000]),
    "Thdyp": grid(p=[1e5, 5e6], T=[300, 1000, 2500], x_N2=[0.75], x_O2=[0.1, 0.2], x_H2O=[0.07],
                  x_CO2=[0.07], x_Ar=[0.01]),
    "kvo_eq": grid(p=[1e5, 5e6], T=[500, 1500, 2500, 3500], phi=[0.8, 1.0, 1.2], m=[23], n=[12]),
    "kvo_rohr": grid(cylinder=[1, 2], theta_inj=[352], theta=np.arange(340, 480, 5), p=[5e6], T=[900],
                     omega=[188.5], Q=[3500], factor=[1, 0.5], shape=[2, 3], c=[1], d=[1]),
    "kvo_rohr2": grid(cycle_factor=[4], theta_inj=[352], theta=np.arange(340, 470, 20), p=[5e6], T=[900],
                      omega=[188.5], Q=[3500], factor=[1], set=[1, 3], phase_in=[0, 2], theta_soc_in=[355],
                      tw_w1_in=[0.2], tw_w2_in=[0.5], tw_span1_in=[10], tw_span2_in=[40], tw_span3_in=[60],
                      tw_m1_in=[2], tw_m2_in=[1], tw_m3_in=[1.5]),
    "kvo_N_CG": grid(p=[5e6], T=[1000, 2000, 2800], phi=[0.7, 1.0], T1=[1500], T2=[2500], c=[12], h=[23],
                     **oxidiser_air),
    "kvo_comres": grid(p1=[1e5], p2=[1.4e5, 2e5, 2.6e5], T1=[300], omega=[6000, 9000], mode=[0, 1],
                       F=[0.06821]),
    "kvo_turbin": grid(pa=[2e5, 3e5], pb=[1e5, 2.5e5], xa=[0.5], xb=[0.5], Ta=[900], Tb=[800], omega=[10000],
                       A=[1e-3], r=[0.03], mode=[0, 1]),
    "kvo_valai": grid(phi=np.arange(-60, 760, 20)),
    "kvo_valae": grid(phi=np.arange(-360, 400, 5)),
    "kvo_valve": grid(pa=[1e5, 2e5], pb=[1.5e5, 5e5], xa=[0, 1], xb=[0.5], Ta=[300, 900], Tb=[800],
                      A=[0, 1e-4], mode=[0, 1], F=[0.06821]),
    "kvo_NOPC": crank_growth,
    "kvo_mip": crank_growth,
    "kvo_tfimax": tracker_peaks("T", 375.0, 600.0, 1800.0),
    "kvo_pfimax": tracker_peaks("p", 368.0, 2e5, 1.2e7),
    "kvo_ffmax": {"angle": np.arange(0.0, 1440.0, 0.5) % 720.0, "signal": np.arange(2880.0)},
}

ENTRIES = {e.name: e for e in enginecycle.ENTRIES}


def test_tables_cover_every_entry_with_known_names():
    assert set(TABLES) == set(ENTRIES)
    for name, columns in TABLES.items():
        inputs = [e.name for e in ENTRIES[name].inputs]
        assert set(columns) <= set(inputs), name
        assert len({len(c) for c in columns.values()}) <= 1, name


def table_of(name):
    """The table as whole input vectors, one per row, in catalogue order."""
    info = ENTRIES[name]
    columns = TABLES[name]
    rows = len(next(iter(columns.values()))) if columns else 3
    table = np.zeros((rows, len(info.inputs)))
    for k, e in enumerate(info.inputs):
        if e.name in columns:
            table[:, k] = columns[e.name]
    return table


@pytest.mark.parametrize("name", sorted(TABLES))
def test_vectorised_call_equals_one_ctypes_call_per_row(name, fresh_copy, monkeypatch):
    info = ENTRIES[name]
    table = table_of(name)
    n_out = len(info.outputs)

    monkeypatch.chdir(EXAMPLES)
    expected = CtypesLibrary(fresh_copy()).rows(name, table, n_out)
    monkeypatch.chdir(fresh_copy().parent)  # the package must find the data files by itself

    by_vectors = getattr(enginecycle.load(fresh_copy(), data_dir=EXAMPLES), name).from_vectors(table)
    assert same_bits(by_vectors.vector, expected)
    if info.inputs:
        columns = {e.name: table[:, k] for k, e in enumerate(info.inputs)}
        by_name = getattr(enginecycle.load(fresh_copy(), data_dir=EXAMPLES), name)(**columns)
        assert same_bits(by_name.vector, expected)
    for k, e in enumerate(info.outputs):
        assert same_bits(getattr(by_vectors, e.name), expected[:, k]), e.name
    assert by_vectors._fields == tuple(e.name for e in info.outputs)


def test_arrays_of_any_layout_run_in_c_order_of_the_broadcast_shape(fresh_copy, monkeypatch):
    p = np.array([1e5, 2e6]).reshape(2, 1, 1)
    x = np.array([0, 0.5, 1], dtype=np.float32).reshape(3, 1)   # another dtype
    T = np.linspace(300.0, 2500.0, 8)[::-2]                     # (4,), negative stride
    mode = np.array([[0, 1, 0, 1]], dtype=np.int32)             # (1, 4), integers
    lib = enginecycle.load(fresh_copy(), data_dir=EXAMPLES)
    result = lib.th_PT(p=p, T=T, x=x, mode=mode)
    assert result.shape == (2, 3, 4) and result.rho.shape == (2, 3, 4) and result.vector.shape == (2, 3, 4, 14)

    monkeypatch.chdir(EXAMPLES)
    reference = CtypesLibrary(fresh_copy())
    expected = np.array([[[reference.call("th_PT", (p[i, 0, 0], T[k], x[j, 0], mode[0, k]), 14)
                           for k in range(4)] for j in range(3)] for i in range(2)])
    assert same_bits(result.vector, expected)

    # The same vectors as one Fortran-ordered table, and as a transposed view.
    table = np.asfortranarray(np.stack(np.broadcast_arrays(p, T, x.astype(float), mode), axis=-1))
    assert same_bits(lib.th_PT.from_vectors(table).vector, expected)
    assert same_bits(lib.th_PT.from_vectors(table.transpose(2, 0, 1, 3)).vector,
                     expected.transpose(2, 0, 1, 3))


def test_scalars_give_scalars_and_empty_arrays_make_no_call(tmp_path):
    lib = enginecycle.load(data_dir=tmp_path)  # no data files here
    gas = lib.th_PT(p=2e6, T=800, x=1, mode=0)
    assert isinstance(gas.cp, float) and gas.vector.shape == (14,) and gas.shape == ()
    assert dict(zip(gas._fields, gas)) == gas._asdict() and gas["kappa"] == gas.kappa
    p, T, x = lib.th_mEV(m=1e-3, mf=3e-5, U=600, V=1e-4, mode=0, fs=0.0683)
    assert p > 1e5 and 300 < T < 3000 and 0 <= x <= 1
    # No element, so no call: mode 1 needs no fuelairc.dat here.
    empty = lib.th_PT(p=np.empty((0, 3)), T=800, x=1, mode=1)
    assert empty.vector.shape == (0, 3, 14) and empty.cp.shape == (0, 3)
    assert lib.files_read == {}
