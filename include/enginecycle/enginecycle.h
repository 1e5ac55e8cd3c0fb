/* enginecycle: the C interface of the engine-cycle library.
 *
 * Generated from the library's catalogue (enginecycle/catalogue.hpp) by
 * enginecycle_gen; do not edit. After a change to the catalogue, run
 *   cmake --build build --target enginecycle_header
 * A test fails while this file and the catalogue differ.
 *
 * Every entry point has one shape: it reads EC_<entry>_IN_COUNT doubles
 * from `in`, writes EC_<entry>_OUT_COUNT doubles to `out` and returns 0;
 * `unused` is never read, and `in` and `out` may be the same array. The
 * elements have named positions, spelled as the catalogue names them:
 *   double in[EC_th_PT_IN_COUNT], out[EC_th_PT_OUT_COUNT];
 *   in[EC_th_PT_IN_p] = 2e6;  ...
 *   th_PT(in, NULL, out);
 *   cp = out[EC_th_PT_OUT_cp];
 * `enginecycle describe ENTRY` prints the same names with units and
 * meanings. The data files the library reads (fuelairc.dat, komdat.dat,
 * etadat.dat, ITVSCAN.dat, EXVSCAN.dat) are taken from the current working
 * directory of the process, at the first call that needs each.
 *
 * A host that loads the library at run time by name (dlopen, LoadLibrary)
 * and keeps entry points in variables of their own names may define
 * ENGINECYCLE_NO_PROTOTYPES before including this file: the entry-point
 * type and the positions remain.
 */
#ifndef ENGINECYCLE_ENGINECYCLE_H
#define ENGINECYCLE_ENGINECYCLE_H

#define ENGINECYCLE_VERSION_MAJOR 0
#define ENGINECYCLE_VERSION_MINOR 1
#define ENGINECYCLE_VERSION_PATCH 0
#define ENGINECYCLE_VERSION_STRING "0.1.0"

/* The C calling convention on every platform: arguments pushed right to
 * left and removed by the caller (__cdecl on 32-bit Windows). */
#if defined(_WIN32)
#define ENGINECYCLE_CALL __cdecl
#else
#define ENGINECYCLE_CALL
#endif

/* Exported by the library's own build (which defines ENGINECYCLE_BUILD),
 * imported from enginecycle.dll by a Windows host linking its import
 * library. */
#if defined(_WIN32)
#if defined(ENGINECYCLE_BUILD)
#define ENGINECYCLE_API __declspec(dllexport)
#else
#define ENGINECYCLE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ENGINECYCLE_API __attribute__((visibility("default")))
#else
#define ENGINECYCLE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The type of every entry point. */
typedef int (ENGINECYCLE_CALL *enginecycle_entry)(const double* in, void* unused, double* out);

/* The number of entry points. */
enum { EC_ENTRY_COUNT = 21 };

/* Initialize: does nothing, returns 0 */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL Initialize(const double* in, void* unused, double* out);
#endif
enum {
  EC_Initialize_IN_COUNT = 0
};
enum {
  EC_Initialize_OUT_COUNT = 0
};

/* Terminate: does nothing, returns 0 */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL Terminate(const double* in, void* unused, double* out);
#endif
enum {
  EC_Terminate_IN_COUNT = 0
};
enum {
  EC_Terminate_OUT_COUNT = 0
};

/* th_PT: gas properties at pressure, temperature and fuel parameter */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL th_PT(const double* in, void* unused, double* out);
#endif
enum {
  EC_th_PT_IN_p     = 0,  /* [Pa] pressure */
  EC_th_PT_IN_T     = 1,  /* [K] temperature */
  EC_th_PT_IN_x     = 2,  /* [-] fuel parameter (equivalence ratio of the burnt mixture, 0 = air) */
  EC_th_PT_IN_mode  = 3,  /* [-] 0 correlation, 1 species tables, other values act as 0 (truncated to an integer) */
  EC_th_PT_IN_COUNT = 4
};
enum {
  EC_th_PT_OUT_rho   = 0,  /* [kg/m3] density p/(T*R) from the unclamped p and T */
  EC_th_PT_OUT_cp    = 1,  /* [J/(kg K)] specific heat at constant pressure */
  EC_th_PT_OUT_cv    = 2,  /* [J/(kg K)] specific heat at constant volume */
  EC_th_PT_OUT_u     = 3,  /* [J/kg] specific internal energy */
  EC_th_PT_OUT_h     = 4,  /* [J/kg] specific enthalpy */
  EC_th_PT_OUT_s     = 5,  /* [J/(kg K)] specific entropy */
  EC_th_PT_OUT_R     = 6,  /* [J/(kg K)] effective gas constant, p v = R T */
  EC_th_PT_OUT_kappa = 7,  /* [-] ratio of specific heats */
  EC_th_PT_OUT_du_dp = 8,  /* [J/(kg Pa)] slope of u with pressure */
  EC_th_PT_OUT_du_dT = 9,  /* [J/(kg K)] slope of u with temperature */
  EC_th_PT_OUT_du_dx = 10, /* [J/kg] slope of u with the fuel parameter */
  EC_th_PT_OUT_dR_dp = 11, /* [J/(kg K Pa)] slope of R with pressure */
  EC_th_PT_OUT_dR_dT = 12, /* [J/(kg K2)] slope of R with temperature */
  EC_th_PT_OUT_dR_dx = 13, /* [J/(kg K)] slope of R with the fuel parameter */
  EC_th_PT_OUT_COUNT = 14
};

