#!/usr/bin/env python3
"""Prints the ratio table of benchmark runs against the goals kept below.

  python3 bench/ratios.py [--markdown] [--check] [--before [LABEL=]FILE.json]... FILE.json...

FILE.json is Google Benchmark's JSON output (bench/run.sh writes one per
program). Each case is a pair BM_<Row>_Library/<arg> and BM_<Row>_Bare/<arg>;
its figure is the ratio of the medians of their times over the repetitions, and
its spread the range between the first and third quartile of the ratios of the
repetitions taken pairwise. Scaling rows compare items per second at N threads
with one thread: (lib(N)/lib(1)) / (bare(N)/bare(1)); their spread takes the
four cases' repetitions in order; the row's line for one thread shows those two
rates and lib(1)/bare(1), without a goal. Rate rows compare items per second
at the same argument, lib/bare (higher is better). Growth rows compare the
library with itself at two arguments. A library case with the counters
peak_bytes and text_bytes also gets a memory row, peak_bytes / text_bytes.
Rate rows compare items per second, library over baseline (higher is better),
at the same argument. A case pair whose sides report the counter p99_us gets a
p99 row too, the library's over the baseline's (medians over the repetitions).
Rows without a goal are printed too. --before adds the figure of an earlier run
beside each row, in a column headed LABEL (default "before"); it may be given
more than once, oldest first. --check only verifies that no case reported an error and
exits non-zero if one did.
"""

import json
import statistics
import sys

# row -> (kind, comparison, goal, arguments the goal applies to or None for all)
GOALS = {
    "Deserialize": ("ratio", "<=", 1.3, None),
    "Serialize": ("ratio", "<=", 1.5, None),
    "InvokeMessage": ("ratio", None, None, None),
    "Deserialize memory": ("memory", None, None, None),
    "InvokeMessage memory": ("memory", "<=", 1.5, ("65536",)),  # smaller texts: the parser's fixed blocks outweigh them
    "Serialize memory": ("memory", "<=", 1.2, None),
    "Bind": ("growth", "<=", 1.1, ("6", "10000")),
    "HandoffScaling": ("scaling", ">=", 0.9, ("2", "4", "8")),
    "ReferencePair": ("ratio", "<=", 1.05, None),
    "SyncRoundTrip": ("ratio", "<=", 1.2, None),
    "CrossThreadRoundTrip": ("ratio", "keep", 1.06, None),
    "SerializeDirect": ("ratio", "<=", 1.5, None),  # the Serialize goal against a writer through a pointer
    "Utf8ToWide": ("ratio", "<=", 1.5, None),  # against wide -> UTF-8 of the same text
    "Utf8ToWideVsDeserialize": ("ratio", "<=", 0.05, None),
    # bench_parser: a small reply's parser set-up, against a fresh parser that salts itself.
    "ParserSalt": ("ratio", "<=", 1.0, None),  # salted from the reader's key: no slower than the parser's own salt
    "ParserReuse": ("ratio", "<=", 1.0, None),  # a kept parser reset between reads: kept where it measures better
    "StatusRead": ("ratio", None, None, None),
    # The status agent's round trip: 0.87 of its figure before parsers were salted and kept (1.48x, 2026-12-25).
    "StatusRoundTrip": ("ratio", "<=", 1.29, None),
    "SampleHostLoad": ("rate", ">=", 0.9, None),  # the sample host's load in process against a minimal host
    "ChannelHttp": ("rate", ">=", 0.9, None),  # the channel against its bare client, 1, 4 and 8 threads
    "ChannelHttp p99": ("p99", "<=", 1.2, None),
    "WireNoise": ("rate", None, None, None),  # the bare client against itself: how far a run's wire figures move
    "WireNoise p99": ("p99", None, None, None),
    "ListReply": ("rate", ">=", 0.8, None),  # into the agent, against the bare client and a bare parse
    "ListReply p99": ("p99", None, None, None),
    # bench_grpc: the status agent's request over the channel against gRPC's synchronous unary call.
    "GrpcStatus": ("rate", ">=", 1.0, None),  # 1, 4 and 8 threads, against a gRPC channel per thread (the faster)
    "GrpcStatus p99": ("p99", None, None, None),
    "GrpcPerThread": ("rate", None, None, None),  # a gRPC channel per thread against one shared by the threads
    "GrpcPerThread p99": ("p99", None, None, None),
}

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(paths):
    """name -> list of runs (dicts of time_ns, items, counters), and the error cases."""
    runs, errors, context = {}, [], None
    for path in paths:
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        if not text.strip():
            continue  # a program whose cases a filter left out writes nothing
        data = json.loads(text)
        context = context or data.get("context", {})
        for bench in data.get("benchmarks", []):
            if bench.get("run_type", "iteration") != "iteration":
                continue
            name = bench.get("run_name", bench["name"])
            if bench.get("error_occurred"):
                errors.append((name, bench.get("error_message", "")))
                continue
            run = dict(bench)
            run["time_ns"] = bench["real_time"] * UNIT_NS.get(bench.get("time_unit", "ns"), 1.0)
            runs.setdefault(name, []).append(run)
    return runs, errors, context or {}


