#!/usr/bin/env python3
"""Frame rates that take turns: runs frame-rate programs side by side, each under an Xvfb of its
own, and lets them draw one at a time, in short turns, round after round, so that a slow spell of
the shared machine falls on all of them alike instead of on whichever ran during it.

  frame_turns.py ROUNDS SECONDS OUT.jsonl COMMAND [OUT.jsonl COMMAND ...]

Each COMMAND (one argument, split as a shell would) is a program that measures frames in turns
(bench/frame_timer.h: it prints "ready" after its warm-up, then one JSON line per "SECONDS" line
on its standard input). Every round gives each program one turn of SECONDS, in an order that
moves on by one each round. Each program's results go to its OUT.jsonl, one line a turn, with
the field "round" added. Exit status 1 when a program fails to start, to report or to end well
(its standard error is passed on).
"""
import json
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WITH_XVFB = os.path.join(HERE, "..", "scripts", "with-xvfb")


class Failed(Exception):
    pass


class Program:
    def __init__(self, out, command):
        self.out = out
        self.command = command
        self.proc = subprocess.Popen([WITH_XVFB] + shlex.split(command), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)

    def line(self):
        """The next line of the program's output that is not chatter."""
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise Failed("%s ended (status %s)" % (self.command, self.proc.wait()))
            line = line.strip()
            if line == "ready" or line.startswith("{"):
                return line

    def turn(self, seconds):
        self.proc.stdin.write("%g\n" % seconds)
        self.proc.stdin.flush()
        return json.loads(self.line())

    def finish(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        return self.proc.wait(timeout=60)


def main(argv):
    if len(argv) < 5 or len(argv) % 2 == 0:
        print(__doc__, file=sys.stderr)
        return 2
    rounds, seconds = int(argv[1]), float(argv[2])
    pairs = list(zip(argv[3::2], argv[4::2]))
    programs = []
    status = 0
    try:
        programs = [Program(out, command) for out, command in pairs]
        for p in programs:
            if p.line() != "ready":
                raise Failed("%s reported before it was ready" % p.command)
        results = {p.out: [] for p in programs}
        for r in range(rounds):
            for k in range(len(programs)):
                p = programs[(r + k) % len(programs)]
                results[p.out].append(dict(p.turn(seconds), round=r + 1))
        for p in programs:
            with open(p.out, "w") as f:
                f.writelines(json.dumps(x) + "\n" for x in results[p.out])
    except (Failed, ValueError, OSError) as e:
        print("frame_turns: %s" % e, file=sys.stderr)
        status = 1
    finally:
        for p in programs:
            try:
                if p.finish() != 0:
                    print("frame_turns: %s exited with status %s" % (p.command, p.proc.returncode),
                          file=sys.stderr)
                    status = 1
            except subprocess.TimeoutExpired:
                p.proc.kill()
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