/* th_mEV: pressure and temperature of a charge from mass, fuel, energy, volume */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL th_mEV(const double* in, void* unused, double* out);
#endif
enum {
  EC_th_mEV_IN_m     = 0,  /* [kg] mass of the charge */
  EC_th_mEV_IN_mf    = 1,  /* [kg] mass of fuel contained in the charge */
  EC_th_mEV_IN_U     = 2,  /* [J] internal energy of the charge */
  EC_th_mEV_IN_V     = 3,  /* [m3] volume */
  EC_th_mEV_IN_mode  = 4,  /* [-] property mode of the table, used by the first call only (truncated to an integer) */
  EC_th_mEV_IN_fs    = 5,  /* [-] stoichiometric fuel-air mass ratio */
  EC_th_mEV_IN_COUNT = 6
};
enum {
  EC_th_mEV_OUT_p     = 0,  /* [Pa] pressure */
  EC_th_mEV_OUT_T     = 1,  /* [K] temperature */
  EC_th_mEV_OUT_x     = 2,  /* [-] fuel parameter used (0 to 1) */
  EC_th_mEV_OUT_COUNT = 3
};

/* th_MEP: temperature and pressure of a twelve-species charge */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL th_MEP(const double* in, void* unused, double* out);
#endif
enum {
  EC_th_MEP_IN_n_H   = 0,  /* [any] amount of H */
  EC_th_MEP_IN_n_O   = 1,  /* [any] amount of O */
  EC_th_MEP_IN_n_N   = 2,  /* [any] amount of N */
  EC_th_MEP_IN_n_H2  = 3,  /* [any] amount of H2 */
  EC_th_MEP_IN_n_OH  = 4,  /* [any] amount of OH */
  EC_th_MEP_IN_n_CO  = 5,  /* [any] amount of CO */
  EC_th_MEP_IN_n_NO  = 6,  /* [any] amount of NO */
  EC_th_MEP_IN_n_O2  = 7,  /* [any] amount of O2 */
  EC_th_MEP_IN_n_H2O = 8,  /* [any] amount of H2O */
  EC_th_MEP_IN_n_CO2 = 9,  /* [any] amount of CO2 */
  EC_th_MEP_IN_n_N2  = 10, /* [any] amount of N2 */
  EC_th_MEP_IN_n_Ar  = 11, /* [any] amount of Ar */
  EC_th_MEP_IN_m     = 12, /* [kg] mass of the charge */
  EC_th_MEP_IN_U     = 13, /* [J] thermal internal energy of the charge (from 0 K) */
  EC_th_MEP_IN_V     = 14, /* [m3] volume of the charge */
  EC_th_MEP_IN_T0    = 15, /* [K] starting temperature of the iteration */
  EC_th_MEP_IN_COUNT = 16
};
enum {
  EC_th_MEP_OUT_T     = 0,  /* [K] temperature */
  EC_th_MEP_OUT_p     = 1,  /* [Pa] pressure m R T / V */
  EC_th_MEP_OUT_x_H   = 2,  /* [-] mole fraction of H */
  EC_th_MEP_OUT_x_O   = 3,  /* [-] mole fraction of O */
  EC_th_MEP_OUT_x_N   = 4,  /* [-] mole fraction of N */
  EC_th_MEP_OUT_x_H2  = 5,  /* [-] mole fraction of H2 */
  EC_th_MEP_OUT_x_OH  = 6,  /* [-] mole fraction of OH */
  EC_th_MEP_OUT_x_CO  = 7,  /* [-] mole fraction of CO */
  EC_th_MEP_OUT_x_NO  = 8,  /* [-] mole fraction of NO */
  EC_th_MEP_OUT_x_O2  = 9,  /* [-] mole fraction of O2 */
  EC_th_MEP_OUT_x_H2O = 10, /* [-] mole fraction of H2O */
  EC_th_MEP_OUT_x_CO2 = 11, /* [-] mole fraction of CO2 */
  EC_th_MEP_OUT_x_N2  = 12, /* [-] mole fraction of N2 */
  EC_th_MEP_OUT_x_Ar  = 13, /* [-] mole fraction of Ar */
  EC_th_MEP_OUT_COUNT = 14
};

