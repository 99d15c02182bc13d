#!/usr/bin/env python3
"""Prints the one results table of `make bench` from the raw results in a directory.

  report.py [RESULTS_DIR]          (default build-bench/bench-results)

Rows: figure, value, the peer or floor it is compared with and that one's value, the ratio
(ours over the reference for speeds, where higher is better; ours over the reference for memory,
where lower is better), the goal and PASS/FAIL ("info" rows have no goal).

The frame rates of the game, the empty frame and the SDL_Renderer peer come in turns, one a
round (bench/frame_turns.py): a ratio of two is the median over the rounds of their rates in the
same round, and each value is the program's median. The data-stream benchmarks run in rounds too
(datastream_bench), and their ratios and values are taken alike; any other Google Benchmark
figure is its median aggregate.

Every row of the table is expected. A row whose figure cannot be had (its results file is absent
or unparsable, its benchmark is not in it, or Google Benchmark says the benchmark errored) is a
FAIL that gives the reason, whether or not the row has a goal; so is a benchmark program that
scripts/bench saw fail (listed in RESULTS_DIR/failed-programs, one "program status" a line).

The closing line is "All goals met." only when every figure is there, every goal is met and no
program failed; otherwise it counts what is wrong. Exit status: 1 when a figure is missing or a
program failed (the run did not measure everything), else 0; a goal that is not met is a measured
result and shows as FAIL in the table and in the closing line.
"""
import json
import os
import statistics
import sys

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


class Missing(Exception):
    """A figure that cannot be had; the text says why."""


def benchmark_name(run_name):
    """The benchmark's own name: its run name without options such as min_time:0.300 and
    without real_time."""
    return "/".join(p for p in run_name.split("/") if ":" not in p and p != "real_time")


def round_of(run_name):
    """N of a "round:N" part of a run name, or None."""
    for part in run_name.split("/"):
        if part.startswith("round:"):
            return int(part[len("round:"):])
    return None


def paired_figures(ours, ref, field):
    """(ours, ref, ratio) of two benchmark records. The figure of one run in rounds is its median
    over the rounds; for two run in rounds the ratio is the median over their rounds of ours / ref
    in the same round, else it is the ratio of the two figures."""
    def figure(record):
        by_round = record.get("rounds")
        if not by_round:
            return record[field]
        for r in by_round.values():
            if field not in r:
                raise Missing("benchmark %s has no %s" % (benchmark_name(r["run_name"]), field))
        return statistics.median(r[field] for r in by_round.values())

    a, b = figure(ours), figure(ref)
    if not (ours.get("rounds") and ref.get("rounds")):
        return a, b, a / b
    common = sorted(set(ours["rounds"]) & set(ref["rounds"]))
    if not common:
        raise Missing("no round of %s beside one of %s" % (benchmark_name(ours["run_name"]),
                                                            benchmark_name(ref["run_name"])))
    return a, b, statistics.median(ours["rounds"][k][field] / ref["rounds"][k][field]
                                   for k in common)


