// The compiled half of the Python package: the catalogue as Python data, and
// a library handle whose call() runs the loop over array elements, calling
// the exported symbol once per element in C order, as a host would.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "enginecycle/catalogue.hpp"

namespace py = pybind11;
namespace cat = ec::catalogue;

namespace ec::python {

// ---------------------------------------------------------------------------
// Data files. The library reads each file from the working directory at the
// first call that needs it and ends the process when it is missing, so the
// package has to know in advance which call reads which file.

// The catalogue's file_reads say which call reads which file.
using cat::always;
using cat::FileRead;

// What the library behind one handle has done so far in this process: the
// files it has read (and from which directory) and the entries it has run.
// Shared by every Library object on the same handle, since the library's
// own kept state is.
struct KeptState {
  std::map<std::string, std::string> files_read;
  std::set<std::size_t> entries_called;
};

std::shared_ptr<KeptState> kept_state_of(void* handle) {
  // Handles are never closed, so an entry is never stale.
  static std::map<void*, std::shared_ptr<KeptState>> states;
  auto& state = states[handle];
  if (!state) state = std::make_shared<KeptState>();
  return state;
}

// The integer inputs' rule: truncation toward zero gives 1 exactly for [1, 2).
bool truncates_to_one(double v) { return v >= 1.0 && v < 2.0; }

// ---------------------------------------------------------------------------
// Equally shaped, arbitrarily strided arrays (broadcast inputs have zero
// strides) walked in C order: an odometer over the outer axes and a plain
// loop along the last one, which is where the time goes.
struct Layout {
  std::vector<py::ssize_t> shape;    // at least one axis: a 0-d call is one row of one
  std::vector<const char*> base;     // per array
  std::vector<py::ssize_t> strides;  // per array, per axis, in bytes
};

Layout layout_of(const std::vector<py::array>& arrays, const std::vector<py::ssize_t>& shape) {
  Layout l;
  l.shape = shape.empty() ? std::vector<py::ssize_t>{1} : shape;
  for (const auto& a : arrays) {
    l.base.push_back(static_cast<const char*>(a.data()));
    if (a.ndim() == 0) {
      l.strides.push_back(0);
    } else {
      l.strides.insert(l.strides.end(), a.strides(), a.strides() + a.ndim());
    }
  }
  return l;
}

// Calls row(pointers, strides along the last axis, length of the last axis)
// once per row, in C order.
template <class Row>
void for_each_row(const Layout& l, Row row) {
  const std::size_t ndim = l.shape.size();
  const std::size_t arrays = l.base.size();
  for (auto s : l.shape) {
    if (s == 0) return;
  }
  std::vector<const char*> ptr = l.base;
  std::vector<py::ssize_t> inner(arrays);
  for (std::size_t k = 0; k < arrays; ++k) inner[k] = l.strides[k * ndim + ndim - 1];
  std::vector<py::ssize_t> index(ndim - 1, 0);
  for (;;) {
    row(ptr.data(), inner.data(), l.shape.back());
    std::size_t d = ndim - 1;
    for (;;) {
      if (d == 0) return;
      --d;
      for (std::size_t k = 0; k < arrays; ++k) ptr[k] += l.strides[k * ndim + d];
      if (++index[d] < l.shape[d]) break;
      for (std::size_t k = 0; k < arrays; ++k) ptr[k] -= l.strides[k * ndim + d] * l.shape[d];
      index[d] = 0;
    }
  }
}

double at(const char* base, py::ssize_t stride, py::ssize_t j) {
  return *reinterpret_cast<const double*>(base + j * stride);
}

// Doubles gathered per block of input vectors: 2 KiB, well inside L1.
constexpr std::size_t gather_doubles = 256;

py::ssize_t element_count(const std::vector<py::ssize_t>& shape) {
  py::ssize_t n = 1;
  for (auto s : shape) n *= s;
  return n;
}

// Restores the working directory when it goes out of scope.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) {
    saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_ < 0 || ::chdir(dir.c_str()) != 0) {
      const int err = errno;
      if (saved_ >= 0) ::close(saved_);
      errno = err;
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, dir.c_str());
      throw py::error_already_set();
    }
  }
  ~WorkingDirectory() {
    // Returning to an open directory descriptor fails only if that directory
    // was removed meanwhile; there is then no directory left to return to.
    [[maybe_unused]] const int status = ::fchdir(saved_);
    ::close(saved_);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  int saved_ = -1;
};

[[noreturn]] void raise_missing(const std::string& entry, const std::string& file, const std::string& dir) {
  const std::string path = (std::filesystem::path(dir) / file).string();
  const std::string message = entry + " needs the data file " + file + ", which is not a readable file in " + dir;
  PyErr_SetObject(PyExc_FileNotFoundError,
                  py::make_tuple(ENOENT, message, path).ptr());
  throw py::error_already_set();
}

