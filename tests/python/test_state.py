"""Kept state advances in array order: a heat-release sweep over crank angle
as one array is the same calls one by one."""

import numpy as np
import pytest

import enginecycle
from support import same_bits

# Cylinder 1 over two cycles in half-degree steps: waiting, ignition delay,
# burning, finished, re-armed for the second cycle.
THETA = np.arange(0.0, 1440.0, 0.5)
ROHR = dict(cylinder=1, theta_inj=352.0, p=5e6, T=900.0, omega=188.5, Q=3500.0, factor=1.0, shape=3,
            c=1.0, d=1.0)


def one_by_one(lib):
    return np.array([lib.kvo_rohr(theta=t, **ROHR).vector for t in THETA])


def in_halves(lib):
    half = len(THETA) // 2
    return np.concatenate([lib.kvo_rohr(theta=THETA[:half], **ROHR).vector,
                           lib.kvo_rohr(theta=THETA[half:], **ROHR).vector])


def two_libraries_on_one_file(lib):
    # One library behind both: its records carry over from one to the other.
    half = len(THETA) // 2
    other = enginecycle.load(lib.path)
    return np.concatenate([lib.kvo_rohr(theta=THETA[:half], **ROHR).vector,
                           other.kvo_rohr(theta=THETA[half:], **ROHR).vector])


def as_column(lib):
    return lib.kvo_rohr(theta=THETA[:, None], **{**ROHR, "shape": np.array([3])}).vector[:, 0]


@pytest.mark.parametrize("sweep", [one_by_one, in_halves, two_libraries_on_one_file, as_column])
def test_rohr_sweep_as_one_array_equals_the_calls_one_by_one(sweep, fresh_copy):
    whole = enginecycle.load(fresh_copy()).kvo_rohr(theta=THETA, **ROHR)
    assert set(np.unique(whole.phase)) == {0.0, 1.0, 2.0, 5.0}
    assert np.count_nonzero(whole.rate > 0) > 100
    assert same_bits(sweep(enginecycle.load(fresh_copy())), whole.vector)