/* th_MEV2: as th_MEP, pressure first */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL th_MEV2(const double* in, void* unused, double* out);
#endif
enum {
  EC_th_MEV2_IN_n_H   = 0,  /* [any] amount of H */
  EC_th_MEV2_IN_n_O   = 1,  /* [any] amount of O */
  EC_th_MEV2_IN_n_N   = 2,  /* [any] amount of N */
  EC_th_MEV2_IN_n_H2  = 3,  /* [any] amount of H2 */
  EC_th_MEV2_IN_n_OH  = 4,  /* [any] amount of OH */
  EC_th_MEV2_IN_n_CO  = 5,  /* [any] amount of CO */
  EC_th_MEV2_IN_n_NO  = 6,  /* [any] amount of NO */
  EC_th_MEV2_IN_n_O2  = 7,  /* [any] amount of O2 */
  EC_th_MEV2_IN_n_H2O = 8,  /* [any] amount of H2O */
  EC_th_MEV2_IN_n_CO2 = 9,  /* [any] amount of CO2 */
  EC_th_MEV2_IN_n_N2  = 10, /* [any] amount of N2 */
  EC_th_MEV2_IN_n_Ar  = 11, /* [any] amount of Ar */
  EC_th_MEV2_IN_m     = 12, /* [kg] mass of the charge */
  EC_th_MEV2_IN_U     = 13, /* [J] thermal internal energy of the charge (from 0 K) */
  EC_th_MEV2_IN_V     = 14, /* [m3] volume of the charge */
  EC_th_MEV2_IN_T0    = 15, /* [K] starting temperature of the iteration */
  EC_th_MEV2_IN_COUNT = 16
};
enum {
  EC_th_MEV2_OUT_p     = 0,  /* [Pa] pressure m R T / V */
  EC_th_MEV2_OUT_T     = 1,  /* [K] temperature */
  EC_th_MEV2_OUT_x_H   = 2,  /* [-] mole fraction of H */
  EC_th_MEV2_OUT_x_O   = 3,  /* [-] mole fraction of O */
  EC_th_MEV2_OUT_x_N   = 4,  /* [-] mole fraction of N */
  EC_th_MEV2_OUT_x_H2  = 5,  /* [-] mole fraction of H2 */
  EC_th_MEV2_OUT_x_OH  = 6,  /* [-] mole fraction of OH */
  EC_th_MEV2_OUT_x_CO  = 7,  /* [-] mole fraction of CO */
  EC_th_MEV2_OUT_x_NO  = 8,  /* [-] mole fraction of NO */
  EC_th_MEV2_OUT_x_O2  = 9,  /* [-] mole fraction of O2 */
  EC_th_MEV2_OUT_x_H2O = 10, /* [-] mole fraction of H2O */
  EC_th_MEV2_OUT_x_CO2 = 11, /* [-] mole fraction of CO2 */
  EC_th_MEV2_OUT_x_N2  = 12, /* [-] mole fraction of N2 */
  EC_th_MEV2_OUT_x_Ar  = 13, /* [-] mole fraction of Ar */
  EC_th_MEV2_OUT_COUNT = 14
};

/* Thdyp: properties of a twelve-species mixture at p and T */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL Thdyp(const double* in, void* unused, double* out);
#endif
enum {
  EC_Thdyp_IN_p     = 0,  /* [Pa] pressure (used for the density only) */
  EC_Thdyp_IN_T     = 1,  /* [K] temperature */
  EC_Thdyp_IN_x_H   = 2,  /* [-] mole fraction (used unnormalised) of H */
  EC_Thdyp_IN_x_O   = 3,  /* [-] mole fraction (used unnormalised) of O */
  EC_Thdyp_IN_x_N   = 4,  /* [-] mole fraction (used unnormalised) of N */
  EC_Thdyp_IN_x_H2  = 5,  /* [-] mole fraction (used unnormalised) of H2 */
  EC_Thdyp_IN_x_OH  = 6,  /* [-] mole fraction (used unnormalised) of OH */
  EC_Thdyp_IN_x_CO  = 7,  /* [-] mole fraction (used unnormalised) of CO */
  EC_Thdyp_IN_x_NO  = 8,  /* [-] mole fraction (used unnormalised) of NO */
  EC_Thdyp_IN_x_O2  = 9,  /* [-] mole fraction (used unnormalised) of O2 */
  EC_Thdyp_IN_x_H2O = 10, /* [-] mole fraction (used unnormalised) of H2O */
  EC_Thdyp_IN_x_CO2 = 11, /* [-] mole fraction (used unnormalised) of CO2 */
  EC_Thdyp_IN_x_N2  = 12, /* [-] mole fraction (used unnormalised) of N2 */
  EC_Thdyp_IN_x_Ar  = 13, /* [-] mole fraction (used unnormalised) of Ar */
  EC_Thdyp_IN_COUNT = 14
};
enum {
  EC_Thdyp_OUT_R     = 0,  /* [J/(kg K)] specific gas constant */
  EC_Thdyp_OUT_cp    = 1,  /* [J/(kg K)] specific heat at constant pressure */
  EC_Thdyp_OUT_cv    = 2,  /* [J/(kg K)] specific heat at constant volume */
  EC_Thdyp_OUT_u     = 3,  /* [J/kg] thermal internal energy */
  EC_Thdyp_OUT_h     = 4,  /* [J/kg] thermal enthalpy */
  EC_Thdyp_OUT_s     = 5,  /* [J/(kg K)] standard-state entropy */
  EC_Thdyp_OUT_rho   = 6,  /* [kg/m3] density p/(R T) */
  EC_Thdyp_OUT_COUNT = 7
};

