"""The example script runs and writes its figures."""

import subprocess

import pytest

from support import PACKAGE_DIR, PYTHON, SOURCE_DIR

pytest.importorskip("matplotlib")


def test_example_writes_both_figures(tmp_path):
    script = SOURCE_DIR / "examples" / "python" / "gas_and_heat_release.py"
    run = subprocess.run([PYTHON, str(script), "--out", str(tmp_path)], cwd=tmp_path, capture_output=True,
                         text=True, env={"PYTHONPATH": str(PACKAGE_DIR), "MPLBACKEND": "Agg",
                                         "HOME": str(tmp_path)}, timeout=300)
    assert run.returncode == 0, run.stderr
    for name in ("gas_properties.png", "heat_release.png"):
        data = (tmp_path / name).read_bytes()
        assert data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) > 10_000, name
