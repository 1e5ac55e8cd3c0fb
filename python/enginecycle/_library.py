"""Loading the library and calling its entries by name over NumPy arrays."""

import difflib
import errno
import inspect
import os

import numpy as np

from . import _native, _paths
from ._catalogue import DATA_FILES, ENTRIES

LIBRARY_VARIABLE = "ENGINECYCLE_LIBRARY"
NOT_READ = "not read"


def _package_relative(paths):
    here = os.path.dirname(os.path.abspath(__file__))
    return [os.path.normpath(os.path.join(here, p)) for p in paths]


def default_library():
    """The library file load() takes when given no path: $ENGINECYCLE_LIBRARY
    if set, else the library installed under the package's prefix, else the
    one in the build tree the package was built from."""
    chosen = os.environ.get(LIBRARY_VARIABLE)
    if chosen:
        return chosen
    candidates = _package_relative(_paths.LIBRARIES)
    for candidate in candidates:
        if os.path.isfile(candidate):
            return candidate
    raise FileNotFoundError(errno.ENOENT, "no enginecycle library found (set "
                            + LIBRARY_VARIABLE + " or pass path=); looked for "
                            + ", ".join(candidates), candidates[0])


def load(path=None, data_dir=None):
    """Load the enginecycle library and return a Library with every entry as
    a method of its named inputs.

    path: the library file, or a directory holding it; by default
    default_library().

    data_dir: the directory of the data files (fuelairc.dat, komdat.dat,
    etadat.dat, ITVSCAN.dat, EXVSCAN.dat). The library reads each from the
    process's working directory at the first call that needs it and keeps
    it for the life of the process. A call that will read a file first
    checks that it exists (FileNotFoundError if not) and, with data_dir
    given, runs with data_dir as the working directory, which is restored
    afterwards; calls that read no file leave the working directory alone.
    With data_dir None the files come from the working directory at the
    time of that call.

    Loading the same file twice gives the same library, whose kept state
    (data files read, tables, heat-release records, trackers) is shared: a
    file read once is not read again from another data_dir. Load a copy of
    the file under another name for independent state.
    """
    if path is None:
        path = default_library()
    path = os.fspath(path)
    if os.path.isdir(path):
        path = os.path.join(path, os.path.basename(_paths.LIBRARIES[0]))
    if data_dir is not None:
        data_dir = os.path.abspath(os.fspath(data_dir))
        if not os.path.isdir(data_dir):
            raise NotADirectoryError(errno.ENOTDIR, "data_dir is not a directory", data_dir)
    return Library(os.path.abspath(path), data_dir)


class Result:
    """The outputs of one entry call: each output element as an attribute
    (a scalar for scalar inputs, else an array of the inputs' broadcast
    shape), and .vector, the whole output with the elements on its last
    axis in catalogue order."""

    __slots__ = ("vector",)
    entry = None
    _fields = ()

    def __init__(self, vector):
        self.vector = vector

    @property
    def shape(self):
        """The broadcast shape of the inputs."""
        return self.vector.shape[:-1]

    def __getitem__(self, name):
        if name not in self._fields:
            raise KeyError(f"{self.entry} has no output {name!r}")
        return getattr(self, name)

    def __iter__(self):
        return (getattr(self, name) for name in self._fields)

    def __len__(self):
        return len(self._fields)

    def _asdict(self):
        return {name: getattr(self, name) for name in self._fields}

    def __repr__(self):
        if not self._fields:
            values = "(no outputs)"
        elif self.shape == ():
            values = ", ".join(f"{n}={float(v)!r}" for n, v in zip(self._fields, self))
        else:
            values = "shape " + repr(self.shape) + ": " + ", ".join(self._fields)
        return f"<{self.entry} result {values}>"


def _output(k):
    def get(self):
        return self.vector[..., k][()]
    return get


def _result_type(info):
    attributes = {"__slots__": (), "entry": info.name,
                  "_fields": tuple(e.name for e in info.outputs),
                  "__doc__": f"Outputs of {info.name}: " + ", ".join(e.name for e in info.outputs)}
    for k, e in enumerate(info.outputs):
        if hasattr(Result, e.name):
            raise RuntimeError(f"output {e.name} of {info.name} hides an attribute of Result")
        attributes[e.name] = property(_output(k), doc=f"[{e.unit}] {e.meaning}")
    return type(f"{info.name}_result", (Result,), attributes)


RESULT_TYPES = tuple(_result_type(info) for info in ENTRIES)


def _table(elements, integer_note):
    width = max((len(e.name) for e in elements), default=0)
    unit_width = max((len(e.unit) for e in elements), default=0)
    lines = []
    for e in elements:
        meaning = e.meaning + (integer_note if e.integer else "")
        lines.append(f"    {e.name:<{width}}  {e.unit:<{unit_width}}  {meaning}")
    return "\n".join(lines) if lines else "    (none)"


def _data_file_note(info):
    notes = []
    for rule in DATA_FILES:
        if rule.entry != info.name:
            continue
        when = "always" if rule.mode_input is None else f"when {rule.mode_input} is 1"
        if rule.first_call_only:
            when += ", at the entry's first call only"
        notes.append(f"    {rule.file}: {when}")
    if not notes:
        return ""
    return ("\nData files (read once per process, from the data directory; a missing\n"
            "one raises FileNotFoundError before the call):\n" + "\n".join(notes) + "\n")


