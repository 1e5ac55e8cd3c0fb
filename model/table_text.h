// The text form of the engine file's tables: groups separated by ';', each
// a labelled axis (`rpm 1000 1800; mg 40 120`) or, after the axes, one row
// of values (`; 350 348`).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ec::model {

using LabelledAxis = std::pair<std::string, std::vector<double>>;

// "rpm 1000 1800; mg 40 120; 350 348; 346 344", numbers to 10 digits.
std::string table_text(const std::vector<LabelledAxis>& axes, const std::vector<std::vector<double>>& rows = {});

// The words of a table's text or of one of its groups, split at white
// space: a label such as `rpm` first, then the values. Each table's reader
// checks them with its own messages.
std::vector<std::string> table_words(const std::string& group);

// The finite number a whole word spells (decimal or exponent form); none
// for anything else.
std::optional<double> table_number(const std::string& word);

}  // namespace ec::model
