#!/usr/bin/env python3
"""Prints the one results table of `make bench` from the raw results in a directory.

Rows: figure, value, the peer or floor it is compared with and that one's value, the ratio
(ours over the reference for speeds, where higher is better; ours over the reference for memory,
where lower is better), the goal and PASS/FAIL ("info" rows have no goal).
"""
import json
import os
import sys

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load_jsonl(path):
    rows = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                line = line.strip()
                if line.startswith("{"):
                    rows.append(json.loads(line))
    return rows


def load_benchmarks(path):
    """Median of each benchmark: name (up to the first option) -> record."""
    result = {}
    if not os.path.exists(path):
        return result
    with open(path) as f:
        data = json.load(f)
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = "/".join(p for p in b["run_name"].split("/") if ":" not in p and p != "real_time")
        if b.get("error_occurred"):
            result[name] = {"error": b.get("error_message", "error")}
            continue
        b["seconds"] = b["real_time"] * UNIT[b.get("time_unit", "ns")]
        result[name] = b
    return result


def fmt_rate(per_second, unit):
    if per_second is None:
        return "-"
    if unit == "MB/s":
        return "%.0f MB/s" % (per_second / 1e6)
    if unit == "Mobj/s":
        return "%.2f M/s" % (per_second / 1e6)
    return "%.0f %s" % (per_second, unit)


class Table:
    def __init__(self):
        self.rows = []
        self.failures = 0

    def add(self, figure, value, ref_name, ref_value, ratio, goal, verdict):
        if verdict == "FAIL":
            self.failures += 1
        self.rows.append((figure, value, ref_name, ref_value,
                          "-" if ratio is None else "%.2f" % ratio, goal, verdict))

    def speed(self, figure, ours, ref_name, ref, unit, goal_text, passes):
        """`ours` and `ref` are rates (higher is better)."""
        if ours is None or ref is None:
            self.add(figure, fmt_rate(ours, unit), ref_name, fmt_rate(ref, unit), None, goal_text,
                     "missing" if goal_text != "-" else "info")
            return
        ratio = ours / ref
        verdict = "info" if passes is None else ("PASS" if passes(ratio) else "FAIL")
        self.add(figure, fmt_rate(ours, unit), ref_name, fmt_rate(ref, unit), ratio, goal_text,
                 verdict)

    def print(self):
        head = ("figure", "value", "compared with", "its value", "ratio", "goal", "result")
        widths = [max(len(str(r[i])) for r in self.rows + [head]) for i in range(len(head))]
        line = "  ".join("%-*s" % (w, h) for w, h in zip(widths, head))
        print(line)
        print("-" * len(line))
        for r in self.rows:
            print("  ".join(("%-*s" if i in (0, 2, 5, 6) else "%*s") % (widths[i], r[i])
                            for i in range(len(r))))