std::string current_directory() {
  std::error_code ec;
  const auto dir = std::filesystem::current_path(ec);
  return ec ? std::string(".") : dir.string();
}

// Calls the entry on `count` input vectors `width` apart, writing the
// outputs one after another from `out`; returns the end of what it wrote.
// A function of its own so that every value of the loop stays in a register
// across the calls.
double* call_each(ec::host::EntryFn fn, const double* vectors, std::size_t width, py::ssize_t count,
                  double* out, std::size_t n_out, std::string_view entry, py::ssize_t first) {
  for (py::ssize_t j = 0; j < count; ++j) {
    const int status = fn(vectors + j * width, nullptr, out);
    if (status != 0)
      throw std::runtime_error(std::string(entry) + " returned " + std::to_string(status) + " at element " +
                               std::to_string(first + j));
    out += n_out;
  }
  return out;
}

// ---------------------------------------------------------------------------
class Library {
 public:
  Library(const std::string& path, std::optional<std::string> data_dir)
      : path_(path), data_dir_(std::move(data_dir)) {
    handle_ = ec::host::open(path);
    if (!handle_) {
      const std::string message = "cannot load " + path + ": " + ec::host::error();
      std::error_code ec;
      if (!std::filesystem::exists(path, ec)) {
        PyErr_SetObject(PyExc_FileNotFoundError, py::make_tuple(ENOENT, message, path).ptr());
      } else {
        PyErr_SetString(PyExc_OSError, message.c_str());
      }
      throw py::error_already_set();
    }
    for (const auto& e : cat::entries) {
      const ec::host::EntryFn fn = ec::host::find(handle_, std::string(e.name));
      if (!fn) {
        ec::host::close(handle_);
        PyErr_SetString(PyExc_OSError, (path + " does not export " + std::string(e.name)).c_str());
        throw py::error_already_set();
      }
      entries_.push_back(fn);
    }
    state_ = kept_state_of(handle_);
  }

  const std::string& path() const { return path_; }
  const std::optional<std::string>& data_dir() const { return data_dir_; }
  std::map<std::string, std::string> files_read() const { return state_->files_read; }

  // Calls entry `index` once per element of the (equally shaped) input
  // arrays, in C order, writing outputs into `out` (C-contiguous, shape
  // followed by the entry's output count).
  void call(std::size_t index, const std::vector<py::array>& inputs, py::array out) {
    const cat::Entry& entry = checked_entry(index);
    const std::size_t n_in = entry.inputs.size();
    const std::size_t n_out = entry.outputs.size();
    std::vector<py::ssize_t> shape(out.shape(), out.shape() + out.ndim());
    if (shape.empty() || shape.back() != static_cast<py::ssize_t>(n_out))
      throw py::value_error(std::string(entry.name) + ": the output array must end in " +
                            std::to_string(n_out));
    shape.pop_back();
    check_arrays(entry, inputs, out, shape);

    const py::ssize_t count = element_count(shape);
    const std::vector<std::string> pending = files_to_read(index, inputs, shape);
    const std::string dir = data_dir_ ? *data_dir_ : current_directory();
    for (const auto& file : pending) {
      const std::filesystem::path path = std::filesystem::path(dir) / file;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(path, ec) || !std::ifstream(path)) {
        raise_missing(std::string(entry.name), file, dir);
      }
    }