def split(name):
    """'BM_Row_Library/8/real_time' or 'BM_Row_Library/threads:8' -> ('Row', 'Library', '8')."""
    base, *parts = name.split("/")
    if not base.startswith("BM_") or "_" not in base[3:]:
        return None
    row, _, side = base[3:].rpartition("_")
    args = [p for p in parts if p.isdigit()] or [p[len("threads:"):] for p in parts if p.startswith("threads:")]
    return row, side, "/".join(args[:1]) if args else ""


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def figure_of_pair(lib, bare):
    ratio = statistics.median(r["time_ns"] for r in lib) / statistics.median(r["time_ns"] for r in bare)
    paired = [a["time_ns"] / b["time_ns"] for a, b in zip(lib, bare)]
    return ratio, quartiles(paired)


def items(runs):
    return statistics.median(r.get("items_per_second", 0.0) for r in runs)


def scaling_spread(lib, lib_one, bare, bare_one):
    """Quartiles of the scaling figure of the repetitions taken in order, one of each case."""
    paired = [(l["items_per_second"] / l1["items_per_second"]) / (b["items_per_second"] / b1["items_per_second"])
              for l, l1, b, b1 in zip(lib, lib_one, bare, bare_one)
              if l.get("items_per_second") and l1.get("items_per_second") and b.get("items_per_second")
              and b1.get("items_per_second")]
    return quartiles(paired) if paired else None


def arg_key(arg):
    return (0, int(arg)) if arg.isdigit() else (1, arg)


def verdict(row, arg, value):
    goal = GOALS.get(row)
    if not goal or goal[1] is None:
        return "", ""
    _, op, target, args = goal
    if args is not None and arg not in args and not (goal[0] == "growth"):
        return "", ""
    if op == "keep":
        return f"keep ~{target:g}", ""
    ok = value <= target if op == "<=" else value >= target
    return f"{op} {target:g}", "ok" if ok else "MISS"


def table(runs):
    by_row = {}
    for name, entries in runs.items():
        parts = split(name)
        if parts:
            row, side, arg = parts
            by_row.setdefault(row, {}).setdefault(arg, {})[side] = entries
    lines = []
    for row in sorted(by_row, key=lambda r: (r not in GOALS, list(GOALS).index(r) if r in GOALS else 0, r)):
        kind = GOALS.get(row, ("ratio",))[0]
        args = by_row[row]
        if kind == "growth":
            low, high = GOALS[row][3]
            if "Library" in args.get(low, {}) and "Library" in args.get(high, {}):
                lib_low, lib_high = args[low]["Library"], args[high]["Library"]
                value, spread = figure_of_pair(lib_high, lib_low)
                lines.append((row, f"{high} vs {low}", statistics.median(r["time_ns"] for r in lib_high),
                              statistics.median(r["time_ns"] for r in lib_low), value, spread,
                              *verdict(row, high, value)))
            continue
        for arg in sorted(args, key=arg_key):
            sides = args[arg]
            lib, bare = sides.get("Library"), sides.get("Bare")
            if kind == "scaling":
                one = args.get("1", {})
                if lib and bare and arg == "1":
                    # The denominators of every figure of the row: one thread's rates, side by side.
                    lines.append((row, arg, items(lib), items(bare), items(lib) / items(bare), None, "", ""))
                elif lib and bare and one.get("Library") and one.get("Bare"):
                    value = (items(lib) / items(one["Library"])) / (items(bare) / items(one["Bare"]))
                    lines.append((row, arg, items(lib), items(bare), value,
                                  scaling_spread(lib, one["Library"], bare, one["Bare"]), *verdict(row, arg, value)))
                continue
            if kind == "rate":
                if lib and bare:
                    value = items(lib) / items(bare)
                    paired = [a["items_per_second"] / b["items_per_second"] for a, b in zip(lib, bare)
                              if a.get("items_per_second") and b.get("items_per_second")]
                    lines.append((row, arg, items(lib), items(bare), value, quartiles(paired) if paired else None,
                                  *verdict(row, arg, value)))
                continue
            if lib and bare:
                value, spread = figure_of_pair(lib, bare)
                lines.append((row, arg, statistics.median(r["time_ns"] for r in lib),
                              statistics.median(r["time_ns"] for r in bare), value, spread,
                              *verdict(row, arg, value)))
    # Memory and p99 rows from the cases' counters.
    for row in sorted(by_row):
        for arg in sorted(by_row[row], key=arg_key):
            lib, bare = by_row[row][arg].get("Library"), by_row[row][arg].get("Bare")
            if lib and bare and "p99_us" in lib[0] and "p99_us" in bare[0]:
                lib_p99 = statistics.median(r["p99_us"] for r in lib) * 1e3
                bare_p99 = statistics.median(r["p99_us"] for r in bare) * 1e3
                paired = [a["p99_us"] / b["p99_us"] for a, b in zip(lib, bare) if b["p99_us"]]
                value = lib_p99 / bare_p99 if bare_p99 else float("nan")
                lines.append((f"{row} p99", arg, lib_p99, bare_p99, value, quartiles(paired) if paired else None,
                              *verdict(f"{row} p99", arg, value)))
            if lib and "peak_bytes" in lib[0] and "text_bytes" in lib[0]:
                peak = statistics.median(r["peak_bytes"] for r in lib)
                text = statistics.median(r["text_bytes"] for r in lib)
                value = peak / text if text else float("nan")
                lines.append((f"{row} memory", arg, peak, text, value, None, *verdict(f"{row} memory", arg, value)))
    return lines


