#!/usr/bin/env bash
# The load-step figures of the default engine: at each speed a step from
# 25 % to full load (the map's full load with the wastegate) at 0.2 s, held
# to 8 s, with the wastegate controller and with the wastegate shut
# (boost_control = none). Prints the time to 90 % of the final torque and
# boost, the overshoots, the lowest lambda and the wall time per simulated
# second of the drive. Usage: bench/transient_steps.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$build/enginecycle
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
speeds=(1000 1400 1800)

"$tool" map --speeds "$(IFS=,; echo "${speeds[*]}")" --fuel 20 --full-load --quiet --out "$work/full" >/dev/null
table="rpm ${speeds[*]}; mg"
for n in "${speeds[@]}"; do
  table+=" $(awk -F, -v n="$n" '$2 == "full_load" && $3 == n { print $4 }' "$work/full/map.csv")"
done
echo "full_load_fuel_table = $table"
printf '%-6s %-10s %8s %9s %9s %9s %9s %8s %8s\n' rpm boost_ctl full_mg t90_torq_s t90_boost_s torq_os_% boost_os_% lambda wall/s
for n in "${speeds[@]}"; do
  printf 'time_s,speed_rpm,load_percent\n0,%s,25\n0.2,%s,25\n0.2,%s,100\n15,%s,100\n' "$n" "$n" "$n" "$n" >"$work/p.csv"
  for control in wastegate none; do
    "$tool" transient --profile "$work/p.csv" --set "full_load_fuel_table=$table" --set "boost_control=$control" \
      --summary "$work/s.json" >/dev/null
    /usr/bin/python3 - "$work/s.json" "$n" "$control" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
f = lambda v, d=3: "-" if v is None else f"{v:.{d}f}"
print(f"{sys.argv[2]:<6} {sys.argv[3]:<10} {s['final_fuel_mg']:8.1f} {f(s['time_to_90_torque_s']):>9} "
      f"{f(s['time_to_90_boost_s']):>9} {f(s['torque_overshoot_percent'], 1):>9} {f(s['boost_overshoot_percent'], 1):>9} "
      f"{s['lambda_min']:8.3f} {f(s['wall_s_per_simulated_s'], 3):>8}")
PY
  done
done
