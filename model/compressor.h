// The compressor (kvo_comres) drawing ambient air through the air filter
// and delivering it into the intake plenum through the charge-air cooler.
#pragma once

#include <optional>

#include "model/compressor_map.h"
#include "model/gas.h"

namespace ec::model {

struct CompressorSetup {
  double p_ambient = 0, T_ambient = 0;
  double p_inlet = 0;        // Pa, ambient less the air filter's drop
  double cooler_drop = 0;    // Pa, compressor outlet above the intake plenum
  double h_inlet0 = 0;       // J/kg of the inlet air in property mode 0
  double kappa_inlet = 0;
  double cooler_effectiveness = 0, T_coolant = 0;
  const CompressorMap* map = nullptr;  // null: the map's edges are unknown
};

struct CompressorPoint {
  Flow into_intake;          // cooled air entering the intake plenum
  double torque = 0;         // N m taken from the shaft
  double mdot = 0;           // kg/s
  double dh = 0;             // J/kg, enthalpy rise h2 - h1
  double dh_s = 0;           // J/kg, isentropic rise from the inlet state to the outlet pressure
  double cooler_heat = 0;    // W removed by the cooler
  double map_flow = 0;       // corrected volume flow from the map
  double ratio = 0;          // pressure ratio handed to the map, outlet over inlet
  double speed_corrected = 0;  // rev/s at 298 K
  bool fallback = false;     // the map gave its default flow (the lookup left the lines)
  bool off_line = false;     // the lookup moved to another line than its bracket's lower one
  bool surge = false;        // the map flow lies left of the measured surge line
  bool capped = false;       // the boost lies above the map's top: the ratio was held at it
};

// Compressor delivering into the intake plenum at p_im (its outlet lies the
// cooler's drop above) at shaft speed omega. T_delivery is the
// delivery temperature, carried from call to call as the start of its
// Newton steps.
CompressorPoint compressor(const GasContext& k, const CompressorSetup& s, double p_im, double omega,
                           double& T_delivery);

}  // namespace ec::model
