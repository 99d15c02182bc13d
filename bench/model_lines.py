#!/usr/bin/env python3
"""Counts the lines of the benchmark's document model on both sides, the same way: ours (the
described types of bench/our_document.cpp, their fields and limits included) and cereal's peer
(bench/peer_document.h). A side's count is the lines of its types, each from its `struct` or
`class` line to the `};` that closes it, and of the statements that register them with their
library (our `Describe<...>()`, cereal's `CEREAL_CLASS_VERSION`), leaving out blank lines and
lines that hold only a comment.

  model_lines.py [SOURCE_ROOT]      (default: the tree this script is in)

Prints one JSON object: {"ours": N, "cereal": M, "ours_types": N1, "cereal_types": M1} (the
"_types" figures leave the registration out). Exits with status 1, printing the reason, when a
type or a registration is not found.
"""
import json
import os
import re
import sys

OURS = {"types": ("bench/our_document.cpp", ("Shape", "Layer", "Project")),
        "registration": ("bench/our_document.cpp", r"\bDescribe<")}
CEREAL = {"types": ("bench/peer_document.h", ("PeerShape", "PeerLayer", "PeerDocument")),
          "registration": ("bench/peer_document_cereal.cpp", r"^\s*CEREAL_CLASS_VERSION\(")}


class NotFound(Exception):
    pass


def counted(line):
    s = line.strip()
    return bool(s) and not s.startswith("//")


def type_lines(lines, name):
    """The lines of type `name`: from its definition to the `};` that closes it."""
    start = re.compile(r"^\s*(struct|class)\s+%s\b(?!\s*;)" % re.escape(name))  # not a declaration
    for i, line in enumerate(lines):
        if not start.match(line):
            continue
        depth, opened = 0, False
        for j in range(i, len(lines)):
            code = lines[j].split("//")[0]
            depth += code.count("{") - code.count("}")
            opened = opened or "{" in code
            if opened and depth == 0:
                return lines[i:j + 1]
        raise NotFound("type %s is not closed" % name)
    raise NotFound("no type %s" % name)


def statements(lines, pattern):
    """The lines of every statement whose first line matches `pattern`, up to its `;`."""
    found, i = [], 0
    while i < len(lines):
        if re.search(pattern, lines[i]):
            j = i
            while j < len(lines) and ";" not in lines[j].split("//")[0]:
                j += 1
            found.extend(lines[i:j + 1])
            i = j + 1
        else:
            i += 1
    return found


def count(root, side):
    path, names = side["types"]
    with open(os.path.join(root, path)) as f:
        lines = f.read().split("\n")
    types = sum(sum(1 for l in type_lines(lines, n) if counted(l)) for n in names)
    path, pattern = side["registration"]
    with open(os.path.join(root, path)) as f:
        registration = [l for l in statements(f.read().split("\n"), pattern) if counted(l)]
    if not registration:
        raise NotFound("no registration matching %s in %s" % (pattern, path))
    return types, types + len(registration)


def main(root):
    try:
        ours_types, ours = count(root, OURS)
        cereal_types, cereal = count(root, CEREAL)
    except (NotFound, OSError) as e:
        print("model_lines: %s" % e, file=sys.stderr)
        return 1
    print(json.dumps({"ours": ours, "cereal": cereal, "ours_types": ours_types,
                      "cereal_types": cereal_types}))
    return 0


if __name__ == "__main__":
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else here))
