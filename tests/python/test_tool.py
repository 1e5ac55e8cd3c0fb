"""simulate() and map() run the tool and hand back its figures as the tool
writes them: keys passed through exactly, errors as exceptions, outputs
kept only on request."""

import json
import pathlib
import subprocess
import tempfile

import numpy as np
import pytest

import enginecycle
from support import BUILD_DIR, EXAMPLES

TOOL = BUILD_DIR / "enginecycle"


def scratch_dirs(prefix):
    return {p.name for p in pathlib.Path(tempfile.gettempdir()).glob(prefix + "*")}


def untimed(summary):
    return {k: v for k, v in summary.items() if "wall_time" not in k and "real_time" not in k}


def test_simulate_gives_the_tools_figures_and_trace(tmp_path):
    out = tmp_path / "run"
    run = enginecycle.simulate(out=out, speed_rpm=1800.0, fuel_mass_mg=0.1 + 79.8)
    assert run.status == 0 and run.settled and run.valid and run.reasons == [] and run.out == out

    # The same run straight from the tool, its summary read by json.
    direct = tmp_path / "direct.json"
    subprocess.run([str(TOOL), "simulate", "--set", "speed_rpm=1800", "--set", f"fuel_mass_mg={0.1 + 79.8!r}",
                    "--summary", str(direct)], check=True, capture_output=True)
    expected = json.loads(direct.read_text())
    assert expected["fuel_mass_mg"] == 0.1 + 79.8 != 79.9
    assert untimed(run.summary) == untimed(expected)

    table = np.loadtxt(out / "trace.csv", delimiter=",", skiprows=1)
    header = (out / "trace.csv").read_text().splitlines()[0].split(",")
    assert list(run.trace) == header and len(run.trace["angle_deg"]) == len(table) >= 360
    assert np.array_equal(np.stack(list(run.trace.values()), axis=-1), table)
    assert len(run.cycles["imep_bar"]) == run.summary["cycles"]
    # cycles.csv and the summary write the last cycle's figures in the same units
    assert run.cycles["imep_bar"][-1] == run.summary["imep_bar"]
    assert run.cycles["p_max_bar"][-1] == run.summary["peak_pressure_bar"]
    assert run.trace["p_cyl4_bar"].max() == pytest.approx(run.trace["p_cyl1_bar"].max(), rel=1e-3)
    assert run.cycles["reasons"].dtype.kind == "U"


def test_unsettled_run_is_a_result_and_outputs_are_not_kept_by_default():
    before = scratch_dirs("enginecycle-simulate-")
    run = enginecycle.simulate(max_cycles=3)
    assert run.status == 4 and not run.settled and run.out is None
    assert len(run.cycles["cycle"]) == 3
    # Its repr is one short line of figures, not the arrays.
    shown = repr(run)
    assert "\n" not in shown and "array" not in shown and len(shown) < 200, shown
    assert shown.startswith("Simulation(status=4, not settled after 3 cycles") and "IMEP" in shown, shown
    assert scratch_dirs("enginecycle-simulate-") == before


@pytest.mark.parametrize("call, error, words", [
    (lambda: enginecycle.simulate(no_such_key=1), ValueError, ["no_such_key"]),
    (lambda: enginecycle.simulate(bore="wide"), ValueError, ["bore", "wide"]),
    (lambda: enginecycle.simulate(bore=True), TypeError, ["bore"]),
    (lambda: enginecycle.map(speeds="fast"), ValueError, ["--speeds", "fast"]),
    (lambda: enginecycle.map(scheduler="pbs"), ValueError, ["--scheduler", "pbs"]),
    (lambda: enginecycle.map(points=[{"speed_rpm": 1800, "boost": 2}]), ValueError, ["points.csv:1", "boost"]),
    (lambda: enginecycle.simulate(engine=pathlib.Path(__file__).parent), ValueError, ["is a directory"]),
    (lambda: enginecycle.map(engine=pathlib.Path(__file__).parent), ValueError, ["is a directory"]),
])
def test_refused_descriptions_raise_with_the_tools_message(call, error, words):
    with pytest.raises(error) as raised:
        call()
    for word in words:
        assert word in str(raised.value)