def number(value, kind):
    if kind == "memory":
        for unit, size in (("MB", 1e6), ("kB", 1e3)):
            if value >= size:
                return f"{value / size:.1f} {unit}"
        return f"{value:.0f} B"
    if kind == "scaling":
        return f"{value / 1e6:.2f} M/s"
    if kind == "rate":
        return f"{value / 1e6:.2f} M/s" if value >= 1e6 else f"{value / 1e3:.1f} k/s"
    for unit, size in (("ms", 1e6), ("µs", 1e3)):
        if value >= size:
            return f"{value / size:.3g} {unit}"
    return f"{value:.3g} ns"


def render(lines, markdown, befores=()):
    """befores: (label, {(row, arg): figure}) of earlier runs, oldest first."""
    head = ["row", "arg", "library", "baseline", *(label for label, _ in befores), "figure", "spread (q1-q3)",
            "goal", "met"]
    out = []
    for row, arg, lib, bare, value, spread, goal, mark in lines:
        kind = "memory" if row.endswith(" memory") else GOALS.get(row, ("ratio",))[0]
        kind = "ratio" if kind == "p99" else kind
        earlier = [figures.get((row, arg)) for _, figures in befores]
        cells = [row, arg, number(lib, kind), number(bare, kind),
                 *(f"{then:.2f}x" if then is not None else "" for then in earlier), f"{value:.2f}x",
                 f"{spread[0]:.2f}-{spread[1]:.2f}" if spread else "", goal, mark]
        out.append(cells)
    if markdown:
        text = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        text += ["| " + " | ".join(cells) + " |" for cells in out]
        return "\n".join(text)
    widths = [max(len(str(c)) for c in column) for column in zip(head, *out)]
    return "\n".join("  ".join(str(c).ljust(w) for c, w in zip(cells, widths)).rstrip() for cells in [head, *out])


def main(argv):
    markdown = "--markdown" in argv
    check = "--check" in argv
    before_args, paths, args = [], [], iter(argv)
    for arg in args:
        if arg == "--before":
            before_args.append(next(args))
        elif not arg.startswith("--"):
            paths.append(arg)
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    runs, errors, context = load(paths)
    for name, message in errors:
        print(f"error in {name}: {message}", file=sys.stderr)
    if check:
        if not runs and not errors:
            print("no benchmark ran", file=sys.stderr)
            return 1
        return 1 if errors else 0
    befores = []
    for given in before_args:
        label, sep, path = given.partition("=")
        if not sep:
            label, path = "", given
        figures = {(row, arg): value for row, arg, _, _, value, *_ in table(load([path])[0])}
        befores.append((label or "before", figures))
    print(f"{context.get('host_name', '?')}, {context.get('num_cpus', '?')} CPUs, {context.get('date', '?')}")
    print(render(table(runs), markdown, befores))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
