#!/usr/bin/env bash
# Compares builds of one benchmark program case by case: runs the programs
# in alternating rounds (each round runs every program once on the cases the
# filter picks), and prints per case the median of each program's CPU time
# (the benchmark's thread time) over the rounds, with the ratio of each to
# the first.
#
#   bench/compare.sh [-r ROUNDS] [-t MIN_TIME] [-f FILTER] NAME=BINARY...
#
#   -r  rounds (default 5)
#   -t  --benchmark_min_time per case and round, in seconds (default 0.2)
#   -f  --benchmark_filter (a regular expression; default all cases)
#   NAME=BINARY  a column's name and the program; BINARY alone names the
#                column by its path
#
# Window-less programs only need no display; the scatter benchmark is one.
set -euo pipefail

rounds=5
min_time=0.2
filter=.
while getopts "r:t:f:" opt; do
    case $opt in
    r) rounds=$OPTARG ;;
    t) min_time=$OPTARG ;;
    f) filter=$OPTARG ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '2,16p' "$0" >&2; exit 2; }

names=()
bins=()
for arg in "$@"; do
    if [[ $arg == *=* ]]; then
        names+=("${arg%%=*}")
        bins+=("${arg#*=}")
    else
        names+=("$arg")
        bins+=("$arg")
    fi
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((r = 0; r < rounds; r++)); do
    for k in "${!bins[@]}"; do
        "${bins[$k]}" --benchmark_filter="$filter" --benchmark_min_time="$min_time" \
            --benchmark_format=json >"$out/$k.$r.json" 2>/dev/null
    done
    echo "round $((r + 1)) of $rounds done" >&2
done

python3 - "$out" "$rounds" "${names[@]}" <<'EOF'
import json, statistics, sys

out, rounds, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times = {}  # case -> column -> [ms]
order = []
unit_ms = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
for k in range(len(names)):
    for r in range(rounds):
        with open(f"{out}/{k}.{r}.json") as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type", "iteration") != "iteration":
                    continue
                name = b["name"]
                if name not in times:
                    times[name] = {}
                    order.append(name)
                times[name].setdefault(k, []).append(b["cpu_time"] * unit_ms[b.get("time_unit", "ns")])

width = max([len("case")] + [len(n) for n in order])
head = f"{'case':<{width}}" + "".join(f" {n:>12}" for n in names)
head += "".join(f" {n + '/' + names[0]:>14}" for n in names[1:])
print(head)
for name in order:
    med = [statistics.median(times[name][k]) if k in times[name] else None for k in range(len(names))]
    row = f"{name:<{width}}" + "".join(f" {m:>10.3f}ms" if m is not None else f" {'-':>12}" for m in med)
    for m in med[1:]:
        row += f" {m / med[0]:>14.3f}" if m is not None and med[0] else f" {'-':>14}"
    print(row)
EOF
