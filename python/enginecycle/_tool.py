"""Running the enginecycle tool in a subprocess: the engine simulation and
the operating map, their results as NumPy arrays."""

import csv
import dataclasses
import errno
import json
import math
import numbers
import os
import pathlib
import re
import subprocess
import tempfile

import numpy as np

from . import _paths
from ._library import _package_relative

TOOL_VARIABLE = "ENGINECYCLE_TOOL"


def default_tool():
    """The enginecycle program simulate() runs when given none:
    $ENGINECYCLE_TOOL if set, else the one installed under the package's
    prefix, else the one in the build tree the package was built from."""
    chosen = os.environ.get(TOOL_VARIABLE)
    if chosen:
        return chosen
    candidates = _package_relative(_paths.TOOLS)
    for candidate in candidates:
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    raise FileNotFoundError(errno.ENOENT, "no enginecycle tool found (set " + TOOL_VARIABLE
                            + " or pass tool=); looked for " + ", ".join(candidates), candidates[0])


@dataclasses.dataclass
class Simulation:
    """The outcome of one engine simulation.

    status: the tool's exit status, 0 settled and valid, 3 settled but
    invalid, 4 not settled. summary: the settled figures (unit in each
    key's name; null figures as NaN). trace: the last cycle, one array per
    column of trace.csv (every cylinder's in columns of its own, as
    trace["p_cyl2_bar"]); cycles: every cycle, one array per column of
    cycles.csv (text columns as string arrays), each named with its unit. out: the output directory
    when kept, else None. log: what the tool printed.
    """
    status: int
    summary: dict
    trace: dict
    cycles: dict
    out: pathlib.Path | None
    log: str

    @property
    def settled(self):
        return bool(self.summary["settled"])

    @property
    def valid(self):
        return bool(self.summary["valid"])

    @property
    def reasons(self):
        return list(self.summary["reasons"])

    def __repr__(self):
        # The outcome and the headline figures; the arrays stay in .trace and .cycles.
        s = self.summary
        state = f"{'settled' if self.settled else 'not settled'} after {s['cycles']:.0f} cycles, " + (
            "valid" if self.valid else f"invalid ({len(self.reasons)} reasons)")
        figures = (f"IMEP {s['imep_bar']:.2f} bar, BMEP {s['bmep_bar']:.2f} bar, "
                   f"brake power {s['brake_power_kW']:.1f} kW, lambda {s['lambda']:.2f}")
        return f"Simulation(status={self.status}, {state}: {figures}, out={self.out!r})"


def _setting(key, value):
    if isinstance(value, bool) or not isinstance(value, (numbers.Real, str, os.PathLike)):
        raise TypeError(f"{key} must be a number or a string, not {type(value).__name__}")
    if isinstance(value, numbers.Integral):
        text = str(int(value))
    elif isinstance(value, numbers.Real):
        text = repr(float(value))  # the shortest form that reads back as the same double
    else:
        text = os.fspath(value)
    if "\n" in text:
        raise ValueError(f"{key} must be one line")
    return f"{key}={text}"


def _column(values):
    filled = [v for v in values if v != ""]
    if filled and all(v in ("true", "false") for v in filled):
        return np.array([v == "true" for v in values])
    try:
        return np.array([float(v) if v != "" else math.nan for v in values])
    except ValueError:
        return np.array(values, dtype=str)


def read_csv(path):
    """A CSV file with a header line as a dict of column arrays: numbers as
    float64 (empty fields as NaN), true/false as bool, other columns as
    strings."""
    with open(path, newline="") as file:
        rows = list(csv.reader(file))
    header, body = rows[0], rows[1:]
    return {name: _column([row[k] for row in body]) for k, name in enumerate(header)}


def _figures(path):
    with open(path) as file:
        summary = json.load(file)
    return {k: math.nan if v is None else v for k, v in summary.items()}