/* kvo_eq: equilibrium composition of combustion products */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_eq(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_eq_IN_p     = 0,  /* [Pa] pressure */
  EC_kvo_eq_IN_T     = 1,  /* [K] temperature (open window 600 to 4000 K) */
  EC_kvo_eq_IN_phi   = 2,  /* [-] fuel-air equivalence ratio */
  EC_kvo_eq_IN_m     = 3,  /* [-] hydrogen atoms per fuel molecule */
  EC_kvo_eq_IN_n     = 4,  /* [-] carbon atoms per fuel molecule */
  EC_kvo_eq_IN_k     = 5,  /* [-] nitrogen atoms per fuel molecule */
  EC_kvo_eq_IN_l     = 6,  /* [-] oxygen atoms per fuel molecule (truncated to an integer) */
  EC_kvo_eq_IN_COUNT = 7
};
enum {
  EC_kvo_eq_OUT_y_H    = 0,  /* [-] equilibrium mole fraction of H */
  EC_kvo_eq_OUT_y_O    = 1,  /* [-] equilibrium mole fraction of O */
  EC_kvo_eq_OUT_y_N    = 2,  /* [-] equilibrium mole fraction of N */
  EC_kvo_eq_OUT_y_H2   = 3,  /* [-] equilibrium mole fraction of H2 */
  EC_kvo_eq_OUT_y_OH   = 4,  /* [-] equilibrium mole fraction of OH */
  EC_kvo_eq_OUT_y_CO   = 5,  /* [-] equilibrium mole fraction of CO */
  EC_kvo_eq_OUT_y_NO   = 6,  /* [-] equilibrium mole fraction of NO */
  EC_kvo_eq_OUT_y_O2   = 7,  /* [-] equilibrium mole fraction of O2 */
  EC_kvo_eq_OUT_y_H2O  = 8,  /* [-] equilibrium mole fraction of H2O */
  EC_kvo_eq_OUT_y_CO2  = 9,  /* [-] equilibrium mole fraction of CO2 */
  EC_kvo_eq_OUT_y_N2   = 10, /* [-] equilibrium mole fraction of N2 */
  EC_kvo_eq_OUT_y_Ar   = 11, /* [-] equilibrium mole fraction of Ar */
  EC_kvo_eq_OUT_fuel   = 12, /* [-] moles of fuel per mole of products */
  EC_kvo_eq_OUT_status = 13, /* [-] 0 ok, 1 T outside window, 2 no valid result, 3 no bracket, 4 singular, 5 species not positive */
  EC_kvo_eq_OUT_COUNT  = 14
};

