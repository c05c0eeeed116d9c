"""The Linux build before a change beside the build after it, in one run.

    before_after.py BEFORE_BUILD [AFTER_BUILD] [--rounds N] [--runs N]

First the in-process benchmarks (each build's bench/orvi_bench): a round runs the before build's
whole program, then the after build's, so that a slow spell of the machine falls on both; from each
run a benchmark's median over its own repetitions is taken, and the table shows the median of those
over the rounds with their min-max. Then the Orvi rows of side_by_side.py, the before build as one
more viewer (--also): the two builds take turns run by run as the viewers there do. Times in the
benchmark's own unit (ms)."""

import argparse
import json
import os
import statistics
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARGS = argparse.ArgumentParser()
ARGS.add_argument("before")
ARGS.add_argument("after", nargs="?", default=os.path.join(ROOT, "build", "bench"))
ARGS.add_argument("--rounds", type=int, default=3, help="runs of each benchmark program")
ARGS.add_argument("--runs", type=int, default=11, help="side_by_side.py's rounds")
OPTIONS = ARGS.parse_args()


def benchmark_run(build):
    """{benchmark: real time} of one run of the build's benchmark program: the median aggregate
    where it repeats, the one figure where it does not."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([os.path.join(build, "bench", "orvi_bench"), f"--benchmark_out={out.name}",
                        "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)
        entries = json.load(out)["benchmarks"]
    return {e["run_name"]: e["real_time"] for e in entries
            if e.get("aggregate_name", "median") == "median"}


def spread(values):
    if not values:
        return "n/a"
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def main():
    builds = {"before": OPTIONS.before, "after": OPTIONS.after}
    taken = {name: {} for name in builds}
    for _ in range(OPTIONS.rounds):
        for name, build in builds.items():
            for benchmark, time in benchmark_run(build).items():
                taken[name].setdefault(benchmark, []).append(time)
    print("| benchmark | before, ms | after, ms | after / before |\n|---|---|---|---|")
    for benchmark in dict.fromkeys([*taken["before"], *taken["after"]]):
        before, after = taken["before"].get(benchmark, []), taken["after"].get(benchmark, [])
        ratio = (f"{statistics.median(after) / statistics.median(before):.2f}"
                 if before and after else "")
        print(f"| {benchmark} | {spread(before)} | {spread(after)} | {ratio} |", flush=True)
    subprocess.run(["python3", os.path.join(ROOT, "bench", "side_by_side.py"), OPTIONS.after,
                    "--also", OPTIONS.before, "--runs", str(OPTIONS.runs)], check=True)


if __name__ == "__main__":
    main()