    // Input vectors are gathered a block at a time and the entry called on
    // each afterwards: an entry reading its vector right after the eight-byte
    // stores that wrote it would stall on store forwarding at every call.
    const std::size_t width = std::max<std::size_t>(n_in, 1);
    const py::ssize_t block = static_cast<py::ssize_t>(std::max<std::size_t>(1, gather_doubles / width));
    std::vector<double> vectors(static_cast<std::size_t>(block) * width);
    std::vector<double> scratch(n_out + 1);  // output buffer for entries with none
    double* dst = n_out ? static_cast<double*>(out.mutable_data()) : scratch.data();
    const ec::host::EntryFn fn = entries_[index];
    py::ssize_t done = 0;
    {
      std::optional<WorkingDirectory> cwd;
      if (!pending.empty() && data_dir_) cwd.emplace(*data_dir_);
      for_each_row(layout_of(inputs, shape), [&](const char* const* p, const py::ssize_t* s, py::ssize_t n) {
        for (py::ssize_t j0 = 0; j0 < n; j0 += block) {
          const py::ssize_t m = std::min(block, n - j0);
          for (py::ssize_t j = 0; j < m; ++j) {
            for (std::size_t k = 0; k < n_in; ++k) vectors[j * width + k] = at(p[k], s[k], j0 + j);
          }
          dst = call_each(fn, vectors.data(), width, m, dst, n_out, entry.name, done + j0);
        }
        done += n;
      });
    }
    if (count > 0) state_->entries_called.insert(index);
    for (const auto& file : pending) state_->files_read.emplace(file, dir);
  }

 private:
  static const cat::Entry& checked_entry(std::size_t index) {
    if (index >= cat::entry_count) throw py::index_error("no entry " + std::to_string(index));
    return cat::entries[index];
  }

  static void check_arrays(const cat::Entry& entry, const std::vector<py::array>& inputs,
                           const py::array& out, const std::vector<py::ssize_t>& shape) {
    const std::string name(entry.name);
    if (inputs.size() != entry.inputs.size())
      throw py::value_error(name + " takes " + std::to_string(entry.inputs.size()) + " inputs, not " +
                            std::to_string(inputs.size()));
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const py::array& a = inputs[k];
      const std::vector<py::ssize_t> s(a.shape(), a.shape() + a.ndim());
      if (!py::isinstance<py::array_t<double>>(a) || s != shape)
        throw py::value_error(name + ": input " + std::string(entry.inputs[k].name) +
                              " must be a float64 array of the output's shape");
    }
    if (!py::isinstance<py::array_t<double>>(out) || !(out.flags() & py::array::c_style) ||
        !out.writeable())
      throw py::value_error(name + ": the output must be a writable C-contiguous float64 array");
  }

  // The files this call may read that the library has not read yet.
  std::vector<std::string> files_to_read(std::size_t index, const std::vector<py::array>& inputs,
                                         const std::vector<py::ssize_t>& shape) const {
    std::vector<std::string> files;
    const py::ssize_t count = element_count(shape);
    if (count == 0) return files;
    for (const FileRead& r : cat::file_reads) {
      if (cat::index_of(r.entry) != index || state_->files_read.count(std::string(r.file))) continue;
      if (r.first_call_only && state_->entries_called.count(index)) continue;
      bool needed = r.mode_input == always;
      if (!needed) {
        // Only the first element for a first-call rule; any element otherwise.
        if (r.first_call_only) {
          needed = truncates_to_one(at(static_cast<const char*>(inputs[r.mode_input].data()), 0, 0));
        } else {
          for_each_row(layout_of({inputs[r.mode_input]}, shape),
                       [&](const char* const* p, const py::ssize_t* s, py::ssize_t n) {
                         const py::ssize_t length = s[0] == 0 ? 1 : n;  // a broadcast value: one look
                         for (py::ssize_t j = 0; j < length && !needed; ++j) needed = truncates_to_one(at(p[0], s[0], j));
                       });
        }
      }
      if (needed && std::find(files.begin(), files.end(), r.file) == files.end()) files.emplace_back(r.file);
    }
    return files;
  }

  std::string path_;
  std::optional<std::string> data_dir_;
  void* handle_ = nullptr;  // never closed: the library's kept state lives as long as the process
  std::vector<ec::host::EntryFn> entries_;
  std::shared_ptr<KeptState> state_;
};

py::tuple element_tuple(const cat::Element& e) {
  return py::make_tuple(std::string(e.name), std::string(e.unit), std::string(e.meaning), e.integer);
}

py::list elements(std::span<const cat::Element> list) {
  py::list result;
  for (const auto& e : list) result.append(element_tuple(e));
  return result;
}

// The catalogue as a list of (name, summary, inputs, outputs), elements as
// (name, unit, meaning, integer).
py::list catalogue() {
  py::list result;
  for (const auto& e : cat::entries) {
    result.append(py::make_tuple(std::string(e.name), std::string(e.summary), elements(e.inputs),
                                 elements(e.outputs)));
  }
  return result;
}

// The data files each entry may read, as (entry, file, mode input or None,
// first call only).
py::list data_files() {
  py::list result;
  for (const FileRead& r : cat::file_reads) {
    const auto& entry = *cat::find(r.entry);
    py::object mode = r.mode_input == always ? py::object(py::none())
                                             : py::object(py::str(std::string(entry.inputs[r.mode_input].name)));
    result.append(py::make_tuple(std::string(entry.name), std::string(r.file), mode, r.first_call_only));
  }
  return result;
}

}  // namespace ec::python

PYBIND11_MODULE(_native, m) {
  using ec::python::Library;
  m.doc() = "Compiled loop and catalogue of the enginecycle library";
  m.def("catalogue", &ec::python::catalogue);
  m.def("data_files", &ec::python::data_files);
  py::class_<Library>(m, "Library")
      .def(py::init<const std::string&, std::optional<std::string>>(), py::arg("path"), py::arg("data_dir"))
      .def_property_readonly("path", &Library::path)
      .def_property_readonly("data_dir", &Library::data_dir)
      .def_property_readonly("files_read", &Library::files_read)
      .def("call", &Library::call, py::arg("index"), py::arg("inputs"), py::arg("out"));
}
