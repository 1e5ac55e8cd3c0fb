"""A call that would read a missing data file raises FileNotFoundError
naming the file and the directory, and the interpreter goes on; files are
looked for only by the calls that read them, once per process. Each case
runs in an interpreter of its own, so a library that ends the process
fails the case instead of the test run."""

import shutil
import textwrap

import pytest

from support import EXAMPLES, run_python

PRELUDE = """
import errno, os, shutil
import numpy as np
import enginecycle
COPY, DATA, EXAMPLES = os.environ["COPY"], os.environ["DATA"], os.environ["EXAMPLES"]

def missing(call, file):
    try:
        call()
    except FileNotFoundError as error:
        assert error.errno == errno.ENOENT and error.filename == os.path.join(DATA, file), error
        assert file in str(error) and DATA in str(error), error
        return
    raise AssertionError(f"no FileNotFoundError for {file}")

lib = enginecycle.load(COPY, data_dir=DATA)
"""

GAS = "p=2e6, T=800, x=1"
COMPRESSOR = "p1=1e5, p2=2e5, x1=0, x2=0, T1=300, omega=6000, F=0.06821"

CASES = {
    "valve scan": """
        missing(lambda: lib.kvo_valai(phi=[10.0, 20.0]), "ITVSCAN.dat")
        missing(lambda: lib.kvo_valae(phi=10.0), "EXVSCAN.dat")
        """,
    "mode 1 only where an element truncates to 1": f"""
        assert lib.th_PT({GAS}, mode=[0, 2, -1, 0.99]).cp.shape == (4,)
        missing(lambda: lib.th_PT({GAS}, mode=[0, 0, 1.9]), "fuelairc.dat")
        missing(lambda: lib.kvo_valve(pa=2e5, pb=1e5, xa=0, xb=0, Ta=900, Tb=300, A=1e-4, mode=1, F=0.07),
                "fuelairc.dat")
        """,
    "compressor maps in turn": f"""
        missing(lambda: lib.kvo_comres({COMPRESSOR}, mode=0), "komdat.dat")
        shutil.copy(os.path.join(EXAMPLES, "komdat.dat"), DATA)
        missing(lambda: lib.kvo_comres({COMPRESSOR}, mode=0), "etadat.dat")
        shutil.copy(os.path.join(EXAMPLES, "etadat.dat"), DATA)
        missing(lambda: lib.kvo_comres({COMPRESSOR}, mode=1), "fuelairc.dat")
        assert lib.kvo_comres({COMPRESSOR}, mode=0).mdot > 0
        """,
    "th_mEV reads the mode of its first call only": """
        charge = dict(m=1e-3, mf=3e-5, U=600, V=1e-4, fs=0.0683)
        lib.th_mEV(**charge, mode=0)
        assert lib.th_mEV(**charge, mode=1).T > 300
        other = enginecycle.load(shutil.copy(COPY, COPY + ".other.so"), data_dir=DATA)
        missing(lambda: other.th_mEV(**charge, mode=[1, 0]), "fuelairc.dat")
        """,
    "a file read once is kept": """
        missing(lambda: lib.kvo_valai(phi=10.0), "ITVSCAN.dat")
        shutil.copy(os.path.join(EXAMPLES, "ITVSCAN.dat"), DATA)
        area = lib.kvo_valai(phi=100.0).area
        assert area > 0 and lib.files_read == {"ITVSCAN.dat": DATA}
        os.remove(os.path.join(DATA, "ITVSCAN.dat"))
        assert lib.kvo_valai(phi=100.0).area == area
        """,
    "the working directory: restored, or the source without data_dir": """
        here = os.getcwd()
        shutil.copy(os.path.join(EXAMPLES, "EXVSCAN.dat"), DATA)
        assert lib.kvo_valae(phi=-100.0).area > 0 and os.getcwd() == here
        plain = enginecycle.load(shutil.copy(COPY, COPY + ".plain.so"))
        os.chdir(EXAMPLES)
        assert plain.kvo_valai(phi=100.0).area > 0
        assert plain.files_read == {"ITVSCAN.dat": EXAMPLES}
        os.chdir(DATA)
        DATA = os.getcwd()
        missing(lambda: plain.th_PT(p=1e5, T=300, x=0, mode=1), "fuelairc.dat")
        """,
}


@pytest.mark.parametrize("case", CASES)
def test_missing_data_file_raises_and_the_interpreter_survives(case, fresh_copy, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    script = PRELUDE + textwrap.dedent(CASES[case]) + "\nprint('survived')\n"
    run = run_python(script, cwd=tmp_path,
                     env_extra={"COPY": str(fresh_copy()), "DATA": str(data), "EXAMPLES": str(EXAMPLES)})
    assert run.returncode == 0 and run.stdout.strip() == "survived", run.stderr


def test_malformed_data_file_ends_the_process_with_the_library_message(fresh_copy, tmp_path):
    (tmp_path / "ITVSCAN.dat").write_text("3, 0, 360\n1.0\nlift\n2.0\n")
    shutil.copy(EXAMPLES / "EXVSCAN.dat", tmp_path)
    script = PRELUDE + "print(lib.kvo_valae(phi=-100.0).area, flush=True)\nlib.kvo_valai(phi=10.0)\nprint('survived')\n"
    run = run_python(script, cwd=tmp_path,
                     env_extra={"COPY": str(fresh_copy()), "DATA": str(tmp_path), "EXAMPLES": str(EXAMPLES)})
    assert run.returncode == 2 and "survived" not in run.stdout
    assert float(run.stdout) > 0
    assert run.stderr.strip().endswith("input conversion error, unit 20, file ITVSCAN.dat")
