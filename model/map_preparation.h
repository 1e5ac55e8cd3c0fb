// Preparation of a measured compressor map for the library's lookup, as 1D
// engine codes pre-process maps before a run:
// - speed lines below the slowest measured line by the similarity laws
//   (flow ~ N, isentropic head ~ N^2, efficiency held at the same point of
//   the line);
// - every line extended past its measured surge end towards zero flow with
//   a slowly rising head, up to one common top pressure ratio, and past its
//   choke end at constant flow down to a pressure ratio of 1, so that every
//   line has data over the whole pressure-ratio axis;
// - lines inserted between neighbouring lines, interpolated at the same
//   relative position along the line between choke and surge, where the
//   surge pressure ratio changes most from line to line.
// Every measured point is kept as it is. The measured surge ends stay with
// the lines as the limit of valid operation.
#pragma once

#include <string>
#include <vector>

#include "model/compressor_map.h"

namespace ec::model {

enum class LineKind { measured, similarity, interpolated };

struct PreparedLine {
  LineKind kind = LineKind::measured;
  double speed = 0;                      // rev/s at 298 K
  // Points in ascending pressure ratio, the same ratios in both maps.
  std::vector<double> ratio, flow, efficiency;
  double surge_flow = 0, surge_ratio = 0;  // the line's measured (or derived) surge end
  double choke_ratio = 0;                // and its choke end
  double scale = 0;                      // similarity: speed as a share of the slowest measured line
};

struct PreparedMaps {
  std::vector<PreparedLine> lines;
  double ratio_top = 0;                  // the common top of every line
};

// The library's grid capacity, which a prepared map must keep within.
constexpr std::size_t map_line_capacity = 69, map_point_capacity = 483;

// Maps that cannot be prepared (lines that differ between the maps, are out
// of order or not lines of falling flow, or a result beyond the grid) throw
// Error saying why.
PreparedMaps prepare_maps(const std::vector<MapLine>& flow, const std::vector<MapLine>& efficiency);

// The prepared flow map as the lookup sees it, with the measured surge ends.
CompressorMap prepared_flow_map(const PreparedMaps& p);

// komdat.dat (flow) or etadat.dat (efficiency) text of the prepared maps,
// each value written so that it reads back as the same double.
std::string prepared_map_text(const PreparedMaps& p, bool efficiency);

}  // namespace ec::model