def _docstring(info):
    return (f"{info.summary[:1].upper()}{info.summary[1:]}.\n\n"
            "Inputs, by name: scalars or arrays, broadcast together; the calls run\n"
            "in C order of the broadcast shape, which is the order in which kept\n"
            "state advances. Inputs marked 'not read' default to 0.\n"
            + _table(info.inputs, " (truncated toward zero to an integer)") + "\n\n"
            "Outputs: attributes of the returned record, scalars for scalar inputs;\n"
            ".vector holds them all along its last axis, in this order.\n"
            + _table(info.outputs, "") + "\n"
            + _data_file_note(info) + "\n"
            "from_vectors(vectors) takes whole input vectors instead: an array\n"
            f"whose last axis holds the {len(info.inputs)} inputs in the order above.\n")


def _as_float_array(info, name, value):
    try:
        array = np.asarray(value)
    except (TypeError, ValueError) as error:
        raise ValueError(f"{info.name}: input {name!r} is not an array of numbers: {error}") from None
    if array.dtype.kind not in "biuf":
        raise TypeError(f"{info.name}: input {name!r} must be real numbers, not {array.dtype}")
    return array.astype(np.float64, copy=False)


def _broadcast(info, names, arrays):
    shape = ()
    for k, (name, array) in enumerate(zip(names, arrays)):
        try:
            shape = np.broadcast_shapes(shape, array.shape)
        except ValueError:
            before = ", ".join(f"{n} {a.shape}" for n, a in zip(names[:k], arrays[:k]) if a.shape)
            raise ValueError(f"{info.name}: input {name!r} of shape {array.shape} does not broadcast "
                             f"with shape {shape} of the inputs before it ({before})") from None
    return shape


class _EntryCall:
    """The shared body of one entry's function on one library."""

    def __init__(self, native, index, info):
        self.native = native
        self.index = index
        self.info = info
        self.names = tuple(e.name for e in info.inputs)
        self.defaults = {e.name: 0.0 for e in info.inputs if e.meaning == NOT_READ}
        self.result_type = RESULT_TYPES[index]

    def by_name(self, args, values):
        info = self.info
        if args:
            raise TypeError(f"{info.name}() takes its inputs by name ({', '.join(self.names)}); "
                            "from_vectors() takes whole input vectors")
        unknown = [n for n in values if n not in self.names]
        if unknown:
            name = unknown[0]
            close = ([n for n in self.names if n.lower() == name.lower()]
                     or difflib.get_close_matches(name, self.names, n=1))
            hint = f"; did you mean {close[0]!r}?" if close else f"; its inputs are {', '.join(self.names)}"
            raise TypeError(f"{info.name}() got an unknown input {name!r}{hint}")
        missing = [n for n in self.names if n not in values and n not in self.defaults]
        if missing:
            raise TypeError(f"{info.name}() missing input{'s' if len(missing) > 1 else ''} "
                            + ", ".join(repr(n) for n in missing))
        arrays = [_as_float_array(info, n, values.get(n, self.defaults.get(n))) for n in self.names]
        shape = _broadcast(info, self.names, arrays)
        return self.run([np.broadcast_to(a, shape) for a in arrays], shape)

    def from_vectors(self, vectors):
        info = self.info
        array = _as_float_array(info, "vectors", vectors)
        n_in = len(self.names)
        if array.ndim == 0 or array.shape[-1] != n_in:
            raise ValueError(f"{info.name}: input vectors must have {n_in} values on their last axis "
                             f"({', '.join(self.names)}), not shape {array.shape}")
        return self.run([array[..., k] for k in range(n_in)], array.shape[:-1])

    def run(self, inputs, shape):
        out = np.empty(tuple(shape) + (len(self.info.outputs),))
        self.native.call(self.index, inputs, out)
        return self.result_type(out)


def _entry_function(native, index, info):
    call = _EntryCall(native, index, info)

    def entry(*args, **inputs):
        return call.by_name(args, inputs)

    entry.__name__ = entry.__qualname__ = info.name
    entry.__doc__ = _docstring(info)
    entry.__signature__ = inspect.Signature(
        [inspect.Parameter(n, inspect.Parameter.KEYWORD_ONLY,
                           default=call.defaults.get(n, inspect.Parameter.empty))
         for n in call.names])
    entry.from_vectors = call.from_vectors
    entry.summary = info.summary
    entry.inputs = info.inputs
    entry.outputs = info.outputs
    entry.result_type = call.result_type
    return entry


class Library:
    """A loaded enginecycle library: every entry point of the catalogue is a
    method named after it (lib.th_PT(p=..., T=..., x=..., mode=...)); see
    load() for how the library and its data files are found."""

    def __init__(self, path, data_dir):
        self._native = _native.Library(path, data_dir)
        self.entries = {}
        for index, info in enumerate(ENTRIES):
            function = _entry_function(self._native, index, info)
            self.entries[info.name] = function
            setattr(self, info.name, function)

    @property
    def path(self):
        """The library file."""
        return self._native.path

    @property
    def data_dir(self):
        """The data files' directory, or None for the working directory."""
        return self._native.data_dir

    @property
    def files_read(self):
        """The data files this library has read in this process, each with
        the directory it came from."""
        return dict(self._native.files_read)

    def __repr__(self):
        where = self.data_dir if self.data_dir is not None else "the working directory"
        return f"<enginecycle library {self.path}, data files from {where}>"
