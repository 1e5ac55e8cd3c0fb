"""The example script runs and writes its figures: from the source tree
with the built package, and as installed (share/enginecycle/examples/python)
with the installed package and data files."""

import subprocess

import pytest

from support import BUILD_DIR, PACKAGE_DIR, PYTHON, SOURCE_DIR

pytest.importorskip("matplotlib")


@pytest.mark.parametrize("where", ["source", "installed"])
def test_example_writes_both_figures(tmp_path, where):
    script, path = SOURCE_DIR / "examples" / "python" / "gas_and_heat_release.py", PACKAGE_DIR
    if where == "installed":
        prefix = tmp_path / "prefix"
        subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)], check=True,
                       capture_output=True)
        script = prefix / "share" / "enginecycle" / "examples" / "python" / "gas_and_heat_release.py"
        path = prefix / "lib" / "python3" / "dist-packages"
    run = subprocess.run([PYTHON, str(script), "--out", str(tmp_path)], cwd=tmp_path, capture_output=True,
                         text=True, env={"PYTHONPATH": str(path), "MPLBACKEND": "Agg",
                                         "HOME": str(tmp_path)}, timeout=300)
    assert run.returncode == 0, run.stderr
    for name in ("gas_properties.png", "heat_release.png"):
        data = (tmp_path / name).read_bytes()
        assert data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) > 10_000, name
