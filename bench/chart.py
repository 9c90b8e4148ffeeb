#!/usr/bin/env python3
"""Renders the cost per record against list size as an SVG chart (log-log).

  python3 bench/chart.py [--before [LABEL=]FILE.json] [--rows Deserialize,Serialize] [--out FILE.svg] FILE.json...

FILE.json is Google Benchmark's JSON output. For each row, the median time of
BM_<Row>_Library/<records> and BM_<Row>_Bare/<records> over the repetitions,
divided by the number of records, is drawn against the number of records;
--before adds the library's line from an earlier run, dashed, named "library
LABEL" in the legend (default "library before"). Standard
library only; writes to standard output without --out.
"""

import math
import statistics
import sys
from xml.sax.saxutils import escape

sys.path.insert(0, __file__.rsplit("/", 1)[0] if "/" in __file__ else ".")
from ratios import load, split  # noqa: E402

WIDTH, HEIGHT = 760, 460
LEFT, RIGHT, TOP, BOTTOM = 70, 200, 40, 50
COLOURS = {"Deserialize": "#1f77b4", "Serialize": "#d62728", "InvokeMessage": "#2ca02c"}
FALLBACK = ["#9467bd", "#8c564b", "#e377c2", "#7f7f7f"]


def series(runs, rows):
    """(row, side) -> sorted [(records, ns per record)]."""
    out = {}
    for name, entries in runs.items():
        parts = split(name)
        if not parts or parts[0] not in rows or not parts[2].isdigit():
            continue
        row, side, arg = parts
        records = int(arg)
        per_record = statistics.median(r["time_ns"] for r in entries) / records
        out.setdefault((row, side), []).append((records, per_record))
    return {key: sorted(points) for key, points in out.items()}


def render(lines, title):
    xs = [x for points in lines.values() for x, _ in points]
    ys = [y for points in lines.values() for _, y in points]
    if not xs:
        raise SystemExit("no rows to draw")
    x0, x1 = math.log10(min(xs)), math.log10(max(xs))
    y0, y1 = math.floor(math.log10(min(ys))), math.ceil(math.log10(max(ys)))
    if x1 == x0:
        x1 = x0 + 1
    if y1 == y0:
        y1 = y0 + 1
    plot_w, plot_h = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM

    def px(x):
        return LEFT + (math.log10(x) - x0) / (x1 - x0) * plot_w

    def py(y):
        return TOP + plot_h - (math.log10(y) - y0) / (y1 - y0) * plot_h

    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
           f'font-family="sans-serif" font-size="12">',
           f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
           f'<text x="{LEFT}" y="22" font-size="14">{escape(title)}</text>']
    for decade in range(int(y0), int(y1) + 1):
        for step in (1, 2, 5):
            value = step * 10 ** decade
            if value < 10 ** y0 or value > 10 ** y1:
                continue
            y = py(value)
            svg.append(f'<line x1="{LEFT}" y1="{y:.1f}" x2="{LEFT + plot_w}" y2="{y:.1f}" '
                       f'stroke="{"#ccc" if step == 1 else "#eee"}"/>')
            label = f"{value:g} ns" if value < 1000 else f"{value / 1000:g} µs"
            svg.append(f'<text x="{LEFT - 6}" y="{y + 4:.1f}" text-anchor="end">{label}</text>')
    for x in sorted(set(xs)):
        svg.append(f'<line x1="{px(x):.1f}" y1="{TOP}" x2="{px(x):.1f}" y2="{TOP + plot_h}" stroke="#eee"/>')
        svg.append(f'<text x="{px(x):.1f}" y="{TOP + plot_h + 16}" text-anchor="middle">{x}</text>')
    svg.append(f'<rect x="{LEFT}" y="{TOP}" width="{plot_w}" height="{plot_h}" fill="none" stroke="#444"/>')
    svg.append(f'<text x="{LEFT + plot_w / 2}" y="{HEIGHT - 12}" text-anchor="middle">records in the list</text>')
    svg.append(f'<text transform="translate(16,{TOP + plot_h / 2}) rotate(-90)" text-anchor="middle">'
               f'time per record</text>')
    legend_y = TOP + 10
    for index, ((label, row, style), points) in enumerate(lines.items()):
        colour = COLOURS.get(row, FALLBACK[index % len(FALLBACK)])
        dash = {"bare": ' stroke-dasharray="2,3"', "before": ' stroke-dasharray="7,4"'}.get(style, "")
        path = " ".join(f"{px(x):.1f},{py(y):.1f}" for x, y in points)
        svg.append(f'<polyline points="{path}" fill="none" stroke="{colour}" stroke-width="2"{dash}/>')
        for x, y in points:
            svg.append(f'<circle cx="{px(x):.1f}" cy="{py(y):.1f}" r="2.5" fill="{colour}"/>')
        lx = LEFT + plot_w + 14
        svg.append(f'<line x1="{lx}" y1="{legend_y}" x2="{lx + 26}" y2="{legend_y}" stroke="{colour}" '
                   f'stroke-width="2"{dash}/>')
        svg.append(f'<text x="{lx + 32}" y="{legend_y + 4}">{escape(label)}</text>')
        legend_y += 18
    svg.append("</svg>")
    return "\n".join(svg) + "\n"


def main(argv):
    out, before, label, rows, paths = None, None, "before", ["Deserialize", "Serialize"], []
    args = iter(argv)
    for arg in args:
        if arg == "--out":
            out = next(args)
        elif arg == "--before":
            label, sep, before = next(args).partition("=")
            if not sep:
                label, before = "before", label
        elif arg == "--rows":
            rows = next(args).split(",")
        elif arg in ("-h", "--help"):
            print(__doc__.strip())
            return 0
        else:
            paths.append(arg)
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    runs, _, context = load(paths)
    now = series(runs, rows)
    lines = {}
    for row in rows:
        if (row, "Library") in now:
            lines[(f"{row}, library", row, "library")] = now[(row, "Library")]
        if before:
            then = series(load([before])[0], rows)
            if (row, "Library") in then:
                lines[(f"{row}, library {label}", row, "before")] = then[(row, "Library")]
        if (row, "Bare") in now:
            lines[(f"{row}, bare baseline", row, "bare")] = now[(row, "Bare")]
    title = f"Time per record against list size ({context.get('date', '')[:10]}, medians)"
    text = render(lines, title)
    if out:
        with open(out, "w", encoding="utf-8") as handle:
            handle.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
