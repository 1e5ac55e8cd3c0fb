"""Fixtures of the Python package's tests: private copies of the library
file, each loaded on its own, so that every test starts from fresh kept
state."""

import itertools
import shutil

import pytest

from support import BUILT_LIBRARY

_copies = itertools.count()


@pytest.fixture
def fresh_copy(tmp_path):
    """Returns a function that makes a private copy of the built library
    file; loaded, a copy has kept state of its own."""
    def copy():
        path = tmp_path / f"libenginecycle-copy{next(_copies)}.so"
        shutil.copyfile(BUILT_LIBRARY, path)
        return path
    return copy

