// A run through time: the profile a user drives the engine with (speed and
// fuel or load over time), read from CSV, and the figures of the response.
#pragma once

#include <string>
#include <vector>

#include "model/config.h"
#include "model/engine.h"

namespace ec::model {

// The profile's rows: times rising (two rows at one time make a step),
// speed and, per row, either the fuel per cylinder and cycle or the load as
// a share of the full-load fuel at that speed.
struct Profile {
  std::vector<double> time_s, speed_rpm, value;
  bool load_percent = false;  // value: load_percent; else fuel_mass_mg
};

// Reads `time_s,speed_rpm,fuel_mass_mg` or `time_s,speed_rpm,load_percent`
// (any column order; blank lines and lines starting with # skipped).
// Refused (Error, "FILE:LINE: what is wrong"): unknown or missing columns,
// fields that are not numbers, times that fall or repeat more than twice,
// speeds outside 300 .. 5000 rpm, fuel outside 0 .. 400 mg, load outside
// 0 .. 100 %, fewer than two rows or no time between the first and the last.
Profile read_profile(const std::string& text, const std::string& source);

// Linear between rows; at a step (two rows at one time) the later row from
// its time on; held beyond the ends.
double profile_at(const std::vector<double>& time_s, const std::vector<double>& values, double t);

// The full-load fuel per cylinder and cycle over speed: full_load_fuel_table
// (linear, held beyond its ends); 0 without a table.
double full_load_fuel(const EngineConfig& c, double speed_rpm);

// The drive of a profile, times from its first row. load_percent needs a
// full_load_fuel_table: an Error says so.
Drive make_drive(const Profile& p, const EngineConfig& c);

// One row of transient.csv: a firing with the figures of its cycle.
struct TransientRow {
  Firing firing;
  double imep = 0;           // Pa, of the firing cylinder over its cycle
  const CycleFigures* cycle = nullptr;
};

std::vector<TransientRow> transient_rows(const RunResult& run);

// The response: times from the start of the change (the profile's first
// row from which it departs from its first values) to the first cycle end
// at which a figure has moved 90 % of the way from its settled start value
// to its final value, overshoot as the peak beyond the final value over
// the final value, the lowest lambda of the firings, and the last cycle
// against a settled run at the last row's speed and final injected fuel.
struct Response {
  double change_time = 0;    // s
  double torque_start = 0, torque_final = 0, boost_start = 0, boost_final = 0;
  double time_to_torque = -1, time_to_boost = -1;  // s; -1: never reached
  double torque_overshoot = 0, boost_overshoot = 0;  // share of the final value
  double lambda_min = 0;
  double limited_firings = 0;  // share of the firings the smoke limiter capped
  double final_fuel_mg = 0;    // mean injected in the last cycle
};

// The time from `from` at which the series first reaches 90 % of the way
// from `start` to `end`; -1 when it never does.
double time_to_90(const std::vector<double>& time, const std::vector<double>& value, double from, double start,
                  double end);

Response response(const RunResult& run, const Profile& p);

}  // namespace ec::model
