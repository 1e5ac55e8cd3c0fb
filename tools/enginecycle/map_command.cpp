// The `map` subcommand of the tool; the map itself is the module in map/.
#include "commands.h"
#include "map/map.h"

namespace ec::tool {

const Command map_command{
    "map",
    "map [ENGINE_FILE] [--speeds V] [--fuel V | --bmep V | --load V] [--full-load] [--vary K=V ...]\n"
    "map [ENGINE_FILE] --points FILE.csv\n"
    "map ... [--limit K=V ...] [--set K=V ...] [-j N] [--out DIR] [--timeout S] [--quiet] [--scheduler S]",
    "the operating map and full-load curve, every point a simulate run of its own",
    "Runs `enginecycle simulate` at every speed x load point, each in a process of\n"
    "its own, N at a time, and writes one row per point to DIR/map.csv, with plots.\n"
    "  ENGINE_FILE     engine description as for simulate; every run starts from it\n"
    "  --speeds V      engine speeds, rpm: a list 1000,1400,1800 or a range\n"
    "                  1000:2200:200 (default 1000:2200:200)\n"
    "  --fuel V        load as fuel mass, mg per cylinder and cycle: a list 40,80 or a\n"
    "                  range 20:140:20 (default 20:140:20 unless --bmep, --load or\n"
    "                  --full-load alone is given)\n"
    "  --bmep V        load as target BMEP, bar, reached by adjusting the fuel mass\n"
    "                  (secant steps, to within 0.01 bar, at most 12 runs per point)\n"
    "  --load V        load as percent of the speed's full-load fuel mass (found as\n"
    "                  with --full-load), e.g. 25,50,75,100 or 25:100:25\n"
    "  --full-load     at each speed, the largest fuel mass (to 1 mg) that keeps every\n"
    "                  limit, with the limit one mg more breaks. The search scans\n"
    "                  10, 20, 30 ... mg until three steps in a row above the last\n"
    "                  mass that kept the limits break one (at most 400 mg), then\n"
    "                  every mg between that mass and the next step, and takes the\n"
    "                  largest that keeps them; it does not assume that validity\n"
    "                  falls monotonically with fuel.\n"
    "                  Limits: simulate's validity (the compressor inside its map,\n"
    "                  the shaft speed below its limit among them) and those of --limit\n"
    "  --limit K=V     a full-load limit (repeatable):\n"
    "                    lambda_min = 1.3                       smoke limit\n"
    "                    peak_pressure_max_bar = 180            peak cylinder pressure\n"
    "                    turbine_inlet_temperature_max_K = 1023 exhaust temperature\n"
    "                  (the shaft speed limit is the engine key turbo_speed_max_rpm)\n"
    "  --vary K=V      a further axis: any engine key that takes a number, over a\n"
    "                  list or range (repeatable; the map runs the full product, each\n"
    "                  key a column of map.csv, searches at every combination)\n"
    "  --points FILE   a point list instead of the axes: a CSV file whose header\n"
    "                  names engine keys (speed_rpm, fuel_mass_mg, any other), one\n"
    "                  run per line; refused before any run, with file and line, for\n"
    "                  an unknown column or a value out of range\n"
    "  --set KEY=VALUE an engine-description key for every run (repeatable)\n"
    "  -j N, --jobs N  runs at once (default: the number of processors)\n"
    "  --out DIR       output directory (default ./map); a map rerun into the same\n"
    "                  DIR reuses every run already done with the same inputs\n"
    "                  (engine file, --set, the row's keys, speed, fuel, and the\n"
    "                  tool, library and data files unchanged; kept in DIR/points),\n"
    "                  except runs that hit the time limit\n"
    "  --timeout S     time limit of one run, seconds (default 120)\n"
    "  --quiet         no progress line and no report (the progress line is shown\n"
    "                  only on a terminal)\n"
    "  --dir DIR       directory of the data files, passed to every run\n"
    "  --scheduler S   local (default): the runs as child processes of the map;\n"
    "                  slurm: a job array (sbatch) on a Slurm cluster, its tasks\n"
    "                  each running a share of the points with the local pool;\n"
    "                  DIR, the tool, its library and the data on a file system\n"
    "                  every node sees at the same path. With slurm:\n"
    "  --cpus-per-task C  CPUs of a task (default 1); it runs C at once, or -j N\n"
    "  --max-tasks K   at most K tasks (default 1000); fewer, so that each carries\n"
    "                  at least 50 runs per CPU, and one wave on the partition\n"
    "  --throttle M    at most M tasks at once\n"
    "  --partition P, --time T, --account A   passed to sbatch\n"
    "  --sbatch-arg ARG  passed to sbatch as it is (repeatable)\n"
    "  --no-wait       submit and return; the same map into DIR later waits for\n"
    "                  the array if need be and writes map.csv. Points whose task\n"
    "                  ended without their records are reported with the task's\n"
    "                  state and run again on the next map into DIR\n"
    "DIR gets map.csv (inputs, outcome, the settled figures of simulate's summary,\n"
    "reasons), full_load.svg, bsfc_map.svg, compressor_map.svg, lambda_map.svg and\n"
    "exhaust_temperature_map.svg (drawn with gnuplot when it is installed).\n"
    "Exit status: 0 every point valid; 3 a point is invalid, unsettled or failed\n"
    "(it is in map.csv with its reason, and the map goes on); 1 a bad command line\n"
    "or engine description, or an output that cannot be written.",
    option_library | option_dir | option_out | option_set | option_speeds | option_fuel | option_bmep | option_full_load |
        option_jobs | option_quiet | option_timeout | option_limit | option_vary | option_points | option_load |
        option_scheduler | option_task | option_no_wait | option_slurm,
    map::run_map,
};

}  // namespace ec::tool
