"""cmake --install puts the package under the prefix's Python path, and it
imports and runs from outside the source and build trees."""

import json
import pathlib
import subprocess

import enginecycle
from support import BUILD_DIR, SOURCE_DIR, run_python

SCRIPT = """
import json, sys
import enginecycle
lib = enginecycle.load()
gas = lib.th_PT(p=[1e5, 2e6], T=800, x=1, mode=0)
print(json.dumps({"package": enginecycle.__file__, "library": lib.path, "path": sys.path,
                  "bits": gas.vector.tobytes().hex()}))
"""


def test_installed_package_imports_from_outside_the_trees(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)], check=True,
                   capture_output=True)
    site = prefix / "lib" / "python3" / "dist-packages"
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    run = run_python(SCRIPT, cwd=elsewhere, path=site)
    assert run.returncode == 0, run.stderr
    seen = json.loads(run.stdout)

    assert pathlib.Path(seen["package"]).is_relative_to(site / "enginecycle")
    for trees in (SOURCE_DIR, BUILD_DIR):
        assert not any(pathlib.Path(p).resolve().is_relative_to(trees) for p in seen["path"] if p)
    # The library installed under the prefix when there is one, else the built one.
    installed = prefix / "lib" / pathlib.Path(enginecycle.default_library()).name
    assert seen["library"] == str(installed if installed.exists() else enginecycle.default_library())

    here = enginecycle.load().th_PT(p=[1e5, 2e6], T=800, x=1, mode=0)
    assert seen["bits"] == here.vector.tobytes().hex()
