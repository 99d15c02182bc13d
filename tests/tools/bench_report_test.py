#!/usr/bin/env python3
"""Tests of bench/report.py, the table of `make bench`, over fixture results: a complete set
passes, and every way a figure can be lost (a benchmark missing from its file, one that errored,
an absent or unparsable file, a program that failed) is a FAIL with its reason, never "All goals
met."

    bench_report_test.py [REPORT]     (default: bench/report.py beside this tree)
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPORT = os.path.join(HERE, "..", "..", "bench", "report.py")
MODEL_LINES = os.path.join(HERE, "..", "..", "bench", "model_lines.py")

CASES = ("bank64M", "banks1M", "refs1M", "refs1M_shuffled", "pixmap4096", "nested500")
BULK = ("bank64M", "pixmap4096")
LIBS = ("datastream", "cereal", "boost")


def median(name, unit="ns", real_time=1000.0, **counters):
    """A median record as Google Benchmark writes it with repetitions and aggregates only."""
    return dict({"name": name + "/real_time_median", "run_name": name + "/min_time:0.300/real_time",
                 "run_type": "aggregate", "aggregate_name": "median", "real_time": real_time,
                 "time_unit": unit}, **counters)


def mean(name, **counters):
    return dict(median(name, real_time=5e9, **counters), aggregate_name="mean")


def errored(name, message):
    return {"name": name, "run_name": name + "/min_time:0.300/real_time", "run_type": "iteration",
            "error_occurred": True, "error_message": message}


def turns(figure, rates):
    """Frame-rate turns as bench/frame_turns.py writes them, one a round."""
    return [{"figure": figure, "fps": f, "round": k + 1} for k, f in enumerate(rates)]


def rounds(name, rates, **counters):
    """A benchmark run in rounds, as datastream_bench writes it: one run a round."""
    return [{"name": "%s/round:%d/min_time:0.300/real_time" % (name, k + 1),
             "run_name": "%s/round:%d/min_time:0.300/real_time" % (name, k + 1),
             "run_type": "iteration", "real_time": 1e9 / rate, "time_unit": "ns",
             "items_per_second": rate, **counters} for k, rate in enumerate(rates)]


def complete_results():
    """filename -> content of a full run in which every goal is met."""
    files = {
        "fps_game.jsonl": turns("fps_game", (850.0, 900.0, 880.0)),
        "fps_empty.jsonl": turns("fps_empty", (1000.0, 990.0, 1010.0)),
        "fps_peer.jsonl": turns("fps_sdl_renderer", (300.0, 310.0, 305.0)),
        "fps_game_wine.jsonl": [{"figure": "fps_game_wine", "fps": f} for f in (800.0, 820.0)],
        "fps_game_linux.jsonl": [{"figure": "fps_game", "fps": f} for f in (860.0, 870.0)],
        "fps_game_web.jsonl": [{"figure": "fps_game_web", "fps": f, "pass_ms": 0.2}
                               for f in (1500.0, 1600.0)],
        "fps_game_web_dpr2.jsonl": [{"figure": "fps_game_web", "fps": f, "pass_ms": 0.2}
                                    for f in (1450.0, 1550.0)],
        "fps_game_linux_web.jsonl": [{"figure": "fps_game", "fps": f} for f in (860.0, 870.0)],
        "game_step.json": {"benchmarks": [median("game/" + n, real_time=12000.0) for n in (
            "update_step", "update_all", "render_all/null_driver",
            "render_all/recording_driver", "draw_frame/null_driver")]},
        "map.json": {"benchmarks": [median(m + "/find_or_insert/" + n, items_per_second=5e7)
                                    for m in ("idmap", "map") for n in ("in_order", "shuffled")]},
    }
    files["load-start"] = "15\n5.69 9.47 8.42 3/900 1234\n"
    files["load-end"] = "15\n9.20 10.23 9.23 2/910 2345\n"
    memory = []
    for case in CASES:
        records = []
        for direction in ("write", "read"):
            libs = LIBS + (("memcpy",) if case in BULK else ())
            for lib in libs:
                fast = 2.0 if lib in ("datastream", "memcpy") else 1.0
                name = "%s/%s/%s" % (case, direction, lib)
                # A mean far from the median: the report must pick the median.
                records.append(mean(name, bytes_per_second=1.0, items_per_second=1.0))
                records.append(median(name, bytes_per_second=fast * 1e9,
                                      items_per_second=fast * 1e7,
                                      bytes_written=100 if lib == "datastream" else 120))
                if lib in LIBS:
                    memory.append({"dir": direction, "case": case, "lib": lib,
                                   "peak_kib": 1000 if lib == "datastream" else 2000,
                                   "bytes": 1, "objects": 1000, "exact": True})
        files["datastream-%s.json" % case] = {"benchmarks": records}
    # The document model is set against cereal and against hand-written serializers ("native").
    records = []
    for direction in ("write", "read"):
        for lib, fast in (("datastream", 1.6), ("native", 1.65), ("cereal", 1.0)):
            records.append(median("document1M/%s/%s" % (direction, lib),
                                  items_per_second=fast * 1e6,
                                  bytes_written={"datastream": 100, "native": 90}.get(lib, 120)))
            if lib != "native":
                memory.append({"dir": direction, "case": "document1M", "lib": lib,
                               "peak_kib": 1000 if lib == "datastream" else 1100,
                               "bytes": 1, "objects": 1000011, "exact": True})
    files["datastream-document1M.json"] = {"benchmarks": records}
    files["memory.jsonl"] = memory
    files["model-lines.jsonl"] = [{"ours": 25, "cereal": 30, "ours_types": 24,
                                   "cereal_types": 27}]
    return files


def write(out, files):
    for filename, content in files.items():
        with open(os.path.join(out, filename), "w") as f:
            if isinstance(content, str):
                f.write(content)
            elif filename.endswith(".jsonl"):
                f.write("".join(json.dumps(r) + "\n" for r in content))
            else:
                json.dump(content, f)


def drop(files, filename, name):
    files[filename]["benchmarks"] = [b for b in files[filename]["benchmarks"]
                                     if not b["run_name"].startswith(name + "/")]


def report(files):
    with tempfile.TemporaryDirectory(prefix="bench-report.") as out:
        write(out, files)
        r = subprocess.run([sys.executable, REPORT, out], capture_output=True, text=True,
                           timeout=60)
    return r.returncode, r.stdout.splitlines()


def result_rows(lines):
    """The table's rows (after the heading and its rule), up to the blank line."""
    rows = lines[2:]
    return rows[:rows.index("")]