def main(out):
    t = Table()

    # ---- frame rate ----
    def best(name):
        runs = load_jsonl(os.path.join(out, name))
        return max((r["fps"] for r in runs), default=None)

    game, empty, peer = best("fps_game.jsonl"), best("fps_empty.jsonl"), best("fps_peer.jsonl")
    t.speed("frame rate: game", game, "empty frame (floor)", empty, "fps", ">= 0.80",
            lambda r: r >= 0.8)
    t.speed("frame rate: game", game, "SDL_Renderer peer", peer, "fps", ">= 2.00",
            lambda r: r >= 2.0)

    steps = load_benchmarks(os.path.join(out, "game_step.json"))
    for name, label in (("game/update_step", "update step, full board"),
                        ("game/render_all/null_driver", "RenderAll, null driver"),
                        ("game/render_all/recording_driver", "RenderAll, recording driver"),
                        ("game/draw_frame/null_driver", "whole frame, null driver")):
        b = steps.get(name)
        value = "-" if not b or "error" in b else "%.1f us" % (b["seconds"] * 1e6)
        t.add(label, value, "-", "-", None, "-", "info")

    maps = load_benchmarks(os.path.join(out, "map.json"))
    for name, label in (("map/find_or_insert/in_order", "object map lookup, in order"),
                        ("map/find_or_insert/shuffled", "object map lookup, shuffled")):
        b = maps.get(name)
        value = "-" if not b or "error" in b else "%.1f ns" % (1e9 / b["items_per_second"])
        t.add(label, value, "-", "-", None, "-", "info")

    # ---- data streams ----
    ds = {}
    for name in sorted(os.listdir(out)):
        if name.startswith("datastream") and name.endswith(".json"):
            ds.update(load_benchmarks(os.path.join(out, name)))

    def rate(case, direction, lib):
        b = ds.get("%s/%s/%s" % (case, direction, lib))
        if not b or "error" in b:
            return None
        return b.get("bytes_per_second") or b.get("items_per_second")

    for case, label in (("bank64M", "64 MiB bank"), ("pixmap4096", "4096x4096 pixmap")):
        for direction, floor in (("write", "memcpy"), ("read", "malloc+memcpy")):
            t.speed("%s %s" % (label, direction), rate(case, direction, "datastream"), floor,
                    rate(case, direction, "memcpy"), "MB/s", ">= 0.80", lambda r: r >= 0.8)

    graphs = (("banks1M", "1M distinct banks"), ("refs1M", "1M refs, in order"),
              ("refs1M_shuffled", "1M refs, shuffled"))
    for case, label in graphs:
        for direction in ("write", "read"):
            ours = rate(case, direction, "datastream")
            t.speed("%s %s" % (label, direction), ours, "cereal", rate(case, direction, "cereal"),
                    "Mobj/s", ">= 1.00", lambda r: r >= 1.0)
            t.speed("%s %s" % (label, direction), ours, "Boost", rate(case, direction, "boost"),
                    "Mobj/s", "> 1.00", lambda r: r > 1.0)
    for direction in ("write", "read"):
        ours = rate("nested500", direction, "datastream")
        for lib, name in (("cereal", "cereal"), ("boost", "Boost")):
            t.speed("list nested 500 deep %s" % direction, ours, name,
                    rate("nested500", direction, lib), "Mobj/s", "-", None)

    # ---- bytes written ----
    for case in ("bank64M", "banks1M", "refs1M", "refs1M_shuffled", "pixmap4096", "nested500"):
        b = ds.get("%s/write/datastream" % case)
        c = ds.get("%s/write/cereal" % case)
        bo = ds.get("%s/write/boost" % case)
        if b and c and "error" not in b and "error" not in c:
            ratio = b["bytes_written"] / c["bytes_written"]
            ref = "%d (Boost %d)" % (c["bytes_written"], bo["bytes_written"]) if bo and "error" not in bo \
                else "%d" % c["bytes_written"]
            t.add("bytes written, %s" % case, "%d" % b["bytes_written"], "cereal", ref, ratio, "-",
                  "info")

    # ---- peak memory ----
    mem = {}
    for r in load_jsonl(os.path.join(out, "memory.jsonl")):
        mem[(r["case"], r["dir"], r["lib"])] = r

    def per_object(case, direction, lib):
        r = mem.get((case, direction, lib))
        if not r:
            return None, ""
        return r["peak_kib"] * 1024.0 / r["objects"], "" if r["exact"] else " (lower bound)"

    for case, label in graphs:
        for direction in ("write", "read"):
            ours, note = per_object(case, direction, "datastream")
            ref, ref_note = per_object(case, direction, "cereal")
            boost, _ = per_object(case, direction, "boost")
            figure = "peak memory/object, %s %s" % (label, direction)
            if ours is None or ref is None:
                t.add(figure, "-", "cereal", "-", None, "<= 1.00", "missing")
                continue
            ratio = ours / ref if ref > 0 else float("inf")
            boost_text = "" if boost is None else " (Boost %.0f B)" % boost
            t.add(figure, "%.0f B%s" % (ours, note), "cereal",
                  "%.0f B%s%s" % (ref, ref_note, boost_text), ratio, "<= 1.00",
                  "PASS" if ratio <= 1.0 else "FAIL")
    for case in ("bank64M", "pixmap4096", "nested500"):
        for direction in ("write", "read"):
            r = mem.get((case, direction, "datastream"))
            c = mem.get((case, direction, "cereal"))
            if r and c:
                ratio = r["peak_kib"] / c["peak_kib"] if c["peak_kib"] > 0 else None
                t.add("peak memory, %s %s" % (case, direction), "%d KiB" % r["peak_kib"], "cereal",
                      "%d KiB" % c["peak_kib"], ratio, "-", "info")

    t.print()
    print()
    print("%d goal(s) not met." % t.failures if t.failures else "All goals met.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build-bench/bench-results"))
