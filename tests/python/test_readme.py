"""The Python sessions of the README and the docs pages, run as doctests
from the top of the checkout (where their relative paths point), so that
what the pages show is what the package gives."""

import doctest
import os
import re

import pytest

from support import SOURCE_DIR

PAGES = [SOURCE_DIR / "README.md", *sorted((SOURCE_DIR / "docs").glob("*.md"))]
BLOCK = re.compile(r"^```python\n(.*?)^```", re.DOTALL | re.MULTILINE)


def sessions():
    for page in PAGES:
        text = page.read_text(encoding="utf-8")
        for match in BLOCK.finditer(text):
            if ">>>" in match.group(1):
                line = text.count("\n", 0, match.start()) + 2
                yield pytest.param(page, line, match.group(1), id=f"{page.name}:{line}")


@pytest.mark.parametrize("page, line, session", list(sessions()))
def test_python_session_prints_what_the_page_shows(page, line, session, monkeypatch):
    monkeypatch.chdir(SOURCE_DIR)
    parser = doctest.DocTestParser()
    test = parser.get_doctest(session, {}, f"{page.name}:{line}", str(page), line - 1)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    out = []
    runner.run(test, out=out.append)
    assert runner.failures == 0, "".join(out)


def test_the_pages_hold_python_sessions():
    # The README's quick start and the Python page each show one.
    names = {p.values[0].name for p in sessions()}
    assert {"README.md", "python.md"} <= names