class Results:
    """The raw results in one directory, parsed on first use. Every lookup returns what it found
    or raises Missing with the reason."""

    def __init__(self, out):
        self.out = out
        self._files = {}

    def _load(self, filename, parse):
        if filename not in self._files:
            path = os.path.join(self.out, filename)
            try:
                with open(path) as f:
                    self._files[filename] = (parse(filename, f), None)
            except FileNotFoundError:
                self._files[filename] = (None, "%s is missing" % filename)
            except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
                self._files[filename] = (None, "%s is unreadable: %s" % (filename, e))
        value, problem = self._files[filename]
        if problem:
            raise Missing(problem)
        return value

    # ---- JSON lines (frame rates, peak memory) ----
    @staticmethod
    def _parse_jsonl(filename, f):
        records = []
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line.startswith("{"):
                continue  # a program's chatter between the records
            try:
                records.append(json.loads(line))
            except ValueError as e:
                raise ValueError("line %d is not JSON (%s)" % (number, e))
        return records

    def records(self, filename):
        records = self._load(filename, self._parse_jsonl)
        if not records:
            raise Missing("%s holds no results" % filename)
        return records

    # ---- Google Benchmark JSON ----
    @staticmethod
    def _parse_benchmarks(filename, f):
        """Each benchmark's figure: name -> record, or name -> error text. A benchmark run in
        rounds (datastream_bench: "round:N" in its run name, one run a round) gives the record of
        its first round with "rounds", round -> record, added; any other its median aggregate."""
        result, rounds, errors = {}, {}, {}
        for b in json.load(f)["benchmarks"]:
            name = benchmark_name(b["run_name"])
            if b.get("error_occurred"):
                errors.setdefault(name, b.get("error_message") or "error")
                continue
            b["seconds"] = b["real_time"] * UNIT[b.get("time_unit", "ns")]
            number = round_of(b["run_name"])
            if number is not None and b.get("run_type") != "aggregate":
                rounds.setdefault(name, {})[number] = b
            elif b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
                result[name] = b
        for name, by_round in rounds.items():
            result[name] = dict(by_round[min(by_round)], rounds=by_round)
        result.update(errors)  # an error of any round or repetition stands
        return result

    def benchmark(self, filename, name, field):
        """The median record of benchmark `name` in `filename`, which must carry `field`."""
        found = self._load(filename, self._parse_benchmarks).get(name)
        if found is None:
            raise Missing("no benchmark %s in %s" % (name, filename))
        if isinstance(found, str):
            raise Missing("benchmark %s failed: %s" % (name, found))
        if field not in found:
            raise Missing("benchmark %s in %s has no %s" % (name, filename, field))
        return found

    def datastream(self, case, direction, lib, field):
        """A data-stream benchmark: from datastream-CASE-DIRECTION.json (scripts/bench runs each
        case's writes and reads apart), datastream-CASE.json, or any other datastream*.json file
        (a BENCH_FILTER run writes datastream-filtered.json)."""
        name = "%s/%s/%s" % (case, direction, lib)
        own = ["datastream-%s-%s.json" % (case, direction), "datastream-%s.json" % case]
        present = sorted(n for n in os.listdir(self.out) if n.startswith("datastream")
                         and n.endswith(".json")) if os.path.isdir(self.out) else []
        first = None
        for filename in [n for n in own if n in present or n == own[-1]] + [
                n for n in present if n not in own]:
            try:
                return self.benchmark(filename, name, field)
            except Missing as e:
                first = first or e
        raise first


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
        self.failures = 0  # goals not met
        self.missing = 0  # figures that could not be had

    def add(self, figure, value, ref_name, ref_value, ratio, goal, verdict):
        if verdict == "FAIL":
            self.failures += 1
        self.rows.append((figure, value, ref_name, ref_value,
                          "-" if ratio is None else "%.2f" % ratio, goal, verdict))

    def lost(self, figure, ref_name, goal, reason):
        """A row whose figure or reference could not be had."""
        self.missing += 1
        self.rows.append((figure, "-", ref_name, "-", "-", goal, "FAIL (%s)" % reason))

    def row(self, figure, ref_name, goal, compute):
        """Adds the row that compute() returns as (value, ref_value, ratio, verdict), or a FAIL
        row with the reason when compute raises Missing."""
        try:
            value, ref_value, ratio, verdict = compute()
        except Missing as e:
            self.lost(figure, ref_name, goal, str(e))
            return
        except ZeroDivisionError:
            self.lost(figure, ref_name, goal, "the reference figure is 0")
            return
        except (KeyError, TypeError, ValueError) as e:
            self.lost(figure, ref_name, goal, "malformed result (%s: %s)" % (type(e).__name__, e))
            return
        self.add(figure, value, ref_name, ref_value, ratio, goal, verdict)

    def speed(self, figure, ours, ref_name, ref, unit, goal_text, passes):
        """`ours` and `ref` are functions giving rates (higher is better); `passes` judges the
        ratio, None for an info row."""
        def compute():
            a, b = ours(), ref()
            ratio = a / b
            verdict = "info" if passes is None else ("PASS" if passes(ratio) else "FAIL")
            return fmt_rate(a, unit), fmt_rate(b, unit), ratio, verdict
        self.row(figure, ref_name, goal_text, compute)

    def paired(self, figure, ref_name, unit, goal_text, passes, compute):
        """`compute` gives (ours, ref, ratio) in one; `passes` as for speed()."""
        def row():
            a, b, ratio = compute()
            verdict = "info" if passes is None else ("PASS" if passes(ratio) else "FAIL")
            return fmt_rate(a, unit), fmt_rate(b, unit), ratio, verdict
        self.row(figure, ref_name, goal_text, row)

    def print(self):
        head = ("figure", "value", "compared with", "its value", "ratio", "goal", "result")
        widths = [max(len(str(r[i])) for r in self.rows + [head]) for i in range(len(head))]
        widths[-1] = len(head[-1])  # the last column is left-aligned and may run long
        line = "  ".join("%-*s" % (w, h) for w, h in zip(widths, head))
        print(line)
        print("-" * len(line))
        for r in self.rows:
            print("  ".join(("%-*s" if i in (0, 2, 5, 6) else "%*s") % (widths[i], r[i])
                            for i in range(len(r))).rstrip())