@pytest.mark.parametrize("present, in_place, named, said", [
    (("komdat.dat", "etadat.dat", "EXVSCAN.dat"), None, "ITVSCAN.dat", "is missing from"),
    (("komdat.dat", "etadat.dat", "EXVSCAN.dat"), "ITVSCAN.dat", "ITVSCAN.dat", "cannot be read: it is a directory"),
    ((), None, "komdat.dat", "is missing from"),
], ids=["a missing file", "an unreadable file", "an empty directory"])
def test_a_data_file_the_run_cannot_read_raises_file_not_found_naming_file_and_directory(
        tmp_path, present, in_place, named, said):
    for name in present:
        (tmp_path / name).write_bytes((EXAMPLES / name).read_bytes())
    if in_place:
        (tmp_path / in_place).mkdir()
    with pytest.raises(FileNotFoundError) as raised:
        enginecycle.simulate(data_dir=tmp_path)
    assert raised.value.filename == str(tmp_path / named)
    message = str(raised.value)
    for part in (named, str(tmp_path), said, "the data directory given by --dir", "simulate needs it"):
        assert part in message


def test_map_rows_are_the_single_runs(tmp_path):
    points = enginecycle.map(speeds=[1400, 1800], fuel="60:80:20", jobs=4).points
    assert np.array_equal(points["speed_rpm"], [1400, 1400, 1800, 1800])
    assert np.array_equal(points["fuel_mass_mg"], [60, 80, 60, 80])
    assert points["valid"].dtype == bool and np.isnan(points["target_bmep_bar"]).all()
    single = enginecycle.simulate(speed_rpm=1400, fuel_mass_mg=80).summary
    assert points["bmep_bar"][1] == single["bmep_bar"] and points["valid"][1] == single["valid"]


def test_map_varies_keys_and_runs_point_lists():
    varied = enginecycle.map(speeds=[1800], fuel=[80], vary={"injection_start": [344, 348.5]}, jobs=2).points
    assert np.array_equal(varied["injection_start"], [344, 348.5])
    single = enginecycle.simulate(speed_rpm=1800, fuel_mass_mg=80, injection_start=348.5).summary
    assert varied["bmep_bar"][1] == single["bmep_bar"]

    # The same runs as a point list, as rows and as columns.
    rows = [{"speed_rpm": 1800, "fuel_mass_mg": 80, "injection_start": start} for start in (344, 348.5)]
    for points in (rows, {"speed_rpm": [1800, 1800], "fuel_mass_mg": [80, 80], "injection_start": [344, 348.5]}):
        listed = enginecycle.map(points=points, jobs=2).points
        assert np.array_equal(listed["bmep_bar"], varied["bmep_bar"])
        assert np.array_equal(listed["injection_start"], [344, 348.5])


def test_transient_gives_the_firings_as_arrays_and_refuses_bad_profiles(tmp_path):
    profile = {"time_s": [0, 0.1, 0.1, 0.6], "speed_rpm": [1400] * 4, "fuel_mass_mg": [30, 30, 60, 60]}
    out = tmp_path / "run"
    run = enginecycle.transient(profile, out=out, lambda_min_smoke=1.35)
    header = (out / "transient.csv").read_text().splitlines()[0].split(",")
    assert list(run.table) == header and run.out == out
    table = np.loadtxt(out / "transient.csv", delimiter=",", skiprows=1, usecols=range(6))
    assert np.array_equal(run.table["fuel_demanded_mg"], table[:, 4])
    # the demand steps from 30 to 60 mg at 0.1 s, firing by firing
    demanded = run.table["fuel_demanded_mg"]
    assert np.array_equal(demanded, np.where(run.table["time_s"] < 0.1, 30.0, 60.0))
    assert run.summary["simulated_s"] >= 0.5 and run.summary["lambda_min_smoke"] == 1.35
    assert np.all(run.table["lambda"] >= 1.35)

    with pytest.raises(ValueError, match=r"profile\.csv:3: time_s = 0.05 falls back"):
        enginecycle.transient({"time_s": [0.1, 0.05], "speed_rpm": [1400, 1400], "fuel_mass_mg": [30, 30]})


def test_an_engine_data_set_by_name_runs_its_cylinders_on_a_library_of_ones_own(tmp_path):
    # The truck engine's six cylinders need two instances of the library,
    # copies of the file given as library=, as the tool itself loads them.
    library = tmp_path / "mine" / (BUILD_DIR / "libenginecycle.so").resolve().name
    library.parent.mkdir()
    library.write_bytes((BUILD_DIR / "libenginecycle.so").resolve().read_bytes())
    run = enginecycle.simulate("truck-i6", library=library, max_cycles=3)
    assert run.status == 4  # three cycles: run, not settled
    imeps = [run.summary[f"imep_cyl{j}_bar"] for j in range(1, 7)]
    assert "imep_cyl7_bar" not in run.summary
    assert all(abs(v - run.summary["imep_bar"]) < 0.05 * run.summary["imep_bar"] for v in imeps)
    assert sorted(p.name for p in library.parent.iterdir()) == [library.name]
    with pytest.raises(ValueError, match="no engine file or data set named no-such-engine"):
        enginecycle.simulate("no-such-engine")