class ReportTest(unittest.TestCase):
    def test_a_complete_run_meets_every_goal(self):
        status, lines = report(complete_results())
        self.assertEqual(status, 0, "\n".join(lines))
        self.assertEqual(lines[-1], "All goals met.")
        self.assertIn("Load average (1, 5, 15 min) on 15 processors: 5.69 9.47 8.42 at the start, "
                      "9.20 10.23 9.23 at the end.", lines)
        rows = result_rows(lines)
        for row in rows:
            self.assertTrue(row.endswith("PASS") or row.endswith("info"), row)
        self.assertTrue(any("1M refs, shuffled read" in r and "Boost" in r and "2.00" in r
                            for r in rows), "the median, not the mean, gives the ratio")

    def test_every_lost_figure_is_a_fail_with_its_reason(self):
        def missing_benchmark(f):
            drop(f, "datastream-refs1M.json", "refs1M/read/boost")

        def errored_benchmark(f):
            drop(f, "game_step.json", "game/update_step")
            f["game_step.json"]["benchmarks"].insert(
                0, errored("game/update_step", "fixture board did not fill"))

        def errored_repetition(f):  # a later good median must not hide it
            f["datastream-bank64M.json"]["benchmarks"].insert(
                0, errored("bank64M/write/datastream", "round trip differs"))

        def absent_file(f):
            del f["fps_peer.jsonl"]

        def unparsable_file(f):
            f["map.json"] = json.dumps(f["map.json"])[:200]

        def half_written_line(f):
            f["memory.jsonl"] = "".join(json.dumps(r) + "\n" for r in f["memory.jsonl"]) + '{"dir'

        def field_missing(f):
            for b in f["datastream-pixmap4096.json"]["benchmarks"]:
                b.pop("bytes_per_second", None)

        def no_runs(f):
            f["fps_empty.jsonl"] = "frame_bench: no window\n"

        def no_hand_written(f):
            drop(f, "datastream-document1M.json", "document1M/read/native")

        def lines_not_counted(f):
            del f["model-lines.jsonl"]

        # (what breaks, how, a text of the failing row, the reason it must give)
        broken = [
            ("a benchmark missing from its file", missing_benchmark, "1M refs, in order read",
             "no benchmark refs1M/read/boost in datastream-refs1M.json"),
            ("an errored benchmark", errored_benchmark, "update step, full board",
             "benchmark game/update_step failed: fixture board did not fill"),
            ("one errored repetition", errored_repetition, "64 MiB bank write",
             "benchmark bank64M/write/datastream failed: round trip differs"),
            ("an absent file", absent_file, "SDL_Renderer peer", "fps_peer.jsonl is missing"),
            ("an unparsable file", unparsable_file, "object map lookup, shuffled",
             "map.json is unreadable"),
            ("a half-written record", half_written_line, "peak memory, nested500 read",
             "memory.jsonl is unreadable: line %d is not JSON"
             % (len(complete_results()["memory.jsonl"]) + 1)),
            ("a figure the benchmark did not report", field_missing, "4096x4096 pixmap read",
             "has no bytes_per_second"),
            ("a file without results", no_runs, "empty frame (floor)",
             "fps_empty.jsonl holds no results"),
            ("no hand-written load", no_hand_written, "document of 1M shapes load",
             "no benchmark document1M/read/native in datastream-document1M.json"),
            ("no count of the model's lines", lines_not_counted, "model lines, document",
             "model-lines.jsonl is missing"),
        ]
        for what, breaks, row_text, reason in broken:
            with self.subTest(what):
                files = complete_results()
                breaks(files)
                status, lines = report(files)
                self.assertEqual(status, 1, "\n".join(lines))
                self.assertNotIn("All goals met.", lines)
                self.assertRegex(lines[-1], r"^\d+ figure\(s\) missing or failed\.$")
                rows = [r for r in result_rows(lines) if row_text in r]
                self.assertTrue(rows, "no row %r in\n%s" % (row_text, "\n".join(lines)))
                self.assertTrue(any("FAIL (" in r and reason in r for r in rows),
                                "\n".join(rows))

    def test_a_failed_program_fails_the_run(self):
        files = complete_results()
        files["failed-programs"] = "sdl_renderer_peer 1\n"
        status, lines = report(files)
        self.assertEqual(status, 1)
        self.assertIn("FAIL: sdl_renderer_peer exited with status 1", lines)
        self.assertEqual(lines[-1], "1 benchmark program(s) failed.")

    def test_a_goal_not_met_is_counted_but_measured(self):
        files = complete_results()
        for b in files["datastream-banks1M.json"]["benchmarks"]:
            if (b["run_name"].startswith("banks1M/read/boost/")
                    and b.get("aggregate_name") == "median"):
                b["items_per_second"] = 3e7
        status, lines = report(files)
        self.assertEqual(status, 0)
        self.assertEqual(lines[-1], "1 goal(s) not met.")
        failing = [r for r in result_rows(lines) if "FAIL" in r]
        self.assertEqual(len(failing), 1, "\n".join(failing))
        self.assertIn("1M distinct banks read", failing[0])
        self.assertIn("Boost", failing[0])

    def test_the_nested_list_rows_have_cereal_as_their_goal(self):
        def slower_read(files):
            for b in files["datastream-nested500.json"]["benchmarks"]:
                if (b["run_name"].startswith("nested500/read/datastream/")
                        and b.get("aggregate_name") == "median"):
                    b["items_per_second"] = 0.9e7  # cereal's fixture rate is 1e7
        def bigger_read(files):
            for r in files["memory.jsonl"]:
                if (r["case"], r["dir"], r["lib"]) == ("nested500", "read", "datastream"):
                    r["peak_kib"] = 2100  # cereal's fixture peak is 2000
        for what, breaks, row_text in (
                ("a read slower than cereal's", slower_read, "list nested 500 deep read"),
                ("a read peak above cereal's", bigger_read, "peak memory, nested500 read")):
            with self.subTest(what):
                files = complete_results()
                breaks(files)
                status, lines = report(files)
                self.assertEqual(status, 0)
                self.assertEqual(lines[-1], "1 goal(s) not met.")
                failing = [r for r in result_rows(lines) if "FAIL" in r]
                self.assertEqual(len(failing), 1, "\n".join(failing))
                self.assertIn(row_text, failing[0])
                self.assertIn("cereal", failing[0])

    def test_the_document_goals(self):
        def rate(lib, direction, value):
            def change(files):
                for b in files["datastream-document1M.json"]["benchmarks"]:
                    if b["run_name"].startswith("document1M/%s/%s/" % (direction, lib)):
                        b["items_per_second"] = value
            return change

        def more_lines(files):
            files["model-lines.jsonl"][0]["ours"] = 31  # cereal's: 30

        # (what, the change, the row that fails, None when every goal still holds). The described
        # types' fixture rate is 1.6e6 both ways.
        cases = [
            ("a save at 1.49 of cereal's", rate("cereal", "write", 1.6e6 / 1.49),
             "document of 1M shapes save"),
            ("a load at 1.29 of cereal's", rate("cereal", "read", 1.6e6 / 1.29),
             "document of 1M shapes load"),
            ("a load at 1.31 of cereal's", rate("cereal", "read", 1.6e6 / 1.31), None),
            ("a described save 6 % slower than by hand", rate("native", "write", 1.6e6 * 1.06),
             "document of 1M shapes save"),
            ("a described load 4 % slower than by hand", rate("native", "read", 1.6e6 * 1.04),
             None),
            ("a model longer than cereal's", more_lines, "model lines, document"),
        ]
        for what, change, failing_row in cases:
            with self.subTest(what):
                files = complete_results()
                change(files)
                status, lines = report(files)
                self.assertEqual(status, 0, "\n".join(lines))
                failing = [r for r in result_rows(lines) if "FAIL" in r]
                if failing_row is None:
                    self.assertEqual(lines[-1], "All goals met.", "\n".join(failing))
                    continue
                self.assertEqual(lines[-1], "1 goal(s) not met.")
                self.assertEqual(len(failing), 1, "\n".join(failing))
                self.assertTrue(failing[0].startswith(failing_row), failing[0])

    def test_ratios_from_turns_and_rounds_paired(self):
        # Frame rates: the game and the floor took turns; a slow spell hit the floor's first turn
        # and the game's third. Paired by round the ratios are 0.60, 0.80, 0.81: median 0.80,
        # where the best turn of each (1500 against 1000) would give 0.67.
        files = complete_results()
        files["fps_empty.jsonl"] = turns("fps_empty", (1500.0, 1000.0, 1000.0))
        files["fps_game.jsonl"] = turns("fps_game", (900.0, 800.0, 810.0))
        # Data streams run in rounds too: a quiet spell gave cereal its best round, and the
        # rounds paired give ratios 1.50, 1.50, 0.50: median 1.50 (the best of each, 1.50 against
        # 2.00 M/s, would give 0.75).
        name = "banks1M/write/%s"
        files["datastream-banks1M.json"]["benchmarks"] = [
            b for b in files["datastream-banks1M.json"]["benchmarks"]
            if not b["run_name"].startswith(("banks1M/write/datastream/",
                                              "banks1M/write/cereal/"))]
        files["datastream-banks1M.json"]["benchmarks"] += (
            rounds(name % "datastream", (1.5e6, 1.2e6, 1.0e6), bytes_written=100) +
            rounds(name % "cereal", (1.0e6, 0.8e6, 2.0e6), bytes_written=120))
        status, lines = report(files)
        self.assertEqual(status, 0, "\n".join(lines))
        rows = result_rows(lines)
        floor = [r for r in rows if "frame rate: game" in r and "empty frame" in r]
        self.assertEqual(len(floor), 1, "\n".join(rows))
        self.assertRegex(floor[0], r"810 fps .* 1000 fps +0\.80 +>= 0\.80 +PASS")
        write = [r for r in rows if r.startswith("1M distinct banks write") and "cereal" in r]
        self.assertEqual(len(write), 1, "\n".join(rows))
        self.assertRegex(write[0], r"1\.20 M/s .* 1\.00 M/s +1\.50 ")

    def test_turns_without_a_shared_round_are_a_lost_figure(self):
        files = complete_results()
        files["fps_peer.jsonl"] = [dict(r, round=r["round"] + 10) for r in files["fps_peer.jsonl"]]
        status, lines = report(files)
        self.assertEqual(status, 1)
        rows = [r for r in result_rows(lines) if "SDL_Renderer peer" in r]
        self.assertTrue(rows and all("no round of fps_" in r for r in rows), "\n".join(rows))

    def test_no_results_at_all(self):
        status, lines = report({})
        self.assertEqual(status, 1)
        rows = result_rows(lines)
        self.assertTrue(rows and all("FAIL (" in r for r in rows), "\n".join(rows))