def failed_programs(out):
    """The programs scripts/bench saw fail: (program, status) pairs."""
    try:
        with open(os.path.join(out, "failed-programs")) as f:
            lines = [line.split() for line in f if line.strip()]
    except FileNotFoundError:
        return []
    return [(" ".join(w[:-1]) or w[0], w[-1] if len(w) > 1 else "?") for w in lines]


def load_line(out):
    """The machine's load average at the start and the end of the run (scripts/bench writes
    load-start and load-end: the count of processors, then /proc/loadavg), or None."""
    seen = []
    for when in ("start", "end"):
        try:
            with open(os.path.join(out, "load-" + when)) as f:
                cores, loadavg = f.read().split("\n")[:2]
            seen.append("%s at the %s" % (" ".join(loadavg.split()[:3]), when))
        except (OSError, ValueError):
            continue
    if not seen:
        return None
    return "Load average (1, 5, 15 min) on %s processors: %s." % (cores.strip(), ", ".join(seen))


def closing_line(t, failed):
    wrong = []
    if t.failures:
        wrong.append("%d goal(s) not met" % t.failures)
    if t.missing:
        wrong.append("%d figure(s) missing or failed" % t.missing)
    if failed:
        wrong.append("%d benchmark program(s) failed" % len(failed))
    return "; ".join(wrong) + "." if wrong else "All goals met."


