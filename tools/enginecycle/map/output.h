// What `enginecycle map` writes: map.csv, one row per point of the map, and
// the plots drawn from it with gnuplot.
#pragma once

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "search.h"

namespace ec::map {

struct Row {
  std::size_t point = 0;  // 1-based, in the order of the map
  Kind kind = Kind::fuel;
  double speed_rpm = 0;
  double target_bmep_bar = NAN;        // bmep rows only
  double load_percent = NAN;           // load rows only
  std::vector<Setting> settings;       // the row's own keys (varied keys, point-list columns)
  std::optional<Probe> probe;          // the run the row shows
  bool valid = false;
  std::vector<std::string> reasons;    // simulate's reasons, how the run failed, or why the search did
  std::vector<std::string> beyond;     // full-load limits the run breaks
  std::string limiting;                // full-load rows: what one step more fuel breaks
};

// The rows of a finished map. A search that is not complete gives a row
// with the reason in `unfinished` (empty: "no record").
std::vector<Row> rows_of(const std::vector<Search>& searches, const std::vector<bool>& complete,
                         const SearchSettings& settings, const std::map<std::size_t, std::string>& unfinished = {});

// The summary keys that map.csv carries as columns, in order.
const std::vector<std::string>& figure_columns();

// Writes `text` whole under FILE.part and renames it into place; throws
// tool::Error naming the file when either fails, leaving no partial file.
void write_whole(const std::filesystem::path& file, const std::string& text);

// map.csv: a header, then one line per row. Inputs are named after the
// engine-file keys (speed_rpm, fuel_mass_mg, then `columns`, the keys the
// rows set themselves); load_percent follows target_bmep_bar when
// `load_column`; figures are the summary's values as written there, empty
// where it has none.
void write_csv(const std::filesystem::path& file, const std::vector<Row>& rows,
               const std::vector<std::string>& columns = {}, bool load_column = false);

// Writes the plot data and the gnuplot scripts into `dir`/plots and runs
// gnuplot, each plot drawn under a partial name and renamed once whole;
// the names of the plots written, or the reason there are none (gnuplot
// missing or failing). A data file or plot that cannot be written throws
// tool::Error naming it.
struct PlotResult {
  std::vector<std::string> written;
  std::string problem;  // empty when gnuplot ran
};
// A figure of simulate's summary that the map draws as contours over
// speed x BMEP, in NAME.svg.
struct ContourQuantity {
  const char* name;             // file name without .svg
  const char* key;              // summary key
  const char* title;            // "quantity, unit"
  bool per_brake_work = false;  // a figure per brake work: none where the brake output is not positive
};
const std::vector<ContourQuantity>& contour_quantities();

// Every plot write_plots may draw, by file name.
const std::vector<std::string>& plot_names();

PlotResult write_plots(const std::filesystem::path& dir, const std::vector<Row>& rows,
                       const std::optional<std::filesystem::path>& compressor_map);

}  // namespace ec::map
