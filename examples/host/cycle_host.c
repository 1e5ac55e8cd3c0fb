/* A small host of the enginecycle library: the intake valve's flow area over
 * the intake stroke, then the gas properties and the heat release of one
 * cylinder at a few crank angles around firing top dead centre (360 deg).
 * Only the public header is used; every vector element is reached by its
 * name. Run it in a folder that holds the library's data files (kvo_valai
 * reads ITVSCAN.dat), such as the installed share/enginecycle/examples.
 *
 * Each call prints one line: the entry, its inputs, then named outputs, in
 * the shortest decimal form that reads back as the same double. */
#include <stdio.h>
#include <stdlib.h>

#include <enginecycle/enginecycle.h>

/* The shortest decimal form of v that reads back as exactly v: whole
 * numbers as such, others in the first "%.Ng" that reads back. */
static const char* shortest(double v, char* buf, size_t size) {
  int digits;
  if (v > -1e15 && v < 1e15) {
    snprintf(buf, size, "%.0f", v);
    if (strtod(buf, NULL) == v) return buf;
  }
  for (digits = 1; digits < 17; ++digits) {
    snprintf(buf, size, "%.*g", digits, v);
    if (strtod(buf, NULL) == v) return buf;
  }
  snprintf(buf, size, "%.17g", v);
  return buf;
}

static void print_inputs(const char* entry, const double* in, int count) {
  char buf[32];
  int i;
  printf("%s(", entry);
  for (i = 0; i < count; ++i) printf("%s%s", i ? ", " : "", shortest(in[i], buf, sizeof buf));
  printf(") ->");
}

static void print_output(const char* name, double value) {
  char buf[32];
  printf(" %s %s", name, shortest(value, buf, sizeof buf));
}

int main(void) {
  /* The cylinder's state at a few crank angles, as a host's cylinder model
   * would have it: pressure (Pa), temperature (K), fuel parameter. */
  static const struct {
    double theta, p, T, x;
  } states[] = {
      {330, 2.9e6, 720, 0},   {340, 4.6e6, 800, 0},     {350, 7.0e6, 860, 0},
      {355, 8.2e6, 885, 0},   {360, 9.0e6, 900, 0},     {365, 10.5e6, 1150, 0.2},
      {370, 11.2e6, 1500, 0.5}, {380, 10.0e6, 1700, 0.8}, {390, 8.0e6, 1650, 0.9},
      {400, 6.0e6, 1550, 1},  {420, 3.6e6, 1350, 1},
  };
  const double omega = 188.5; /* rad/s, 1800 rpm */
  const double Q = 3470;      /* J: 80 mg of fuel at 43.4 MJ/kg */
  size_t k;
  int phi;

  for (phi = 0; phi <= 225; phi += 45) {
    double in[EC_kvo_valai_IN_COUNT], out[EC_kvo_valai_OUT_COUNT];
    in[EC_kvo_valai_IN_phi] = phi;
    kvo_valai(in, NULL, out);
    print_inputs("kvo_valai", in, EC_kvo_valai_IN_COUNT);
    print_output("area", out[EC_kvo_valai_OUT_area]);
    printf("\n");
  }

  for (k = 0; k < sizeof states / sizeof states[0]; ++k) {
    double in[EC_th_PT_IN_COUNT], out[EC_th_PT_OUT_COUNT];
    in[EC_th_PT_IN_p] = states[k].p;
    in[EC_th_PT_IN_T] = states[k].T;
    in[EC_th_PT_IN_x] = states[k].x;
    in[EC_th_PT_IN_mode] = 0;
    th_PT(in, NULL, out);
    print_inputs("th_PT", in, EC_th_PT_IN_COUNT);
    print_output("rho", out[EC_th_PT_OUT_rho]);
    print_output("cp", out[EC_th_PT_OUT_cp]);
    print_output("kappa", out[EC_th_PT_OUT_kappa]);
    printf("\n");
  }

  /* Cylinder 1's heat release, kept in the library from call to call. */
  for (k = 0; k < sizeof states / sizeof states[0]; ++k) {
    double in[EC_kvo_rohr_IN_COUNT] = {0}, out[EC_kvo_rohr_OUT_COUNT];
    in[EC_kvo_rohr_IN_cylinder] = 1;
    in[EC_kvo_rohr_IN_theta_inj] = 352;
    in[EC_kvo_rohr_IN_theta] = states[k].theta;
    in[EC_kvo_rohr_IN_p] = states[k].p;
    in[EC_kvo_rohr_IN_T] = states[k].T;
    in[EC_kvo_rohr_IN_omega] = omega;
    in[EC_kvo_rohr_IN_Q] = Q;
    in[EC_kvo_rohr_IN_factor] = 1;
    in[EC_kvo_rohr_IN_shape] = 2; /* double Wiebe */
    in[EC_kvo_rohr_IN_c] = 1;
    in[EC_kvo_rohr_IN_d] = 1;
    kvo_rohr(in, NULL, out);
    print_inputs("kvo_rohr", in, EC_kvo_rohr_IN_COUNT);
    print_output("rate", out[EC_kvo_rohr_OUT_rate]);
    print_output("phase", out[EC_kvo_rohr_OUT_phase]);
    print_output("theta_soc", out[EC_kvo_rohr_OUT_theta_soc]);
    printf("\n");
  }
  return 0;
}
