// A whole file as text, for the tool's readers of its own files.
#pragma once

#include <filesystem>
#include <string>

namespace ec::tool {

// The bytes of `path`; empty when it cannot be opened.
std::string file_text(const std::filesystem::path& path);

}  // namespace ec::tool
