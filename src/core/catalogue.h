// The catalogue, for the library's own code: the one installed for hosts
// (include/enginecycle/catalogue.hpp), so that the library and every host
// read the same positions by the same names.
#pragma once

#include "enginecycle/catalogue.hpp"
