#!/usr/bin/python3
"""The Python package's cost over a plain C loop: th_PT in mode 0 over a
million gas states, once as one vectorised call of the package (output
array allocated by the call, as a user gets it) and once as a C loop over
the same exported symbol with the same input vectors into an output array
it reuses (the program enginecycle_python_c_loop). Prints both times and
their ratio; the fastest of several passes counts for each. Not a test: timings depend on
the machine; pin it to one CPU (taskset -c 1) for steady figures.

    /usr/bin/python3 python/bench/overhead.py [--build build] [--count 1000000] [--repeats 7] [--processes 3]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    parser.add_argument("--count", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--processes", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import numpy as np
    import enginecycle

    lib = enginecycle.load()
    # States over an engine cycle's range: 1 to 150 bar, 300 to 2800 K, air to burnt gas.
    rng = np.random.default_rng(17)
    p = rng.uniform(1e5, 1.5e7, args.count)
    T = rng.uniform(300.0, 2800.0, args.count)
    x = rng.uniform(0.0, 1.0, args.count)
    mode = np.zeros(args.count)
    vectors = np.stack([p, T, x, mode], axis=-1)

    best = float("inf")
    for _ in range(args.repeats):
        start = time.perf_counter()
        result = lib.th_PT(p=p, T=T, x=x, mode=0)
        best = min(best, time.perf_counter() - start)
        del result
    python_s = best
    first_bits = "%016x" % lib.th_PT.from_vectors(vectors[:1]).vector.view(np.uint64)[0, 0]

    with tempfile.NamedTemporaryFile(suffix=".bin") as file:
        vectors.tofile(file.name)
        loop = os.path.join(build, "python", "bench", "enginecycle_python_c_loop")
        # Several processes: where the loader puts stack and heap moves the
        # loop's time by up to a half from one process to the next.
        c_s = float("inf")
        for _ in range(args.processes):
            run = subprocess.run([loop, lib.path, "th_PT", file.name, str(args.repeats)],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                sys.exit(f"{loop} failed: {run.stderr.strip()}")
            seconds, bits = run.stdout.split()
            if bits != first_bits:
                sys.exit(f"the C loop's first result {bits} differs from the package's {first_bits}")
            c_s = min(c_s, float(seconds))

    n = args.count
    print(f"th_PT mode 0, {n} states, fastest of {args.repeats} passes "
          f"(C loop: in each of {args.processes} processes)")
    print(f"  package, one call  {python_s * 1e3:9.2f} ms  {python_s / n * 1e9:7.2f} ns/state")
    print(f"  plain C loop       {c_s * 1e3:9.2f} ms  {c_s / n * 1e9:7.2f} ns/state")
    print(f"  ratio              {python_s / c_s:9.3f}")


if __name__ == "__main__":
    main()
