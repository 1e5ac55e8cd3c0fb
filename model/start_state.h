// The state a run starts from: the plenums and the shaft scaled to the
// operating point, the cylinders filled from them.
#pragma once

#include <vector>

#include "model/compressor_map.h"
#include "model/config.h"
#include "model/cylinder.h"
#include "model/gas.h"
#include "model/geometry.h"
#include "model/stepper.h"

namespace ec::model {

// The cylinders in firing order, each with its number and angle offset.
std::vector<Cylinder> cylinders(const EngineConfig& c);

// Start values of the plenums and the shaft. A start key given (not 0) is
// taken as it is; the others are estimated for the point's speed and fuel,
// each from the values before it (given or estimated):
//   boost: the boost controller's or the held target; for a free shaft
//     p_im / p_a - 1 = k q n, q = m_f LHV / V_d the fuel's mean effective
//     pressure in bar, n in 1000 rpm, k = 0.026 (the turbine's enthalpy
//     supply follows the fuel's energy flow; k puts the default engine at
//     its settled boost at 1800 rpm and 80 mg, and gives p_im / p_a - 1
//     within 20 % across the settled points of its map); a controller's
//     target caps it, a held boost is taken as it is;
//   intake temperature: compressor delivery at an efficiency of 0.72,
//     T_delivery = T_a (1 + (PR^((kappa - 1) / kappa) - 1) / 0.72), then the
//     cooler, T_im = T_delivery - eps (T_delivery - T_coolant);
//   exhaust pressure: the boost (p3/p2 of 0.9 to 1.1 across the map);
//   exhaust temperature: a third of the fuel's energy heats the charge,
//     T_em = T_im + 0.35 m_f LHV / (cp (m_air + m_f)), cp = 1150 J/(kg K),
//     m_air = 0.9 p_im V_d / (R T_im);
//   shaft speed: the compressor map's speed at which the surge end of the
//     lines lies at the boost's pressure ratio / 0.95 (settled points sit
//     on the flat top of their line, a few per cent below its surge end),
//     at the ambient temperature.
struct StartValues {
  double p_intake = 0, T_intake = 0, p_exhaust = 0, T_exhaust = 0;
  double turbo_rpm = 0;
};

StartValues start_values(const EngineConfig& c, const Geometry& geo, double lhv, const CompressorMap* map);

// At engine angle theta0: the plenums at their start values; each cylinder
// filled from the intake plenum and compressed or expanded polytropically
// from BDC, or holding exhaust gas during its exhaust stroke.
State start_state(const GasContext& gas_context, const EngineConfig& c, const Geometry& geo,
                  const std::vector<Cylinder>& cyls, const StartValues& v, double theta0);

}  // namespace ec::model
