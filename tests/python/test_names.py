"""The package's names, units and meanings are the catalogue's, as the
command-line tool prints them; bad names and shapes are refused with the
entry and the element named; help() shows every element."""

import pydoc
import re
import subprocess

import numpy as np
import pytest

import enginecycle
from support import BUILD_DIR, EXAMPLES

TOOL = BUILD_DIR / "enginecycle"
ELEMENT_LINE = re.compile(r"^\s+(in|out)\[(\d+)\]\s+(\S+)\s+(.*)$")


def tool(*args):
    return subprocess.run([str(TOOL), *args], check=True, capture_output=True, text=True).stdout


def test_entries_are_the_tools_in_order():
    listed = [line.split()[0] for line in tool("list").splitlines()]
    assert [e.name for e in enginecycle.ENTRIES] == listed


@pytest.mark.parametrize("entry", enginecycle.ENTRIES, ids=lambda e: e.name)
def test_elements_match_the_tools_description(entry):
    described = {"in": [], "out": []}
    for line in tool("describe", entry.name).splitlines():
        match = ELEMENT_LINE.match(line)
        if match:
            side, position, name, rest = match.groups()
            assert int(position) == len(described[side])
            described[side].append((name, rest))
    for side, elements in (("in", entry.inputs), ("out", entry.outputs)):
        assert [n for n, _ in described[side]] == [e.name for e in elements]
        for (_, rest), e in zip(described[side], elements):
            meaning = e.meaning + (" (integer: truncated toward zero)" if e.integer else "")
            assert rest.startswith(e.unit) and rest[len(e.unit):].strip() == meaning, e.name

    lib = enginecycle.load()
    function = getattr(lib, entry.name)
    assert list(function.__signature__.parameters) == [e.name for e in entry.inputs]
    assert function.result_type._fields == tuple(e.name for e in entry.outputs)
    text = pydoc.render_doc(function)
    for e in entry.inputs + entry.outputs:
        assert re.search(rf"^\s+{re.escape(e.name)}\s+{re.escape(e.unit)}\s+{re.escape(e.meaning)}", text,
                         re.MULTILINE), e.name


def test_inputs_marked_not_read_may_be_left_out(fresh_copy):
    lib = enginecycle.load(fresh_copy())
    rohr = lib.kvo_rohr.__signature__.parameters
    assert [n for n, p in rohr.items() if p.default is not p.empty] == [
        "unused1", "unused2", "unused7", "unused8", "unused9", "unused10"]
    sweep = dict(cylinder=1, theta_inj=352, theta=np.arange(340, 400), p=5e6, T=900, omega=188.5, Q=3500,
                 factor=1, shape=2, c=1, d=1)
    # A fresh record per cylinder: cylinders 1 and 2 see the same sweep.
    assert np.array_equal(lib.kvo_rohr(**sweep).vector,
                          lib.kvo_rohr(**{**sweep, "cylinder": 2, "unused7": 123.0}).vector)


GOOD = dict(p=2e6, T=800, x=1, mode=0)


@pytest.mark.parametrize("call, error, words", [
    (lambda lib: lib.th_PT(**GOOD, q=1), TypeError, ["th_PT", "'q'"]),
    (lambda lib: lib.th_PT(p=1, t=800, x=1, mode=0), TypeError, ["th_PT", "'t'", "did you mean 'T'"]),
    (lambda lib: lib.th_PT(p=1, T=800, x=1), TypeError, ["th_PT", "'mode'"]),
    (lambda lib: lib.th_PT(2e6, 800, 1, 0), TypeError, ["th_PT", "by name"]),
    (lambda lib: lib.th_PT(**{**GOOD, "T": "hot"}), TypeError, ["th_PT", "'T'"]),
    (lambda lib: lib.th_PT(**{**GOOD, "x": 1j}), TypeError, ["th_PT", "'x'"]),
    (lambda lib: lib.th_PT(**{**GOOD, "x": [[1, 2], [3]]}), ValueError, ["th_PT", "'x'"]),
    (lambda lib: lib.th_PT(**{**GOOD, "p": np.ones(3), "T": np.ones(4)}), ValueError,
     ["th_PT", "'T'", "(4,)", "(3,)", "p"]),
    (lambda lib: lib.th_PT(**{**GOOD, "p": np.ones((2, 3)), "mode": np.ones((3, 2))}), ValueError,
     ["th_PT", "'mode'", "(3, 2)", "(2, 3)"]),
    (lambda lib: lib.th_PT.from_vectors(np.ones((5, 3))), ValueError, ["th_PT", "4", "(5, 3)"]),
    (lambda lib: lib.kvo_valai.from_vectors(2.0), ValueError, ["kvo_valai", "1"]),
])
def test_bad_inputs_are_refused_naming_entry_and_element(call, error, words):
    lib = enginecycle.load(data_dir=EXAMPLES)
    with pytest.raises(error) as raised:
        call(lib)
    for word in words:
        assert word in str(raised.value)


def test_a_library_that_cannot_serve_is_refused_at_load(tmp_path):
    with pytest.raises(FileNotFoundError):
        enginecycle.load(tmp_path / "libenginecycle.so")
    with pytest.raises(NotADirectoryError):
        enginecycle.load(data_dir=tmp_path / "nowhere")
    # A shared object without the entry points: the package's own module.
    with pytest.raises(OSError, match="does not export Initialize"):
        enginecycle.load(enginecycle._native.__file__)
