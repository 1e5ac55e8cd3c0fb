// Effective flow areas of the intake and exhaust valves over crank angle,
// from the library's lift scans (kvo_valai, kvo_valae).
#pragma once

#include <string>

#include "model/library.h"

namespace ec::model {

// One valve's scan. The scan may be given in any 720-degree span of angles,
// so an angle of the cylinder's 0..720 cycle is looked up shifted by -720,
// 0 or +720 degrees; only a shift that lands strictly inside the scan's
// window (phi1, phi2) can give an area, so only those are called. When the
// window is unknown or wider than a cycle, all three are called and summed.
struct ValveScan {
  Routine<1, 1> area_at;   // kvo_valai or kvo_valae
  bool window_known = false;
  double phi1 = 0, phi2 = 0;
};

// Reads the window from the scan file's first statement (`N, phi1, phi2`)
// with the library's reader. The library has read the file already with
// the same reader, so it reads here too; were it not to, every shift would
// be called, which gives the same areas.
ValveScan valve_scan(Routine<1, 1> entry, const std::string& scan_file);

double valve_area(const ValveScan& scan, double theta);

}  // namespace ec::model
