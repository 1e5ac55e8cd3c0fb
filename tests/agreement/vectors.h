// The fixed input vectors of the agreement check: for every entry point,
// sessions of calls that run in order in one process of their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace agreement {

struct Session {
  std::string entry;
  std::string what;                     // what the session exercises
  std::vector<std::string> files;       // data files its working directory needs
  std::vector<std::vector<double>> calls;  // input vectors, in calling order
};

// Every session of every entry, in a fixed order.
const std::vector<Session>& sessions();

// Text of a small data file of our own, used where examples/ lacks the file.
std::string_view fixture(std::string_view file);

}  // namespace agreement
