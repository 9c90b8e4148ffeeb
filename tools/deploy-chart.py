#!/usr/bin/env python3
"""Draws the deployment figures as an SVG from the lines that
tests/deploy/check-deploy.sh's figures scenario prints:

    figure TARGET THREADS RATE P50_MS P99_MS [round N]

Each case's median over its rounds is drawn and printed as a Markdown table.

    tools/deploy-chart.py FIGURES.txt OUT.svg

Two panels: requests per second, and p50/p99 latency, for each thread count,
direct to one service against through a front."""
import statistics
import sys

COLOURS = {"direct": "#4477aa", "front": "#ee6677"}
LABELS = {"direct": "direct, one service (HTTP)", "front": "nginx front, three services (HTTPS)"}


def read(path):
    rows = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 6 and parts[0] == "figure":
                _, target, threads, rate, p50, p99 = parts[:6]
                rows.setdefault((target, int(threads)), []).append((float(rate), float(p50), float(p99)))
    if not rows:
        sys.exit(f"{path}: no figure lines")
    return {key: tuple(statistics.median(v[i] for v in values) for i in range(3)) for key, values in rows.items()}


def label(value):
    return f"{value / 1000:.1f}k" if value >= 1000 else f"{value:.3g}"


def panel(out, x0, title, unit, groups, values, top):
    width, height, bar = 300, 200, 18
    out.append(f'<text x="{x0 + width / 2}" y="20" text-anchor="middle" font-size="13">{title}</text>')
    out.append(f'<line x1="{x0}" y1="{30 + height}" x2="{x0 + width}" y2="{30 + height}" stroke="#333"/>')
    step = width / len(groups)
    for i, group in enumerate(groups):
        gx = x0 + i * step + step / 2
        out.append(f'<text x="{gx}" y="{48 + height}" text-anchor="middle" font-size="11">{group} threads</text>')
        series = values[group]
        for j, (key, value, colour, opacity) in enumerate(series):
            h = 0 if top == 0 else height * value / top
            bx = gx - len(series) * bar / 2 + j * bar
            out.append(f'<rect x="{bx:.1f}" y="{30 + height - h:.1f}" width="{bar - 2}" height="{h:.1f}" '
                       f'fill="{colour}" fill-opacity="{opacity}"><title>{key}: {value:g} {unit}</title></rect>')
            out.append(f'<text x="{bx + bar / 2 - 1:.1f}" y="{26 + height - h:.1f}" text-anchor="middle" '
                       f'font-size="8">{label(value)}</text>')


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rows = read(sys.argv[1])
    threads = sorted({t for _, t in rows})
    targets = [t for t in ("direct", "front") if any(k[0] == t for k in rows)]
    rates, latencies = {}, {}
    for t in threads:
        rates[t] = [(f"{LABELS[g]}", rows[(g, t)][0], COLOURS[g], 1.0) for g in targets if (g, t) in rows]
        latencies[t] = []
        for g in targets:
            if (g, t) in rows:
                latencies[t].append((f"{LABELS[g]} p50", rows[(g, t)][1], COLOURS[g], 0.5))
                latencies[t].append((f"{LABELS[g]} p99", rows[(g, t)][2], COLOURS[g], 1.0))
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="720" height="300" font-family="sans-serif">',
           '<rect width="100%" height="100%" fill="white"/>']
    panel(out, 20, "requests per second", "requests/s", threads, rates, max(v for s in rates.values() for _, v, _, _ in s))
    panel(out, 390, "latency, ms (light: p50, dark: p99)", "ms", threads, latencies,
          max(v for s in latencies.values() for _, v, _, _ in s))
    for i, g in enumerate(targets):
        out.append(f'<rect x="{20 + i * 300}" y="275" width="12" height="12" fill="{COLOURS[g]}"/>')
        out.append(f'<text x="{38 + i * 300}" y="285" font-size="11">{LABELS[g]}</text>')
    out.append("</svg>")
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    print("| threads | direct: requests/s | p50 ms | p99 ms | front: requests/s | p50 ms | p99 ms | front/direct rate |")
    print("|---|---|---|---|---|---|---|---|")
    for t in threads:
        d, f = rows.get(("direct", t)), rows.get(("front", t))
        if d and f:
            print(f"| {t} | {d[0]:.0f} | {d[1]:.3f} | {d[2]:.3f} | {f[0]:.0f} | {f[1]:.3f} | {f[2]:.3f} | {f[0] / d[0]:.2f} |")


if __name__ == "__main__":
    main()
