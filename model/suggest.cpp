#include "model/suggest.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace ec::model {

namespace {

// Levenshtein distance; with `fold`, letters compare without case.
std::size_t edit_distance(std::string_view a, std::string_view b, bool fold) {
  const auto same = [fold](char x, char y) {
    if (!fold) return x == y;
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string_view nearest(std::string_view name, std::span<const std::string_view> candidates) {
  std::string_view best;
  std::size_t best_folded = SIZE_MAX, best_exact = SIZE_MAX;
  for (const std::string_view c : candidates) {
    const std::size_t folded = edit_distance(name, c, true);
    const std::size_t exact = edit_distance(name, c, false);
    if (folded < best_folded || (folded == best_folded && exact < best_exact)) {
      best = c;
      best_folded = folded;
      best_exact = exact;
    }
  }
  return best;
}

std::optional<std::string_view> close_match(std::string_view name, std::span<const std::string_view> candidates) {
  const auto folded = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // Names that contain it, the nearest of them first.
  if (name.size() >= 3) {
    std::vector<std::string_view> containing;
    for (const std::string_view c : candidates) {
      if (folded(c).find(folded(name)) != std::string::npos) containing.push_back(c);
    }
    if (!containing.empty()) return nearest(name, containing);
  }
  if (candidates.empty()) return std::nullopt;
  const std::string_view best = nearest(name, candidates);
  if (3 * edit_distance(name, best, true) <= std::max(name.size(), best.size())) return best;
  return std::nullopt;
}

}  // namespace ec::model
