// The values of one axis of the map, from the command line: a list
// "1000,1400,1800" or a range "1000:2200:200".
#pragma once

#include <string_view>
#include <vector>

namespace ec::map {

// The values `text` stands for, in the order given. A range START:STOP:STEP
// runs from START towards STOP in steps of STEP (positive), STOP included
// when the steps reach it (to within a millionth of a step); each value is
// START + k·STEP, computed afresh, so that no rounding error accumulates.
// Throws Error naming `what` for text that is neither form, a step that is
// not positive, a STOP below START, or a value repeated.
std::vector<double> parse_axis(std::string_view text, std::string_view what);

}  // namespace ec::map
