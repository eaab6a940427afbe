#!/usr/bin/env python3
"""Runs the face benchmark in several processes and prints, per row and per ratio, the range over
the runs; for each floor, how far its time strays from its median over the runs.

    python3 bench/runs.py [-n 5] -- COMMAND [ARGS...]

The command is the benchmark as it is run alone, for example
`taskset -c 6 build/bench/bench/visora_face_bench` or
`taskset -c 6 build/windows/wine-run build/windows/bench/visora_face_bench.exe`.
"""
import argparse
import re
import statistics
import subprocess
import sys

ROW = re.compile(r"^(\S+)\s+([\d.]+) (ns|ms)\s")
RATIO = re.compile(r"^(.+?)\s{2,}([\d.]+)(?:\s+(<=|>=) ([\d.]+)\s+(yes|NO))?$")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", type=int, default=5, help="processes (default 5)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no command")

    rows, ratios, units, goals = {}, {}, {}, {}
    for run in range(options.n):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            sys.stderr.write(done.stdout + done.stderr)
            sys.exit(f"run {run + 1} failed with {done.returncode}")
        in_ratios = False
        for line in done.stdout.splitlines():
            if line.startswith("ratio "):
                in_ratios = True
                continue
            if not in_ratios:
                match = ROW.match(line)
                if match:
                    rows.setdefault(match[1], []).append(float(match[2]))
                    units[match[1]] = match[3]
            elif not line.startswith("heap allocations"):
                match = RATIO.match(line.rstrip())
                if match:
                    ratios.setdefault(match[1].strip(), []).append(float(match[2]))
                    if match[3]:
                        goals[match[1].strip()] = (match[3], float(match[4]))

    print(f"{options.n} runs of: {' '.join(command)}")
    for name, values in rows.items():
        print(f"{name:44s} {min(values):9.2f} - {max(values):9.2f} {units[name]}")
    print()
    for name, values in ratios.items():
        goal = goals.get(name)
        met = ""
        if goal:
            sign, limit = goal
            held = [v <= limit if sign == "<=" else v >= limit for v in values]
            met = f"  goal {sign} {limit:.2f}: met in {sum(held)} of {len(held)}"
        print(f"{name:56s} {min(values):6.2f} - {max(values):6.2f}{met}")
    print()
    for name, values in rows.items():
        if "Floor" in name:
            median = statistics.median(values)
            spread = max(abs(v - median) for v in values) / median
            print(f"{name:44s} median {median:7.2f} {units[name]}, farthest run {spread * 100:5.1f}% from it")


if __name__ == "__main__":
    main()