/* kvo_rohr: heat release rate, per-cylinder state kept in the library */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_rohr(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_rohr_IN_cylinder  = 0,  /* [-] cylinder index 1 to 4 (truncated to an integer) */
  EC_kvo_rohr_IN_unused1   = 1,  /* [-] not read */
  EC_kvo_rohr_IN_unused2   = 2,  /* [-] not read */
  EC_kvo_rohr_IN_theta_inj = 3,  /* [deg] start-of-injection angle */
  EC_kvo_rohr_IN_theta     = 4,  /* [deg] crank angle (reduced by 720 with the sign kept) */
  EC_kvo_rohr_IN_p         = 5,  /* [Pa] cylinder pressure */
  EC_kvo_rohr_IN_T         = 6,  /* [K] cylinder temperature */
  EC_kvo_rohr_IN_unused7   = 7,  /* [-] not read */
  EC_kvo_rohr_IN_unused8   = 8,  /* [-] not read */
  EC_kvo_rohr_IN_unused9   = 9,  /* [-] not read */
  EC_kvo_rohr_IN_unused10  = 10, /* [-] not read */
  EC_kvo_rohr_IN_omega     = 11, /* [rad/s] crank angular speed */
  EC_kvo_rohr_IN_Q         = 12, /* [any] release quantity of one combustion event */
  EC_kvo_rohr_IN_factor    = 13, /* [-] factor applied to the rate for rate_scaled */
  EC_kvo_rohr_IN_shape     = 14, /* [-] 2 double Wiebe, 3 triple Wiebe */
  EC_kvo_rohr_IN_c         = 15, /* [-] first correlation variable */
  EC_kvo_rohr_IN_d         = 16, /* [-] second correlation variable */
  EC_kvo_rohr_IN_COUNT     = 17
};
enum {
  EC_kvo_rohr_OUT_rate        = 0,  /* [Q/s] release rate */
  EC_kvo_rohr_OUT_rate_scaled = 1,  /* [Q/s] rate times factor */
  EC_kvo_rohr_OUT_phase       = 2,  /* [-] 0 waiting, 1 ignition delay, 2 burning, 5 finished */
  EC_kvo_rohr_OUT_theta_soc   = 3,  /* [deg] start-of-combustion angle */
  EC_kvo_rohr_OUT_COUNT       = 4
};

/* kvo_rohr2: heat release rate, state carried by the host */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_rohr2(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_rohr2_IN_cycle_factor = 0,  /* [-] cycle length is 180 times this, in degrees */
  EC_kvo_rohr2_IN_theta_inj    = 1,  /* [deg] start-of-injection angle */
  EC_kvo_rohr2_IN_theta        = 2,  /* [deg] crank angle (reduced with floor into the cycle) */
  EC_kvo_rohr2_IN_p            = 3,  /* [Pa] cylinder pressure */
  EC_kvo_rohr2_IN_T            = 4,  /* [K] cylinder temperature */
  EC_kvo_rohr2_IN_omega        = 5,  /* [rad/s] crank angular speed */
  EC_kvo_rohr2_IN_Q            = 6,  /* [any] release quantity of one combustion event */
  EC_kvo_rohr2_IN_factor       = 7,  /* [-] factor applied to the rate for rate_scaled */
  EC_kvo_rohr2_IN_unused8      = 8,  /* [-] not read */
  EC_kvo_rohr2_IN_set          = 9,  /* [-] parameter set 1 to 20 (floor) */
  EC_kvo_rohr2_IN_phase_in     = 10, /* [-] phase code carried from the previous call */
  EC_kvo_rohr2_IN_theta_soc_in = 11, /* [deg] start-of-combustion angle carried from the previous call */
  EC_kvo_rohr2_IN_tw_w1_in     = 12, /* [-] weight of the first Wiebe component, carried */
  EC_kvo_rohr2_IN_tw_w2_in     = 13, /* [-] weight of the second Wiebe component, carried */
  EC_kvo_rohr2_IN_tw_offset_in = 14, /* [deg] start of components 2 and 3 after SOC, carried */
  EC_kvo_rohr2_IN_tw_span1_in  = 15, /* [deg] span of the first component, carried */
  EC_kvo_rohr2_IN_tw_span2_in  = 16, /* [deg] span of the second component, carried */
  EC_kvo_rohr2_IN_tw_span3_in  = 17, /* [deg] span of the third component, carried */
  EC_kvo_rohr2_IN_tw_m1_in     = 18, /* [-] shape exponent of the first component, carried */
  EC_kvo_rohr2_IN_tw_m2_in     = 19, /* [-] shape exponent of the second component, carried */
  EC_kvo_rohr2_IN_tw_m3_in     = 20, /* [-] shape exponent of the third component, carried */
  EC_kvo_rohr2_IN_COUNT        = 21
};
enum {
  EC_kvo_rohr2_OUT_rate        = 0,  /* [Q/s] release rate */
  EC_kvo_rohr2_OUT_rate_scaled = 1,  /* [Q/s] rate times factor */
  EC_kvo_rohr2_OUT_phase       = 2,  /* [-] 0 waiting, 1 ignition delay, 2 burning, 5 finished */
  EC_kvo_rohr2_OUT_theta_soc   = 3,  /* [deg] start-of-combustion angle */
  EC_kvo_rohr2_OUT_tw_w1       = 4,  /* [-] weight of the first Wiebe component, to carry */
  EC_kvo_rohr2_OUT_tw_w2       = 5,  /* [-] weight of the second Wiebe component, to carry */
  EC_kvo_rohr2_OUT_tw_offset   = 6,  /* [deg] start of components 2 and 3 after SOC, to carry */
  EC_kvo_rohr2_OUT_tw_span1    = 7,  /* [deg] span of the first component, to carry */
  EC_kvo_rohr2_OUT_tw_span2    = 8,  /* [deg] span of the second component, to carry */
  EC_kvo_rohr2_OUT_tw_span3    = 9,  /* [deg] span of the third component, to carry */
  EC_kvo_rohr2_OUT_tw_m1       = 10, /* [-] shape exponent of the first component, to carry */
  EC_kvo_rohr2_OUT_tw_m2       = 11, /* [-] shape exponent of the second component, to carry */
  EC_kvo_rohr2_OUT_tw_m3       = 12, /* [-] shape exponent of the third component, to carry */
  EC_kvo_rohr2_OUT_COUNT       = 13
};

