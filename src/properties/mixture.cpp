#include "properties/mixture.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/types.h"
#include "properties/fuelair.h"

namespace ec::properties {

namespace {

constexpr int tabulated_species = 6;  // O2, H2O, CO2, N2, CO, H2; Ar from a formula
constexpr int table_points = 41;       // T = 0, 100, ..., 4000 K
using Table = std::array<std::array<float, table_points>, tabulated_species>;

// Molar masses, kg/kmol, in table order (single precision).
constexpr std::array<float, species_count> molar_mass = {31.999f, 18.016f, 44.01f, 28.013f,
                                                          28.011f, 2.016f, 39.944f};

// Total enthalpy H, kcal/mol, including the enthalpy of formation.
constexpr Table enthalpy = {{
    // O2
    {0, 0.713f, 1.393f, 2.088f, 2.799f, 3.53f, 4.285f, 5.063f, 5.861f, 6.675f, 7.502f, 8.341f, 9.189f, 10.046f,
     10.91f, 11.781f, 12.658f, 13.54f, 14.429f, 15.324f, 16.224f, 17.129f, 18.041f, 18.957f, 19.879f, 20.807f,
     21.739f, 22.677f, 23.62f, 24.568f, 25.521f, 26.478f, 27.44f, 28.406f, 29.377f, 30.351f, 31.329f, 32.311f,
     33.296f, 34.284f, 35.276f},
    // H2O
    {-57.103f, -56.317f, -55.52f, -54.721f, -53.911f, -53.082f, -52.227f, -51.346f, -50.436f, -49.496f, -48.527f,
     -47.526f, -46.496f, -45.438f, -44.352f, -43.241f, -42.106f, -40.949f, -39.772f, -38.576f, -37.363f, -36.134f,
     -34.89f, -33.633f, -32.364f, -31.083f, -29.791f, -28.49f, -27.18f, -25.861f, -24.535f, -23.201f, -21.86f,
     -20.513f, -19.159f, -17.8f, -16.436f, -15.067f, -13.693f, -12.314f, -10.931f},
    // CO2
    {-93.965f, -93.198f, -92.534f, -91.711f, -90.769f, -89.74f, -88.64f, -87.482f, -86.274f, -85.025f, -83.743f,
     -82.431f, -81.095f, -79.739f, -78.365f, -76.977f, -75.575f, -74.162f, -72.74f, -71.309f, -69.87f, -68.424f,
     -66.972f, -65.515f, -64.053f, -62.586f, -61.114f, -59.639f, -58.16f, -56.678f, -55.192f, -53.703f, -52.212f,
     -50.717f, -49.22f, -47.721f, -46.219f, -44.715f, -43.209f, -41.7f, -40.189f},
    // N2
    {0, 0.685f, 1.388f, 2.085f, 2.782f, 3.485f, 4.197f, 4.925f, 5.668f, 6.427f, 7.201f, 7.989f, 8.79f, 9.601f,
     10.422f, 11.251f, 12.087f, 12.93f, 13.779f, 14.632f, 15.49f, 16.352f, 17.218f, 18.087f, 18.958f, 19.833f,
     20.71f, 21.589f, 22.47f, 23.352f, 24.237f, 25.123f, 26.011f, 26.901f, 27.791f, 28.683f, 29.577f, 30.471f,
     31.367f, 32.263f, 33.161f},
    // CO
    {-27.201f, -26.521f, -25.813f, -25.115f, -24.417f, -23.711f, -22.991f, -22.255f, -21.501f, -20.731f, -19.945f,
     -19.145f, -18.334f, -17.512f, -16.682f, -15.843f, -14.998f, -14.148f, -13.292f, -12.431f, -11.567f, -10.698f,
     -9.827f, -8.953f, -8.076f, -7.197f, -6.315f, -5.432f, -4.546f, -3.659f, -2.771f, -1.88f, -0.989f, -0.096f,
     0.799f, 1.694f, 2.591f, 3.489f, 4.388f, 5.288f, 6.188f},
    // H2
    {0, 0.759f, 1.362f, 2.037f, 2.731f, 3.43f, 4.13f, 4.832f, 5.538f, 6.25f, 6.968f, 7.694f, 8.428f, 9.172f,
     9.926f, 10.692f, 11.47f, 12.257f, 13.054f, 13.86f, 14.675f, 15.499f, 16.331f, 17.17f, 18.017f, 18.872f,
     19.732f, 20.599f, 21.472f, 22.35f, 23.234f, 24.122f, 25.016f, 25.915f, 26.818f, 27.727f, 28.64f, 29.559f,
     30.481f, 31.409f, 32.341f},
}};

// Specific heat cp, cal/(mol K).
constexpr Table heat_capacity = {{
    // O2
    {7.05f, 6.88f, 6.875f, 7.03f, 7.21f, 7.43f, 7.67f, 7.883f, 8.063f, 8.212f, 8.336f, 8.439f, 8.527f, 8.604f,
     8.674f, 8.738f, 8.8f, 8.858f, 8.916f, 8.973f, 9.029f, 9.084f, 9.139f, 9.194f, 9.248f, 9.301f, 9.354f,
     9.405f, 9.455f, 9.503f, 9.551f, 9.596f, 9.64f, 9.682f, 9.723f, 9.762f, 9.799f, 9.835f, 9.869f, 9.901f,
     9.932f},
    // H2O
    {7.885f, 7.945f, 7.98f, 8.045f, 8.195f, 8.42f, 8.676f, 8.954f, 9.246f, 9.547f, 9.851f, 10.152f, 10.444f,
     10.723f, 10.987f, 11.233f, 11.462f, 11.674f, 11.869f, 12.048f, 12.214f, 12.366f, 12.505f, 12.634f, 12.753f,
     12.863f, 12.965f, 13.059f, 13.146f, 13.228f, 13.304f, 13.374f, 13.441f, 13.503f, 13.562f, 13.617f, 13.669f,
     13.718f, 13.764f, 13.808f, 13.85f},
    // CO2
    {7.405f, 7.42f, 7.435f, 8.825f, 9.895f, 10.669f, 11.31f, 11.846f, 12.293f, 12.667f, 12.98f, 13.243f, 13.466f,
     13.656f, 13.815f, 13.953f, 14.074f, 14.177f, 14.269f, 14.352f, 14.424f, 14.489f, 14.547f, 14.6f, 14.648f,
     14.692f, 14.734f, 14.771f, 14.807f, 14.841f, 14.873f, 14.902f, 14.93f, 14.956f, 14.982f, 15.006f, 15.03f,
     15.053f, 15.075f, 15.097f, 15.119f},
    // N2
    {6.85f, 6.94f, 6.95f, 6.96f, 6.993f, 7.067f, 7.196f, 7.35f, 7.512f, 7.67f, 7.815f, 7.945f, 8.061f, 8.162f,
     8.252f, 8.33f, 8.398f, 8.458f, 8.512f, 8.559f, 8.601f, 8.638f, 8.672f, 8.703f, 8.731f, 8.756f, 8.779f, 8.8f,
     8.82f, 8.838f, 8.855f, 8.871f, 8.886f, 8.9f, 8.914f, 8.927f, 8.939f, 8.95f, 8.962f, 8.972f, 8.983f},
    // CO
    {6.8f, 6.94f, 6.956f, 6.965f, 7.013f, 7.12f, 7.276f, 7.45f, 7.624f, 7.786f, 7.931f, 8.057f, 8.168f, 8.263f,
     8.346f, 8.417f, 8.48f, 8.535f, 8.583f, 8.626f, 8.664f, 8.698f, 8.728f, 8.756f, 8.781f, 8.804f, 8.825f,
     8.844f, 8.863f, 8.879f, 8.895f, 8.91f, 8.924f, 8.937f, 8.949f, 8.961f, 8.973f, 8.984f, 8.994f, 9.004f,
     9.014f},
    // H2
    {7.59f, 6.81f, 6.39f, 6.895f, 6.974f, 6.993f, 7.009f, 7.036f, 7.087f, 7.148f, 7.219f, 7.3f, 7.39f, 7.49f,
     7.6f, 7.72f, 7.823f, 7.921f, 8.016f, 8.108f, 8.195f, 8.279f, 8.358f, 8.434f, 8.506f, 8.575f, 8.639f, 8.7f,
     8.757f, 8.81f, 8.859f, 8.911f, 8.962f, 9.012f, 9.061f, 9.11f, 9.158f, 9.205f, 9.252f, 9.297f, 9.342f},
}};

// Entropy s0 at 100000 Pa, cal/(mol K).
constexpr Table entropy = {{
    // O2
    {0, 41.421f, 46.244f, 49.073f, 51.117f, 52.748f, 54.124f, 55.275f, 56.387f, 57.346f, 58.218f, 59.017f,
     59.755f, 60.441f, 61.081f, 61.682f, 62.248f, 62.783f, 63.291f, 63.775f, 64.236f, 64.678f, 65.102f, 65.509f,
     65.902f, 66.28f, 66.646f, 67, 67.343f, 67.676f, 67.999f, 68.309f, 68.618f, 68.911f, 69.205f, 69.564f,
     69.763f, 70.029f, 70.295f, 70.548f, 70.805f},
    // H2O
    {0, 36.422f, 41.942f, 45.181f, 47.51f, 49.36f, 50.917f, 52.275f, 53.49f, 54.596f, 55.618f, 56.571f, 57.467f,
     58.314f, 59.118f, 59.885f, 60.602f, 61.304f, 61.976f, 62.623f, 63.245f, 63.845f, 64.442f, 64.981f, 65.521f,
     66.044f, 66.551f, 67.042f, 67.518f, 67.98f, 68.447f, 68.879f, 69.31f, 69.719f, 70.128f, 70.517f, 70.907f,
     71.278f, 71.648f, 71.817f, 72.357f},
    // CO2
    {0, 42.798f, 47.784f, 51.141f, 53.843f, 56.135f, 58.138f, 59.922f, 61.533f, 63.003f, 64.355f, 65.605f,
     66.766f, 67.851f, 68.869f, 69.827f, 70.731f, 71.587f, 72.4f, 73.173f, 73.911f, 74.616f, 75.292f, 75.939f,
     76.562f, 77.161f, 77.738f, 78.293f, 78.831f, 79.351f, 79.855f, 80.336f, 80.817f, 81.27f, 81.724f, 81.991f,
     82.258f, 82.894f, 83.394f, 83.781f, 84.168f},
    // N2
    {0, 38.187f, 43.007f, 45.828f, 47.832f, 49.4f, 50.699f, 51.82f, 52.811f, 53.705f, 54.52f, 55.271f, 55.968f,
     56.617f, 57.224f, 57.796f, 58.336f, 58.847f, 59.332f, 59.794f, 60.233f, 60.654f, 61.057f, 61.443f, 61.813f,
     62.17f, 62.514f, 62.846f, 63.166f, 63.476f, 63.776f, 64.064f, 64.348f, 64.618f, 64.888f, 65.143f, 65.398f,
     65.639f, 65.881f, 66.111f, 66.341f},
    // CO
    {0, 39.62f, 44.45f, 47.272f, 49.279f, 50.855f, 52.166f, 53.3f, 54.306f, 55.213f, 56.041f, 56.803f, 57.508f,
     58.781f, 59.36f, 59.905f, 60.421f, 60.91f, 61.374f, 61.375f, 61.818f, 62.241f, 62.646f, 63.035f, 63.408f,
     63.767f, 64.113f, 64.445f, 64.768f, 65.08f, 65.381f, 65.668f, 65.995f, 66.226f, 66.497f, 66.753f, 67.009f,
     67.252f, 67.495f, 67.726f, 67.956f},
    // H2
    {0, 24.407f, 28.539f, 31.227f, 33.265f, 34.823f, 36.099f, 37.182f, 38.124f, 38.963f, 39.719f, 40.411f,
     41.049f, 41.644f, 42.203f, 42.732f, 43.233f, 43.711f, 44.166f, 44.601f, 45.019f, 45.421f, 45.808f, 46.181f,
     46.542f, 46.89f, 47.228f, 47.555f, 47.872f, 48.181f, 48.479f, 48.768f, 49.054f, 49.57f, 49.6f, 49.861f,
     50.121f, 50.37f, 50.619f, 50.858f, 51.096f},
}};

const double Ru = sp(8314.4f);  // J/(kmol K)

using Species = std::array<double, species_count>;

// The three caches; each is empty until its first fill. The composition
// cache also keeps ln y of every fraction above 0, which every refill of
// the entropy terms needs and which changes only with the composition.
struct CompositionCache {
  bool filled = false;
  double x = 0;
  Species y{}, dy{}, ln_y{};
};
struct SpeciesCache {
  bool filled = false;
  double T = 0;
  Species H{}, cp{}, s0{};  // J/kmol, J/(kmol K), J/(kmol K)
};
struct EntropyCache {
  bool filled = false;
  double p = 0;
  Species sigma{};  // s0 - (ln(p/p0) + ln y) Ru, J/(kmol K)
  double lambda = 0;  // ln(p/p0) of exactly the pressure p above
};

// The last evaluation, inputs bit for bit. Every evaluation replaces it, so
// it always describes the caches as they are: a call with the same inputs
// would find every cache test as that evaluation left it and compute the
// same result, which is therefore returned as it stands. That holds only
// when the evaluation used T itself in Um; one that refilled the species
// values at a clamped T is not kept, because a repeat would reuse those
// values with T unclamped.
struct LastEvaluation {
  bool kept = false;
  std::uint64_t p = 0, T = 0, x = 0;
  MixtureProps result;  // also what a call with data that are not valid returns
};

CompositionCache composition_cache;
SpeciesCache species_cache;
EntropyCache entropy_cache;
LastEvaluation last_evaluation;

void compute_composition(const FuelAirTable& t, double x) {
  double xc = x >= 0 ? x : 0;  // also NaN -> 0
  if (xc > t.xmax) xc = t.xmax;
  int s = 0;
  if (xc <= 1) s = 0;
  if (xc > 1 && xc <= t.X1) s = 1;
  if (xc > t.X1 && xc <= t.X2) s = 2;
  // y_k = (x b_k + a_k) beta, dy_k/dx = (b_k - y_k d) beta, beta = 1/(x d + c).
  const double beta = 1 / (xc * t.d[s] + t.c[s]);
  for (int k = 0; k < species_count; ++k) {
    const double y = (xc * t.b[s][k] + t.a[s][k]) * beta;
    composition_cache.y[k] = y;
    composition_cache.dy[k] = (t.b[s][k] - y * t.d[s]) * beta;
    composition_cache.ln_y[k] = y > 0 ? std::log(y) : 0;
  }
  composition_cache.x = xc;
  composition_cache.filled = true;
}

// Returns the temperature the species values belong to (clamped to 0..4000 K).
double compute_species(double T) {
  if (!(T >= 0)) T = 0;
  if (T > 4000) T = 4000;
  const double xi = T * sp(0.01f);
  const int i = static_cast<int>(xi);
  const double f = xi - i;
  auto interpolate = [&](const std::array<float, table_points>& v) {
    return double(v[i]) + (double(v[i + 1]) - double(v[i])) * f;
  };
  auto& c = species_cache;
  for (int k = 0; k < tabulated_species; ++k) {
    c.H[k] = interpolate(enthalpy[k]);
    c.cp[k] = interpolate(heat_capacity[k]);
    c.s0[k] = interpolate(entropy[k]);
  }
  // Argon, monatomic: H = 0.0049682 T kcal/mol, cp = 4.9682 cal/(mol K),
  // s0 = 4.9682 ln(T/293.15) + 36.9822 cal/(mol K).
  c.H[species_Ar] = sp(0.0049682f) * T;
  c.cp[species_Ar] = sp(4.9682f);
  c.s0[species_Ar] = T > 0 ? sp(4.9682f) * std::log(T / sp(293.15f)) + sp(36.9822f) : sp(36.9822f);
  for (int k = 0; k < species_count; ++k) {
    c.H[k] *= 4.184e6;
    c.cp[k] *= 4184;
    c.s0[k] *= 4184;
  }
  c.T = T;
  c.filled = true;
  return T;
}

void compute_entropy_terms(double p) {
  auto& e = entropy_cache;
  if (!(e.filled && p == e.p)) e.lambda = std::log(p / 100000);
  const double lambda = e.lambda;
  for (int k = 0; k < species_count; ++k) {
    const double y = composition_cache.y[k];
    e.sigma[k] = y > 0 ? species_cache.s0[k] - (lambda + composition_cache.ln_y[k]) * Ru : 0;
  }
  entropy_cache.p = p;
  entropy_cache.filled = true;
}

// Mole-fraction sum over the six tabulated species as (t0 + t2 + t4) +
// (t1 + t3 + t5), argon's term added last.
template <class Term>
double species_sum(Term term) {
  return ((term(0) + term(2) + term(4)) + (term(1) + term(3) + term(5))) + term(species_Ar);
}

}  // namespace

MixtureProps species_mixture(double p, double T, double x) {
  const std::uint64_t p_bits = std::bit_cast<std::uint64_t>(p);
  const std::uint64_t T_bits = std::bit_cast<std::uint64_t>(T);
  const std::uint64_t x_bits = std::bit_cast<std::uint64_t>(x);
  const LastEvaluation& last = last_evaluation;
  if (last.kept && last.p == p_bits && last.T == T_bits && last.x == x_bits) return last.result;

  if (p <= 0) p = 1;
  const FuelAirTable& table = fuel_air_table();
  if (!table.valid) return last_evaluation.result;

  const bool same_x = composition_cache.filled && std::abs(x - composition_cache.x) < sp(1e-6f);
  if (!same_x) compute_composition(table, x);

  const bool same_T = species_cache.filled && std::abs(T - species_cache.T) < sp(0.02f);
  const double T_in = T;
  if (!same_T) T = compute_species(T);

  const bool same_p = entropy_cache.filled && std::abs(p - entropy_cache.p) < 100;
  if (!(same_T && same_x && same_p)) compute_entropy_terms(p);

  const Species& y = composition_cache.y;
  const Species& dy = composition_cache.dy;
  const Species& H = species_cache.H;
  const Species& cp = species_cache.cp;
  const Species& sigma = entropy_cache.sigma;
  auto M_k = [](int k) { return double(molar_mass[k]); };

  // Molar mixture values: M, Hm, Sm, CPm and the x-slopes dM, dH.
  const double M = species_sum([&](int k) { return y[k] * M_k(k); });
  const double Hm = species_sum([&](int k) { return y[k] * H[k]; });
  const double Sm = species_sum([&](int k) { return y[k] * sigma[k]; });
  const double CPm = species_sum([&](int k) { return y[k] * cp[k]; });
  const double Um = Hm - T * Ru;
  const double CVm = CPm - Ru;
  const double dM = species_sum([&](int k) { return M_k(k) * dy[k]; });
  const double dH = species_sum([&](int k) { return H[k] * dy[k]; });

  MixtureProps r;
  r.R = Ru / M;
  r.h = Hm / M;
  r.u = Um / M;
  r.s = Sm / M;
  r.cp = CPm / M;
  r.cv = CVm / M;
  r.dR_dx = (dM * r.R) / (0 - M);
  r.du_dx = (dH - r.u * dM) / M;
  last_evaluation.kept = std::bit_cast<std::uint64_t>(T) == std::bit_cast<std::uint64_t>(T_in);
  last_evaluation.p = p_bits, last_evaluation.T = T_bits, last_evaluation.x = x_bits;
  last_evaluation.result = r;
  return r;
}

}  // namespace ec::properties
