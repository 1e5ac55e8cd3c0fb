#include "file_text.h"

#include <fstream>
#include <sstream>

namespace ec::tool {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace ec::tool