/* kvo_N_CG: combustion-gas composition blended by temperature */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_N_CG(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_N_CG_IN_p      = 0,  /* [Pa] pressure */
  EC_kvo_N_CG_IN_T      = 1,  /* [K] temperature */
  EC_kvo_N_CG_IN_phi    = 2,  /* [-] fuel-air equivalence ratio */
  EC_kvo_N_CG_IN_T1     = 3,  /* [K] lower blend temperature */
  EC_kvo_N_CG_IN_T2     = 4,  /* [K] upper blend temperature */
  EC_kvo_N_CG_IN_c      = 5,  /* [-] carbon atoms per fuel molecule */
  EC_kvo_N_CG_IN_h      = 6,  /* [-] hydrogen atoms per fuel molecule */
  EC_kvo_N_CG_IN_o      = 7,  /* [-] oxygen atoms per fuel molecule */
  EC_kvo_N_CG_IN_n      = 8,  /* [-] nitrogen atoms per fuel molecule */
  EC_kvo_N_CG_IN_ox_H   = 9,  /* [any] oxidiser amount of H */
  EC_kvo_N_CG_IN_ox_O   = 10, /* [any] oxidiser amount of O */
  EC_kvo_N_CG_IN_ox_N   = 11, /* [any] oxidiser amount of N */
  EC_kvo_N_CG_IN_ox_H2  = 12, /* [any] oxidiser amount of H2 */
  EC_kvo_N_CG_IN_ox_OH  = 13, /* [any] oxidiser amount of OH */
  EC_kvo_N_CG_IN_ox_CO  = 14, /* [any] oxidiser amount of CO */
  EC_kvo_N_CG_IN_ox_NO  = 15, /* [any] oxidiser amount of NO */
  EC_kvo_N_CG_IN_ox_O2  = 16, /* [any] oxidiser amount of O2 */
  EC_kvo_N_CG_IN_ox_H2O = 17, /* [any] oxidiser amount of H2O */
  EC_kvo_N_CG_IN_ox_CO2 = 18, /* [any] oxidiser amount of CO2 */
  EC_kvo_N_CG_IN_ox_N2  = 19, /* [any] oxidiser amount of N2 */
  EC_kvo_N_CG_IN_ox_Ar  = 20, /* [any] oxidiser amount of Ar */
  EC_kvo_N_CG_IN_COUNT  = 21
};
enum {
  EC_kvo_N_CG_OUT_y_H   = 0,  /* [-] mole fraction of H */
  EC_kvo_N_CG_OUT_y_O   = 1,  /* [-] mole fraction of O */
  EC_kvo_N_CG_OUT_y_N   = 2,  /* [-] mole fraction of N */
  EC_kvo_N_CG_OUT_y_H2  = 3,  /* [-] mole fraction of H2 */
  EC_kvo_N_CG_OUT_y_OH  = 4,  /* [-] mole fraction of OH */
  EC_kvo_N_CG_OUT_y_CO  = 5,  /* [-] mole fraction of CO */
  EC_kvo_N_CG_OUT_y_NO  = 6,  /* [-] mole fraction of NO */
  EC_kvo_N_CG_OUT_y_O2  = 7,  /* [-] mole fraction of O2 */
  EC_kvo_N_CG_OUT_y_H2O = 8,  /* [-] mole fraction of H2O */
  EC_kvo_N_CG_OUT_y_CO2 = 9,  /* [-] mole fraction of CO2 */
  EC_kvo_N_CG_OUT_y_N2  = 10, /* [-] mole fraction of N2 */
  EC_kvo_N_CG_OUT_y_Ar  = 11, /* [-] mole fraction of Ar */
  EC_kvo_N_CG_OUT_COUNT = 12
};