def _library_error(message):
    """A data-file error (status 2) as an exception: the tool's, found before the run and naming the file and
    the directory, or the library's own fatal message."""
    found = re.match(r"enginecycle \w+: (\S+) \(.*?\) (?:is missing from|in) (.+?) \((?:the data directory|the first "
                     r"place)", message)
    if found:
        return FileNotFoundError(errno.ENOENT, message, os.path.join(found.group(2), found.group(1)))
    found = re.match(r"enginecycle \w+: (\S+) \(.*?\) is in none of the places searched", message)
    if found:
        return FileNotFoundError(errno.ENOENT, message, found.group(1))
    found = re.match(r"file not found, unit \d+, file (.+)$", message)
    if found:
        return FileNotFoundError(errno.ENOENT, message, found.group(1))
    return RuntimeError(message)


def _run_tool(command, what, timeout):
    run = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    message = run.stderr.strip()
    if run.returncode == 1:
        raise ValueError(f"{what}: {message}")
    if run.returncode == 2:
        raise _library_error(message.splitlines()[-1] if message else f"{what}: library error")
    return run


def _command(name, tool, engine, keys, data_dir, library):
    """The tool's command line for one run: the engine file, every key as a
    --set, the data directory and the library."""
    command = [os.fspath(tool) if tool is not None else default_tool(), name]
    if engine is not None:
        command.append(os.fspath(engine))
    for key, value in keys.items():
        command += ["--set", _setting(key, value)]
    if data_dir is not None:
        command += ["--dir", os.fspath(data_dir)]
    if library is not None:
        command += ["--library", os.fspath(library)]
    return command


def simulate(engine=None, *, out=None, data_dir=None, library=None, tool=None, timeout=None, **keys):
    """Run the engine simulation (enginecycle simulate) in a subprocess and
    return a Simulation with the settled figures, the last cycle's trace
    and every cycle's figures as NumPy arrays.

    engine: an engine description file (key = value lines), or an engine
    data set by its folder or its name ("truck-i6"; enginecycle engines
    lists them); by default the built-in engine. An engine of more than
    four cylinders runs on further copies of the library file the tool
    loads, as the tool does. keys: overrides of any description key, as with
    --set (simulate(speed_rpm=1400, fuel_mass_mg=60)). out: a directory to
    write and keep all outputs in (plots included); by default they go to a
    temporary directory that is removed. data_dir: the data files'
    directory (--dir). library: the library file the tool loads
    (--library). tool: the enginecycle program, by default default_tool().

    A description the tool refuses (an unknown key, a bad value) raises
    ValueError with the tool's message; a library fatal error raises
    FileNotFoundError for a missing data file and RuntimeError otherwise.
    Runs that do not settle or settle on an invalid point are results
    (status 4 or 3), not errors.
    """
    command = _command("simulate", tool, engine, keys, data_dir, library)

    with tempfile.TemporaryDirectory(prefix="enginecycle-simulate-") as scratch:
        directory = pathlib.Path(out if out is not None else scratch).resolve()
        run = _run_tool(command + ["--out", str(directory)], "simulate", timeout)
        if run.returncode not in (0, 3, 4):
            raise RuntimeError(f"simulate ended with status {run.returncode}: {run.stderr.strip()}")
        return Simulation(status=run.returncode,
                          summary=_figures(directory / "summary.json"),
                          trace=read_csv(directory / "trace.csv"),
                          cycles=read_csv(directory / "cycles.csv"),
                          out=directory if out is not None else None,
                          log=run.stdout)


@dataclasses.dataclass
class OperatingMap:
    """The outcome of an operating map.

    status: the tool's exit status, 0 every point valid, 3 some point
    invalid, unsettled or failed (each in points with its reason). points:
    one array per column of map.csv, one element per point (inputs, outcome,
    the settled figures, reasons). out: the output directory when kept,
    else None. log: what the tool printed.
    """
    status: int
    points: dict
    out: pathlib.Path | None
    log: str

    def __repr__(self):
        # The counts; the columns stay in .points.
        valid = self.points.get("valid", np.array([], dtype=bool))
        valid_count = int(np.count_nonzero(valid)) if valid.dtype == bool else 0
        return f"OperatingMap(status={self.status}, {len(valid)} points, {valid_count} valid, out={self.out!r})"


