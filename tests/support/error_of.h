// The message of the model's Error that `step` throws, for tests of what a
// failure says; "(no error)" when it throws none, which no expected message
// contains.
#pragma once

#include <string>

#include "model/error.h"

namespace ec::test {

template <class Step>
std::string error_of(Step&& step) {
  try {
    step();
  } catch (const ec::model::Error& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace ec::test