/* kvo_comres: compressor flow, enthalpy flows and torque from two maps */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_comres(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_comres_IN_p1      = 0,  /* [Pa] inlet pressure */
  EC_kvo_comres_IN_p2      = 1,  /* [Pa] outlet pressure */
  EC_kvo_comres_IN_x1      = 2,  /* [-] fuel parameter at the inlet */
  EC_kvo_comres_IN_x2      = 3,  /* [-] fuel parameter for the outlet state */
  EC_kvo_comres_IN_T1      = 4,  /* [K] inlet temperature */
  EC_kvo_comres_IN_unused5 = 5,  /* [-] not read */
  EC_kvo_comres_IN_omega   = 6,  /* [rad/s] shaft speed */
  EC_kvo_comres_IN_mode    = 7,  /* [-] property mode for the inlet state (truncated to an integer) */
  EC_kvo_comres_IN_F       = 8,  /* [-] factor turning x1 into a fuel-air mass ratio */
  EC_kvo_comres_IN_COUNT   = 9
};
enum {
  EC_kvo_comres_OUT_torque         = 0,  /* [N m] shaft torque taken by the compressor */
  EC_kvo_comres_OUT_mdot           = 1,  /* [kg/s] mass flow */
  EC_kvo_comres_OUT_mdot_copy      = 2,  /* [kg/s] mass flow (same value) */
  EC_kvo_comres_OUT_mdot_fuel      = 3,  /* [kg/s] fuel part of the mass flow */
  EC_kvo_comres_OUT_mdot_fuel_copy = 4,  /* [kg/s] fuel part (same value) */
  EC_kvo_comres_OUT_Hdot_in        = 5,  /* [W] enthalpy flow at the inlet state */
  EC_kvo_comres_OUT_Hdot_out       = 6,  /* [W] enthalpy flow at the outlet state */
  EC_kvo_comres_OUT_Q              = 7,  /* [-] corrected volume flow from the flow map */
  EC_kvo_comres_OUT_COUNT          = 8
};

/* kvo_turbin: turbine flow, enthalpy flows and torque */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_turbin(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_turbin_IN_pa    = 0,  /* [Pa] pressure on side a (inlet) */
  EC_kvo_turbin_IN_pb    = 1,  /* [Pa] pressure on side b (outlet) */
  EC_kvo_turbin_IN_xa    = 2,  /* [-] fuel parameter on side a */
  EC_kvo_turbin_IN_xb    = 3,  /* [-] fuel parameter on side b */
  EC_kvo_turbin_IN_Ta    = 4,  /* [K] temperature on side a */
  EC_kvo_turbin_IN_Tb    = 5,  /* [K] temperature on side b */
  EC_kvo_turbin_IN_omega = 6,  /* [rad/s] shaft speed */
  EC_kvo_turbin_IN_A     = 7,  /* [m2] reference area */
  EC_kvo_turbin_IN_r     = 8,  /* [m] rotor radius (also the fuel factor F) */
  EC_kvo_turbin_IN_mode  = 9,  /* [-] property mode (truncated to an integer) */
  EC_kvo_turbin_IN_COUNT = 10
};
enum {
  EC_kvo_turbin_OUT_torque         = 0,  /* [N m] torque delivered to the shaft */
  EC_kvo_turbin_OUT_mdot           = 1,  /* [kg/s] mass flow, positive from a to b */
  EC_kvo_turbin_OUT_mdot_copy      = 2,  /* [kg/s] mass flow (same value) */
  EC_kvo_turbin_OUT_mdot_fuel      = 3,  /* [kg/s] fuel part of the mass flow */
  EC_kvo_turbin_OUT_mdot_fuel_copy = 4,  /* [kg/s] fuel part (same value) */
  EC_kvo_turbin_OUT_Hdot_in        = 5,  /* [W] enthalpy flow at the inlet state */
  EC_kvo_turbin_OUT_Hdot_out       = 6,  /* [W] enthalpy flow at the outlet state */
  EC_kvo_turbin_OUT_COUNT          = 7
};

/* kvo_valai: intake valve effective area */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_valai(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_valai_IN_phi   = 0,  /* [deg] crank angle */
  EC_kvo_valai_IN_COUNT = 1
};
enum {
  EC_kvo_valai_OUT_area  = 0,  /* [m2] effective flow area of the intake valve */
  EC_kvo_valai_OUT_COUNT = 1
};

/* kvo_valae: exhaust valve effective area */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_valae(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_valae_IN_phi   = 0,  /* [deg] crank angle */
  EC_kvo_valae_IN_COUNT = 1
};
enum {
  EC_kvo_valae_OUT_area  = 0,  /* [m2] effective flow area of the exhaust valve */
  EC_kvo_valae_OUT_COUNT = 1
};