def main(out):
    t = Table()
    res = Results(out)
    if not os.path.isdir(out):
        print("report: no results directory %s" % out, file=sys.stderr)

    # ---- frame rate ----
    def best(filename):
        return lambda: max(r["fps"] for r in res.records(filename))

    # The game, the empty frame and the SDL_Renderer peer take turns, round after round
    # (bench/frame_turns.py). A ratio is the median over the rounds of the two programs' rates
    # in the same round, and the rates shown are each program's median: a turn that a slow spell
    # of the machine hit is set against a turn of the other program close to it in time. (The
    # best turn of each, taken apart, swung the game's ratio to the floor from 0.53 to 1.07 on the
    # shared machine; the paired median stayed within 0.76 to 0.85 in 20 turns of half a second,
    # and within 0.83 to 0.85 in 40 of a quarter.)
    def paired(ours_file, ref_file):
        def compute():
            ours = {r["round"]: r["fps"] for r in res.records(ours_file)}
            ref = {r["round"]: r["fps"] for r in res.records(ref_file)}
            rounds = sorted(set(ours) & set(ref))
            if not rounds:
                raise Missing("no round of %s beside one of %s" % (ours_file, ref_file))
            return (statistics.median(ours.values()), statistics.median(ref.values()),
                    statistics.median(ours[k] / ref[k] for k in rounds))
        return compute

    # The empty frame is the most any frame of the driver can reach, so the game's ratio to the
    # peer can never pass the empty frame's (1.42 to 2.30 in the runs on the shared machine). The
    # goal against the peer is what the floor goal allows at the least of these: 0.80 of an empty
    # frame that is 1.42 times the peer's, 1.14, rounded down.
    t.paired("frame rate: game", "empty frame (floor)", "fps", ">= 0.80", lambda r: r >= 0.8,
             paired("fps_game.jsonl", "fps_empty.jsonl"))
    t.paired("frame rate: game", "SDL_Renderer peer", "fps", ">= 1.10", lambda r: r >= 1.10,
             paired("fps_game.jsonl", "fps_peer.jsonl"))
    t.paired("frame rate: empty frame (the game's ceiling)", "SDL_Renderer peer", "fps", "-", None,
             paired("fps_empty.jsonl", "fps_peer.jsonl"))

    # The Windows build's game under Wine, paired round by round with the Linux build's game.
    t.speed("frame rate: game under Wine", best("fps_game_wine.jsonl"), "game on Linux",
            best("fps_game_linux.jsonl"), "fps", "-", None)

    # The browser build's page in headless Chromium (no frame rate limit), paired round by round
    # with the Linux build's game, and the time the game's own code takes per pass in the page
    # (from the best run).
    def best_web():
        return max(res.records("fps_game_web.jsonl"), key=lambda r: r["fps"])
    t.speed("frame rate: game in Chromium", lambda: best_web()["fps"], "game on Linux",
            best("fps_game_linux_web.jsonl"), "fps", "-", None)
    t.speed("frame rate: game in Chromium at DPR 2", best("fps_game_web_dpr2.jsonl"),
            "unscaled (DPR 1)", lambda: best_web()["fps"], "fps", ">= 0.90", lambda r: r >= 0.9)
    t.row("game's code per frame in Chromium", "-", "-", lambda: (
        "%.3f ms" % best_web()["pass_ms"], "-", None, "info"))

    for name, label in (("game/update_step", "update step, full board"),
                        ("game/render_all/null_driver", "RenderAll, null driver"),
                        ("game/render_all/recording_driver", "RenderAll, recording driver"),
                        ("game/draw_frame/null_driver", "whole frame, null driver")):
        t.row(label, "-", "-", lambda name=name: (
            "%.1f us" % (res.benchmark("game_step.json", name, "seconds")["seconds"] * 1e6),
            "-", None, "info"))

    for name, label in (("idmap/find_or_insert/in_order", "object map lookup, in order"),
                        ("idmap/find_or_insert/shuffled", "object map lookup, shuffled"),
                        ("map/find_or_insert/in_order", "ordered map (TMap) lookup, in order"),
                        ("map/find_or_insert/shuffled", "ordered map (TMap) lookup, shuffled")):
        t.row(label, "-", "-", lambda name=name: (
            "%.1f ns" % (1e9 / res.benchmark("map.json", name, "items_per_second")
                         ["items_per_second"]), "-", None, "info"))

    # ---- data streams ----
    # Each library's rate against another's, paired by round where the benchmarks ran in rounds.
    def versus(case, direction, lib, ref_lib, field):
        return lambda: paired_figures(res.datastream(case, direction, lib, field),
                                      res.datastream(case, direction, ref_lib, field), field)

    for case, label in (("bank64M", "64 MiB bank"), ("pixmap4096", "4096x4096 pixmap")):
        for direction, floor in (("write", "memcpy"), ("read", "malloc+memcpy")):
            t.paired("%s %s" % (label, direction), floor, "MB/s", ">= 0.80", lambda r: r >= 0.8,
                     versus(case, direction, "datastream", "memcpy", "bytes_per_second"))

    graphs = (("banks1M", "1M distinct banks"), ("refs1M", "1M refs, in order"),
              ("refs1M_shuffled", "1M refs, shuffled"))
    for case, label in graphs:
        for direction in ("write", "read"):
            # The shuffled write is the writer's object map at its worst (every lookup a cache
            # miss): its goal is 1.2 times cereal's, the others' cereal's rate.
            goal = 1.2 if (case, direction) == ("refs1M_shuffled", "write") else 1.0
            t.paired("%s %s" % (label, direction), "cereal", "Mobj/s", ">= %.2f" % goal,
                     lambda r, goal=goal: r >= goal,
                     versus(case, direction, "datastream", "cereal", "items_per_second"))
            t.paired("%s %s" % (label, direction), "Boost", "Mobj/s", "> 1.00", lambda r: r > 1.0,
                     versus(case, direction, "datastream", "boost", "items_per_second"))
    # Lists nested 500 deep: the reader's and writer's stack of open payloads, one level per
    # record, against cereal's recursion (the goal) and Boost's (for information).
    for direction in ("write", "read"):
        t.paired("list nested 500 deep %s" % direction, "cereal", "Mobj/s", ">= 1.00",
                 lambda r: r >= 1.0,
                 versus("nested500", direction, "datastream", "cereal", "items_per_second"))
        t.paired("list nested 500 deep %s" % direction, "Boost", "Mobj/s", "-", None,
                 versus("nested500", direction, "datastream", "boost", "items_per_second"))

    # The document model (a project of 10 layers, 1,000,000 shapes, 90,000 of them in two layers,
    # names in many scripts) through described types, saved to a file and loaded from one, against
    # cereal's binary archive over file streams (save 1.5 times its rate, load 1.3), and against
    # serializers written by hand for the same payloads ("native": the described types' time at
    # most 1.05 times theirs, a rate of 1/1.05 = 0.952 of theirs); objects per second (project,
    # layers, shapes).
    for direction, label, goal in (("write", "save", 1.5), ("read", "load", 1.3)):
        t.paired("document of 1M shapes %s" % label, "cereal", "Mobj/s", ">= %.2f" % goal,
                 lambda r, goal=goal: r >= goal,
                 versus("document1M", direction, "datastream", "cereal", "items_per_second"))
        t.paired("document of 1M shapes %s" % label, "hand-written serializer", "Mobj/s",
                 ">= 0.952 (time <= 1.05 x)", lambda r: r >= 1 / 1.05,
                 versus("document1M", direction, "datastream", "native", "items_per_second"))

    # The document model's source: its lines on each side, counted the same way by
    # bench/model_lines.py (the types with their fields and limits, and their registration).
    def model_lines():
        r = res.records("model-lines.jsonl")[-1]
        ours, cereal = int(r["ours"]), int(r["cereal"])
        return ("%d lines" % ours, "%d lines" % cereal, ours / cereal,
                "PASS" if ours <= cereal else "FAIL")
    t.row("model lines, document", "cereal", "<= 1.00", model_lines)

    # ---- bytes written ----
    for case in ("bank64M", "banks1M", "refs1M", "refs1M_shuffled", "pixmap4096", "nested500"):
        def written(case=case):
            ours, cereal, boost = (res.datastream(case, "write", lib, "bytes_written")
                                   ["bytes_written"] for lib in ("datastream", "cereal", "boost"))
            return ("%d" % ours, "%d (Boost %d)" % (cereal, boost), ours / cereal, "info")
        t.row("bytes written, %s" % case, "cereal", "-", written)

    # Against cereal's, and against the hand-written serializers' (the difference is the
    # descriptions the first record of each described type carries).
    for ref_lib, ref_name in (("cereal", "cereal"), ("native", "hand-written serializer")):
        def document_written(ref_lib=ref_lib):
            ours, ref = (res.datastream("document1M", "write", lib, "bytes_written")
                         ["bytes_written"] for lib in ("datastream", ref_lib))
            return "%d" % ours, "%d" % ref, ours / ref, "info"
        t.row("bytes written, document1M", ref_name, "-", document_written)

    # ---- peak memory ----
    def memory(case, direction, lib):
        for r in res.records("memory.jsonl"):
            if (r.get("case"), r.get("dir"), r.get("lib")) == (case, direction, lib):
                return r
        raise Missing("no peak memory of %s %s %s in memory.jsonl" % (lib, case, direction))

    for case, label in graphs:
        for direction in ("write", "read"):
            def per_object(case=case, direction=direction):
                ours, ref, boost = (memory(case, direction, lib)
                                    for lib in ("datastream", "cereal", "boost"))

                def size(r):
                    return r["peak_kib"] * 1024.0 / r["objects"]

                def note(r):
                    return "" if r["exact"] else " (lower bound)"

                ratio = size(ours) / size(ref) if size(ref) > 0 else float("inf")
                return ("%.0f B%s" % (size(ours), note(ours)),
                        "%.0f B%s (Boost %.0f B)" % (size(ref), note(ref), size(boost)), ratio,
                        "PASS" if ratio <= 1.0 else "FAIL")
            t.row("peak memory/object, %s %s" % (label, direction), "cereal", "<= 1.00",
                  per_object)
    # Whole peaks: the graph, and for nested500 mostly the open payloads' frames; the nested
    # list's peak has the goal of cereal's.
    for case in ("bank64M", "pixmap4096", "nested500"):
        goal = "<= 1.00" if case == "nested500" else "-"
        for direction in ("write", "read"):
            def peak(case=case, direction=direction, goal=goal):
                ours, ref = (memory(case, direction, lib) for lib in ("datastream", "cereal"))
                ratio = ours["peak_kib"] / ref["peak_kib"] if ref["peak_kib"] > 0 else None
                if goal == "-":
                    verdict = "info"
                else:
                    verdict = "PASS" if ratio is not None and ratio <= 1.0 else "FAIL"
                return "%d KiB" % ours["peak_kib"], "%d KiB" % ref["peak_kib"], ratio, verdict
            t.row("peak memory, %s %s" % (case, direction), "cereal", goal, peak)

    # The document model's whole peak, through the file streams, with the goal of cereal's.
    for direction, label in (("write", "save"), ("read", "load")):
        def document_peak(direction=direction):
            ours, ref = (memory("document1M", direction, lib) for lib in ("datastream", "cereal"))
            ratio = ours["peak_kib"] / ref["peak_kib"] if ref["peak_kib"] > 0 else None
            verdict = "PASS" if ratio is not None and ratio <= 1.0 else "FAIL"

            def shown(r):
                return "%d KiB (%.0f B/obj)%s" % (r["peak_kib"], r["peak_kib"] * 1024.0 /
                                                  r["objects"], "" if r["exact"] else
                                                  " (lower bound)")
            return shown(ours), shown(ref), ratio, verdict
        t.row("peak memory, document1M %s" % label, "cereal", "<= 1.00", document_peak)

    failed = failed_programs(out)
    t.print()
    print()
    load = load_line(out)
    if load:
        print(load)
    for program, status in failed:
        print("FAIL: %s exited with status %s" % (program, status))
    print(closing_line(t, failed))
    return 1 if t.missing or failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build-bench/bench-results"))
