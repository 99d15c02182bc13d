#!/usr/bin/env python3
"""The include graph of game/: no cycle among its headers, the loop stays on top, and the game
stays on the platform core.

The parts of the game (blocks, settling, selection, overlay) share their state through
game/state.h; only the loop and what sits above the game may include game/loop.h, directly or
through another game header. No game file includes the window layer (platform/gl/), the program
(app/) or a system header of a window system: the program hands the game its driver. Prints every
cycle, every part that reaches the loop and every such include, and exits 1 if there is one.

Usage: include_graph_check.py SOURCE_ROOT
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"(game/[^"]+)"', re.M)
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
# What only the window layer and the program may include.
ABOVE_THE_CORE = re.compile(r'^(platform/gl/|app/|SDL|GL/|windows\.h$|emscripten)', re.I)
LOOP = "game/loop.h"
LOOP_FILES = {"game/loop.h", "game/loop.cpp"}


def main(root: pathlib.Path) -> int:
    files = sorted(p for p in (root / "game").iterdir() if p.suffix in (".h", ".cpp"))
    graph = {}
    faults = []
    for p in files:
        name = p.relative_to(root).as_posix()
        text = p.read_text(encoding="utf-8")
        graph[name] = INCLUDE.findall(text)
        for target in ANY_INCLUDE.findall(text):
            if ABOVE_THE_CORE.match(target):
                faults.append(f"{name} includes {target}: the game builds on the platform core "
                              "alone")
    if not graph:
        print(f"no game sources under {root}")
        return 1

    for name, included in graph.items():
        for target in included:
            if target not in graph:
                faults.append(f"{name} includes {target}, which does not exist")

    # Depth-first search over the headers; a header met again on the current path closes a cycle.
    state = {}  # name -> "open" while on the path, "done" afterwards

    def visit(name, path):
        state[name] = "open"
        for target in graph.get(name, []):
            if state.get(target) == "open":
                cycle = path[path.index(target):] + [target]
                faults.append("include cycle: " + " -> ".join(cycle))
            elif target not in state:
                visit(target, path + [target])
        state[name] = "done"

    for name in graph:
        if name not in state:
            visit(name, [name])

    def reaches(name):
        seen, todo = set(), list(graph.get(name, []))
        while todo:
            target = todo.pop()
            if target not in seen:
                seen.add(target)
                todo.extend(graph.get(target, []))
        return seen

    for name in graph:
        if name not in LOOP_FILES and LOOP in reaches(name):
            faults.append(f"{name} reaches {LOOP}: the parts of the game share state through "
                          "game/state.h, not the loop")

    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(graph)} game files, no include cycle, only the loop includes {LOOP}, "
              "nothing above the platform core included")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1])
        sys.exit(2)
    sys.exit(main(pathlib.Path(sys.argv[1])))