/* kvo_valve: flow through a restriction */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_valve(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_valve_IN_pa    = 0,  /* [Pa] pressure on side a */
  EC_kvo_valve_IN_pb    = 1,  /* [Pa] pressure on side b */
  EC_kvo_valve_IN_xa    = 2,  /* [-] fuel parameter on side a */
  EC_kvo_valve_IN_xb    = 3,  /* [-] fuel parameter on side b */
  EC_kvo_valve_IN_Ta    = 4,  /* [K] temperature on side a */
  EC_kvo_valve_IN_Tb    = 5,  /* [K] temperature on side b */
  EC_kvo_valve_IN_A     = 6,  /* [m2] effective flow area */
  EC_kvo_valve_IN_mode  = 7,  /* [-] property mode (truncated to an integer) */
  EC_kvo_valve_IN_F     = 8,  /* [-] factor turning a fuel parameter into a fuel-air mass ratio */
  EC_kvo_valve_IN_COUNT = 9
};
enum {
  EC_kvo_valve_OUT_mdot           = 0,  /* [kg/s] mass flow, positive from a to b */
  EC_kvo_valve_OUT_mdot_copy      = 1,  /* [kg/s] mass flow (same value) */
  EC_kvo_valve_OUT_mdot_fuel      = 2,  /* [kg/s] fuel part of the mass flow */
  EC_kvo_valve_OUT_mdot_fuel_copy = 3,  /* [kg/s] fuel part (same value) */
  EC_kvo_valve_OUT_Hdot           = 4,  /* [W] enthalpy flow of the upstream state */
  EC_kvo_valve_OUT_Hdot_copy      = 5,  /* [W] enthalpy flow (same value) */
  EC_kvo_valve_OUT_COUNT          = 6
};

/* kvo_NOPC: growth of a cumulative quantity per cycle */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_NOPC(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_NOPC_IN_angle      = 0,  /* [rad] crank angle counted without wrapping */
  EC_kvo_NOPC_IN_cumulative = 1,  /* [any] cumulative quantity */
  EC_kvo_NOPC_IN_COUNT      = 2
};
enum {
  EC_kvo_NOPC_OUT_growth = 0,  /* [any] growth of the cumulative quantity over the last cycle */
  EC_kvo_NOPC_OUT_COUNT  = 1
};

/* kvo_tfimax: peak temperature in a window and its angle */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_tfimax(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_tfimax_IN_step  = 0,  /* [any] step variable, rising from call to call */
  EC_kvo_tfimax_IN_angle = 1,  /* [deg] crank angle within the cycle */
  EC_kvo_tfimax_IN_T     = 2,  /* [K] temperature */
  EC_kvo_tfimax_IN_COUNT = 3
};
enum {
  EC_kvo_tfimax_OUT_T_max     = 0,  /* [K] peak temperature of the previous window */
  EC_kvo_tfimax_OUT_angle_max = 1,  /* [deg] crank angle of that peak */
  EC_kvo_tfimax_OUT_COUNT     = 2
};

/* kvo_pfimax: peak pressure in a window and its angle */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_pfimax(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_pfimax_IN_step  = 0,  /* [any] step variable, rising from call to call */
  EC_kvo_pfimax_IN_angle = 1,  /* [deg] crank angle within the cycle */
  EC_kvo_pfimax_IN_p     = 2,  /* [Pa] pressure */
  EC_kvo_pfimax_IN_COUNT = 3
};
enum {
  EC_kvo_pfimax_OUT_p_max     = 0,  /* [Pa] peak pressure of the previous window */
  EC_kvo_pfimax_OUT_angle_max = 1,  /* [deg] crank angle of that peak */
  EC_kvo_pfimax_OUT_COUNT     = 2
};

/* kvo_mip: growth of a cumulative quantity per cycle (own state) */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_mip(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_mip_IN_angle      = 0,  /* [rad] crank angle counted without wrapping */
  EC_kvo_mip_IN_cumulative = 1,  /* [any] cumulative quantity */
  EC_kvo_mip_IN_COUNT      = 2
};
enum {
  EC_kvo_mip_OUT_growth = 0,  /* [any] growth of the cumulative quantity over the last cycle */
  EC_kvo_mip_OUT_COUNT  = 1
};

/* kvo_ffmax: signal sampled in a crank-angle window */
#ifndef ENGINECYCLE_NO_PROTOTYPES
ENGINECYCLE_API int ENGINECYCLE_CALL kvo_ffmax(const double* in, void* unused, double* out);
#endif
enum {
  EC_kvo_ffmax_IN_angle  = 0,  /* [deg] crank angle within the cycle */
  EC_kvo_ffmax_IN_signal = 1,  /* [any] signal to sample */
  EC_kvo_ffmax_IN_COUNT  = 2
};
enum {
  EC_kvo_ffmax_OUT_sample = 0,  /* [any] signal sampled inside 500 to 505 degrees */
  EC_kvo_ffmax_OUT_COUNT  = 1
};

#ifdef __cplusplus
}
#endif

#endif /* ENGINECYCLE_ENGINECYCLE_H */
