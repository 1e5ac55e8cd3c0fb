"""The library's catalogue: every entry with the name, unit and meaning of
each element of its input and output vectors, as compiled into the package
from the library's own catalogue."""

from collections import namedtuple

from . import _native

Element = namedtuple("Element", "name unit meaning integer")
Element.__doc__ = """One element of an entry's vector: name, unit, meaning, and
whether the library truncates it toward zero to a 32-bit integer."""

Entry = namedtuple("Entry", "name summary inputs outputs")
Entry.__doc__ = "One entry point: name, one-line summary, input and output elements in vector order."

DataFile = namedtuple("DataFile", "entry file mode_input first_call_only")
DataFile.__doc__ = """A data file an entry reads: always (mode_input None) or when its input
mode_input truncates to 1; with first_call_only, only at the entry's first call."""


def _elements(raw):
    return tuple(Element(*e) for e in raw)


ENTRIES = tuple(Entry(name, summary, _elements(ins), _elements(outs))
                for name, summary, ins, outs in _native.catalogue())
DATA_FILES = tuple(DataFile(*r) for r in _native.data_files())