class ModelLinesTest(unittest.TestCase):
    """bench/model_lines.py over a small tree holding both sides' files."""

    OURS = """// not counted
struct Shape final : TDescribed<Shape> {
  static constexpr char16_t kTag[] = u"S";

  // a comment inside, not counted
  int32_t kind = 0;  // counted: code before the comment
  static void Fields(auto& f) { f(BP_FIELD(kind)); }
};
struct Layer final : TDescribed<Layer> {
  std::vector<Ref<Shape>> shapes;
  static void Fields(auto& f) {
    f(BP_FIELD(shapes));
  }
};
class Project final : public TDescribed<Project> { static void Fields(auto&) {} };
int helper() { return 1; }
void DescribeOurDocument() {
  Describe<Shape, Layer,
           Project>();
}
"""
    PEER_TYPES = """struct PeerShape {
  int32_t kind = 0;
  template <class Archive>
  void serialize(Archive& a, std::uint32_t) { a(kind); }
};
struct PeerLayer { std::vector<std::shared_ptr<PeerShape>> shapes; };
struct PeerDocument {};
"""
    PEER_CPP = """#include <x>
CEREAL_CLASS_VERSION(PeerShape, 1);
CEREAL_CLASS_VERSION(PeerLayer, 1);
"""

    def count(self, ours):
        with tempfile.TemporaryDirectory(prefix="model-lines.") as root:
            os.mkdir(os.path.join(root, "bench"))
            for name, text in (("our_document.cpp", ours), ("peer_document.h", self.PEER_TYPES),
                               ("peer_document_cereal.cpp", self.PEER_CPP)):
                with open(os.path.join(root, "bench", name), "w") as f:
                    f.write(text)
            r = subprocess.run([sys.executable, MODEL_LINES, root], capture_output=True,
                               text=True, timeout=60)
        return r.returncode, r.stdout, r.stderr

    def test_both_sides_counted_alike(self):
        status, out, err = self.count(self.OURS)
        self.assertEqual(status, 0, err)
        # Ours: Shape 5, Layer 6, Project 1, the Describe statement 2 of its own lines. Cereal's:
        # 5 + 1 + 1, and its two class versions.
        self.assertEqual(json.loads(out), {"ours": 14, "cereal": 9, "ours_types": 12,
                                           "cereal_types": 7})

    def test_a_type_not_found_is_no_count(self):
        for what, ours, reason in (
                ("a type missing", self.OURS.replace("struct Layer", "struct Level"), "no type Layer"),
                ("no registration", self.OURS.replace("Describe<", "Register<"),
                 "no registration")):
            with self.subTest(what):
                status, out, err = self.count(ours)
                self.assertEqual((status, out), (1, ""))
                self.assertIn(reason, err)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        REPORT = sys.argv.pop(1)
    unittest.main()
