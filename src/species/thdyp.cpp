#include "species/thdyp.h"

#include <string_view>

#include "core/catalogue.h"
#include "species/species.h"

namespace ec::species {

namespace {

// Element positions of Thdyp's vectors, by their catalogue names.
consteval std::size_t in_at(std::string_view name) { return catalogue::input_index("Thdyp", name); }
consteval std::size_t out_at(std::string_view name) { return catalogue::output_index("Thdyp", name); }

// The mole fractions are a block of twelve in species order.
constexpr std::size_t x_first = in_at("x_H");
static_assert(in_species_order(catalogue::find("Thdyp")->inputs, x_first, "x_"));

}  // namespace

Vec<7> thdyp(const Vec<14>& in) {
  const double p = in[in_at("p")], T = in[in_at("T")];
  Composition x;
  for (std::size_t i = 0; i < count; ++i) x[i] = in[x_first + i];
  const Mixture mix = mixture_constants(x);
  const Properties pr = properties(x, mix, T);
  Vec<7> out;
  out[out_at("R")] = mix.R;
  out[out_at("cp")] = pr.cp;
  out[out_at("cv")] = pr.cv;
  out[out_at("u")] = pr.u;
  out[out_at("h")] = pr.h;
  out[out_at("s")] = pr.s;
  // rho = p / (R T)
  out[out_at("rho")] = p / (mix.R * T);
  return out;
}

}  // namespace ec::species
