#include "simulate_csv.h"

#include <algorithm>
#include <sstream>

namespace ec::simulate {

using namespace ec::model;

std::string trace_csv(const std::vector<Sample>& trace) {
  std::ostringstream o;
  o.precision(10);
  o << "angle_deg,p_cyl1_Pa,T_cyl1_K,V_cyl1_m3,hrr_cyl1_J_per_deg,area_intake_valve_m2,area_exhaust_valve_m2,"
       "mdot_intake_valve_kg_s,mdot_exhaust_valve_kg_s,p_intake_manifold_Pa,T_intake_manifold_K,"
       "p_exhaust_manifold_Pa,T_exhaust_manifold_K,turbo_speed_rpm,mdot_compressor_kg_s,mdot_turbine_kg_s,"
       "mdot_wastegate_kg_s,wastegate_opening,turbine_area_m2,compressor_pressure_ratio,"
       "compressor_corrected_speed_rps,compressor_map_flow_m3s\n";
  for (const Sample& s : trace) {
    o << s.angle << ',' << s.p << ',' << s.T << ',' << s.V << ',' << s.hrr << ',' << s.area_in << ',' << s.area_ex
      << ',' << s.mdot_in << ',' << s.mdot_ex << ',' << s.p_intake << ',' << s.T_intake << ',' << s.p_exhaust << ','
      << s.T_exhaust << ',' << s.turbo_rpm << ',' << s.mdot_compressor << ',' << s.mdot_turbine << ','
      << s.mdot_wastegate << ',' << s.wastegate_opening << ',' << s.turbine_area << ',' << s.compressor_ratio << ','
      << s.compressor_speed_corr << ',' << s.compressor_map_flow << '\n';
  }
  return o.str();
}

std::string cycles_csv(const std::vector<CycleFigures>& cycles) {
  std::ostringstream o;
  o.precision(10);
  o << "cycle,valid,reasons,imep_Pa,fmep_Pa,bmep_Pa,p_max_Pa,p_max_angle_deg,T_max_K,T_max_angle_deg,ca10_deg,ca50_deg,"
       "ca90_deg,injection_start_deg,boost_Pa,T_intake_K,p_exhaust_Pa,T_exhaust_K,turbo_speed_rpm,turbo_speed_max_rpm,trapped_air_kg,"
       "lambda,no_eq_ppm,compressor_pressure_ratio,compressor_corrected_speed_rps,compressor_corrected_flow_m3s,"
       "wastegate_opening,turbine_area_m2,m_compressor_kg,m_turbine_kg,m_wastegate_kg,m_turbine_air_kg,m_fuel_kg,"
       "fuel_energy_J,work_J,wall_heat_J,wall_heat_piston_J,wall_heat_head_J,wall_heat_liner_J,exhaust_enthalpy_rise_J,"
       "air_filter_drop_Pa,cooler_drop_Pa,aftertreatment_drop_Pa,mass_residual_kg,mass_balance,energy_balance\n";
  for (const auto& f : cycles) {
    std::string why;
    for (const auto& r : f.reasons) why += (why.empty() ? "" : "; ") + r;
    std::replace(why.begin(), why.end(), '"', '\'');
    std::replace(why.begin(), why.end(), ',', ';');
    const Books& b = f.books;
    o << f.cycle << ',' << (f.reasons.empty() ? 1 : 0) << ",\"" << why << "\"," << f.imep << ',' << f.fmep << ','
      << f.bmep << ',' << f.p_max << ',' << f.p_max_angle << ',' << f.T_max << ',' << f.T_max_angle << ','
      << f.burn.ca10 << ',' << f.burn.ca50 << ',' << f.burn.ca90 << ',' << f.injection_start << ',' << f.boost << ',' << f.T_intake << ','
      << f.p_exhaust << ',' << f.T_exhaust << ',' << f.turbo_rpm << ',' << f.turbo_rpm_max << ',' << f.trapped_air
      << ',' << f.lambda << ',' << f.no_ppm << ',' << f.compressor_ratio << ',' << f.compressor_speed_corr << ','
      << f.compressor_flow_corr << ',' << f.wastegate_opening << ',' << f.turbine_area << ',' << b.m_compressor
      << ',' << b.m_turbine << ',' << b.m_wastegate << ',' << b.m_exhaust_air << ',' << b.m_fuel << ','
      << b.fuel_energy << ',' << b.work << ',' << b.wall_heat << ',' << b.wall_heat_piston << ','
      << b.wall_heat_head << ',' << b.wall_heat_liner << ',' << f.exhaust_enthalpy_rise << ',' << f.air_filter_drop
      << ',' << f.cooler_drop << ',' << f.aftertreatment_drop << ','
      << f.mass_residual << ',' << f.mass_balance << ',' << f.energy_balance << '\n';
  }
  return o.str();
}

}  // namespace ec::simulate