def _values(name, values):
    if isinstance(values, str):
        return values
    try:
        values = np.asarray(values, dtype=float).ravel()
    except (TypeError, ValueError):
        raise TypeError(f"map: {name} must be numbers or a START:STOP:STEP string") from None
    return ",".join(repr(float(v)) for v in values)


def _point_list(points, directory):
    """The --points file: a path as given, or rows (a sequence of dicts) or
    columns (a dict of sequences) written to a CSV file in `directory`."""
    if isinstance(points, (str, os.PathLike)):
        return os.fspath(points)
    if isinstance(points, dict):
        keys = list(points)
        columns = [np.asarray(points[k], dtype=object).ravel() for k in keys]
        if len({len(c) for c in columns}) > 1:
            raise ValueError("map: the columns of points differ in length")
        rows = [dict(zip(keys, values)) for values in zip(*columns)]
    else:
        rows = [dict(row) for row in points]
        keys = list(dict.fromkeys(k for row in rows for k in row))
    path = pathlib.Path(directory) / "points.csv"
    with open(path, "w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow(keys)
        for row in rows:
            if set(row) != set(keys):
                raise ValueError(f"map: every point needs the keys {', '.join(keys)}")
            writer.writerow([_setting(k, row[k]).split("=", 1)[1] for k in keys])
    return str(path)


def operating_map(engine=None, *, speeds=None, fuel=None, bmep=None, load=None, full_load=False, limits=None,
                  vary=None, points=None, out=None, jobs=None, timeout=None, scheduler=None,
                  scheduler_options=None, data_dir=None, library=None, tool=None, **keys):
    """Run the operating map (enginecycle map) in a subprocess, every point a
    simulation of its own, and return an OperatingMap with one array per
    column of map.csv.

    speeds, fuel, bmep, load: engine speeds (rpm), fuel masses (mg per
    cylinder and cycle), target BMEPs (bar) or loads (percent of each
    speed's full-load fuel mass), each as numbers or a START:STOP:STEP
    string; left out, the tool's defaults. full_load: also search the
    full-load curve, within limits ({"lambda_min": 1.3, ...}). vary: further
    axes, {key: values} for engine keys that take numbers (values as for
    speeds); the map runs the full product, each key a column. points: a
    point list instead of the axes, one run per row: a CSV file whose header
    names engine keys, a sequence of dicts or a dict of columns. keys:
    engine-description keys for every run, as for simulate(). out: a
    directory to write and keep map.csv, the plots and the runs in (a rerun
    into it reuses the runs already done); by default a temporary directory
    that is removed. jobs: runs at once. timeout: the time limit of one
    run, seconds. scheduler: "local" (the tool's default) or "slurm";
    scheduler_options: the scheduler's options by name, {"partition":
    "short", "time": "30:00", "sbatch_arg": ["--qos=low"], ...}, each given
    to the tool as --NAME VALUE (a list: the option once per item; True:
    the option alone). data_dir, library, tool: as for simulate().

    A command line, description or point list the tool refuses raises
    ValueError with its message.
    """
    command = [os.fspath(tool) if tool is not None else default_tool(), "map"]
    if engine is not None:
        command.append(os.fspath(engine))
    for option, values in (("--speeds", speeds), ("--fuel", fuel), ("--bmep", bmep), ("--load", load)):
        if values is not None:
            command += [option, _values(option[2:], values)]
    if full_load:
        command.append("--full-load")
    for key, values in (vary or {}).items():
        command += ["--vary", f"{key}={_values('vary ' + key, values)}"]
    for key, value in (limits or {}).items():
        command += ["--limit", _setting(key, value)]
    for key, value in keys.items():
        command += ["--set", _setting(key, value)]
    if jobs is not None:
        command += ["--jobs", str(int(jobs))]
    if timeout is not None:
        command += ["--timeout", repr(float(timeout))]
    if scheduler is not None:
        command += ["--scheduler", str(scheduler)]
    for name, value in (scheduler_options or {}).items():
        option = "--" + name.replace("_", "-")
        if value is True:
            command.append(option)
        elif isinstance(value, (list, tuple)):
            for item in value:
                command += [option, str(item)]
        elif value is not None and value is not False:
            command += [option, str(value)]
    if data_dir is not None:
        command += ["--dir", os.fspath(data_dir)]
    if library is not None:
        command += ["--library", os.fspath(library)]

    with tempfile.TemporaryDirectory(prefix="enginecycle-map-") as scratch:
        if points is not None:
            command += ["--points", _point_list(points, scratch)]
        directory = pathlib.Path(out if out is not None else scratch).resolve()
        run = _run_tool(command + ["--quiet", "--out", str(directory)], "map", None)
        if run.returncode not in (0, 3):
            raise RuntimeError(f"map ended with status {run.returncode}: {run.stderr.strip()}")
        csv_file = directory / "map.csv"
        return OperatingMap(status=run.returncode, points=read_csv(csv_file) if csv_file.exists() else {},
                            out=directory if out is not None else None, log=run.stdout)


@dataclasses.dataclass
class Transient:
    """The outcome of a transient run.

    table: one array per column of transient.csv, one element per cylinder
    firing (time_s, speed_rpm, fuel_demanded_mg, fuel_injected_mg, lambda,
    imep_bar, brake_torque_Nm, boost_bar, turbo_speed_rpm, ...). summary: the
    response figures (time_to_90_torque_s, time_to_90_boost_s, overshoots,
    lambda_min, the final state against a settled run; null as NaN). out:
    the output directory when kept, else None. log: what the tool printed.
    """
    table: dict
    summary: dict
    out: pathlib.Path | None
    log: str

    def __repr__(self):
        s = self.summary
        return (f"Transient({len(self.table.get('time_s', []))} firings over {s['simulated_s']:.2f} s: "
                f"90 % torque after {s['time_to_90_torque_s']:.3f} s, 90 % boost after "
                f"{s['time_to_90_boost_s']:.3f} s, lambda min {s['lambda_min']:.3f}, out={self.out!r})")


def _profile_file(profile, directory):
    """The --profile file: a path as given, or columns (a dict of sequences:
    time_s, speed_rpm and fuel_mass_mg or load_percent) written to CSV."""
    if isinstance(profile, (str, os.PathLike)):
        return os.fspath(profile)
    if not isinstance(profile, dict):
        raise TypeError("transient: profile must be a CSV file or a dict of columns")
    keys = list(profile)
    columns = [np.asarray(profile[k], dtype=float).ravel() for k in keys]
    if len({len(c) for c in columns}) > 1:
        raise ValueError("transient: the columns of profile differ in length")
    path = pathlib.Path(directory) / "profile.csv"
    with open(path, "w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow(keys)
        for values in zip(*columns):
            writer.writerow([repr(float(v)) for v in values])
    return str(path)


def transient(profile, engine=None, *, out=None, data_dir=None, library=None, tool=None, timeout=None, **keys):
    """Drive the engine through a profile over time (enginecycle transient)
    in a subprocess and return a Transient with one row per cylinder firing
    as NumPy arrays and the response summary.

    profile: a CSV file, or a dict of columns (time_s, speed_rpm and
    fuel_mass_mg or load_percent; a step is two rows at the same time).
    engine, keys, out, data_dir, library, tool: as for simulate(). A
    profile or description the tool refuses raises ValueError with its
    message (the profile's file and line); a start that does not settle
    raises RuntimeError.
    """
    command = _command("transient", tool, engine, keys, data_dir, library)
    with tempfile.TemporaryDirectory(prefix="enginecycle-transient-") as scratch:
        directory = pathlib.Path(out if out is not None else scratch).resolve()
        command += ["--profile", _profile_file(profile, scratch)]
        run = _run_tool(command + ["--out", str(directory)], "transient", timeout)
        if run.returncode != 0:
            raise RuntimeError(f"transient ended with status {run.returncode}: {run.stderr.strip()}")
        return Transient(table=read_csv(directory / "transient.csv"),
                         summary=_figures(directory / "summary.json"),
                         out=directory if out is not None else None,
                         log=run.stdout)
