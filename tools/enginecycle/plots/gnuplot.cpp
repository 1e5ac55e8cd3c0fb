/*
 * Starts gnuplot as a child process to draw one plot, and tells from the end of the SVG it left
 * whether that was written completely.
 */
#include "plots/gnuplot.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "child_process.h"

namespace ec::plots {

bool run_gnuplot(const std::filesystem::path& dir, const std::string& script, const std::string& output) {
  // gnuplot takes the -e assignment before the script, so a script that tests exists('output')
  // finds it set.
  const tool::ChildEnd end =
      tool::run_child({{"gnuplot", "-e", "output = '" + output + "'", script}, "/dev/null", "/dev/null", dir.string(), 60});
  return end.kind == tool::ChildEnd::exited && end.code == 0;
}

bool whole_svg(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text.size() >= 6 && text.compare(text.size() - 6, 6, "</svg>") == 0;
}

}  // namespace ec::plots
