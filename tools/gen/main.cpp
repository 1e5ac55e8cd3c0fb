// enginecycle_gen: the public C header and the plain list of entry names,
// printed from the catalogue, so that neither is ever written by hand.
//   enginecycle_gen header [FILE]   the header (to FILE, else standard output)
//   enginecycle_gen names [FILE]    one entry name a line
//   enginecycle_gen check FILE      exit 1, naming the first difference, when
//                                   FILE is not the header the catalogue gives
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "header.h"

namespace {

int write(const std::string& text, const char* file) {
  if (!file) {
    std::cout << text;
    return std::cout ? 0 : 1;
  }
  // Rewritten only when it changes, so that nothing built from it is rebuilt.
  std::ifstream old(file, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (old && before == text) return 0;
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out) {
    std::cerr << "enginecycle_gen: cannot write " << file << "\n";
    return 1;
  }
  return 0;
}

int check(const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "enginecycle_gen: cannot read " << file << "\n";
    return 1;
  }
  const std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string want = ec::gen::header_text();
  if (have == want) return 0;
  std::istringstream a(have), b(want);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) break;  // only the last line end differs
    if (more_a != more_b || la != lb) {
      std::cerr << file << ":" << line << ": differs from the catalogue\n"
                << "  file:      " << (more_a ? la : "(end of file)") << "\n"
                << "  catalogue: " << (more_b ? lb : "(end of file)") << "\n";
      break;
    }
  }
  std::cerr << "regenerate it: cmake --build BUILD --target enginecycle_header\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  try {
    if (what == "header" && argc <= 3) return write(ec::gen::header_text(), argc == 3 ? argv[2] : nullptr);
    if (what == "names" && argc <= 3) return write(ec::gen::names_text(), argc == 3 ? argv[2] : nullptr);
    if (what == "check" && argc == 3) return check(argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "enginecycle_gen: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: enginecycle_gen header [FILE] | names [FILE] | check FILE\n";
  return 2;
}
