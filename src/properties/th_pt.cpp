#include "properties/th_pt.h"

#include <string_view>

#include "core/catalogue.h"
#include "properties/gasprop.h"

namespace ec::properties {

namespace {

// Element positions of th_PT's vectors, by their catalogue names.
consteval std::size_t in_at(std::string_view name) { return catalogue::input_index("th_PT", name); }
consteval std::size_t out_at(std::string_view name) { return catalogue::output_index("th_PT", name); }

}  // namespace

Vec<14> th_pt(const Vec<4>& in) {
  const double p = in[in_at("p")], T = in[in_at("T")], x = in[in_at("x")];
  std::int32_t mode = to_int32(in[in_at("mode")]);
  const GasProps g = gasprop(p, T, x, mode);
  Vec<14> out;
  // rho = p / (T R), from the unclamped p and T
  out[out_at("rho")] = p / (T * g.R);
  out[out_at("cp")] = g.cp;
  out[out_at("cv")] = g.cv;
  out[out_at("u")] = g.u;
  out[out_at("h")] = g.h;
  out[out_at("s")] = g.s;
  out[out_at("R")] = g.R;
  out[out_at("kappa")] = g.kappa;
  out[out_at("du_dp")] = g.du_dp;
  out[out_at("du_dT")] = g.du_dT;
  out[out_at("du_dx")] = g.du_dx;
  out[out_at("dR_dp")] = g.dR_dp;
  out[out_at("dR_dT")] = g.dR_dT;
  out[out_at("dR_dx")] = g.dR_dx;
  return out;
}

}  // namespace ec::properties
