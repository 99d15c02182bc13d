// The frame-rate measurement shared by the game's bench and its SDL_Renderer peer, so that both
// count alike, in one of two ways:
//
//   SECONDS   one run: half a second of warm-up, then the frames completed in SECONDS of wall
//             time, reported once.
//   turns     runs that take turns with other programs on the same display (bench/frame_turns.py):
//             after half a second of warm-up the program prints "ready" and waits; each line
//             "SECONDS" on standard input then gives a tenth of a second of warm-up (the window
//             was idle meanwhile, and the game has update steps to catch up on) and a run of
//             SECONDS, reported at once; the end of standard input ends the program.
//
// A report is one JSON object on a line of standard output, flushed at once.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

struct FrameCount {
  long frames;
  double seconds;
  double Fps() const { return frames / seconds; }
};

template <typename F>
void RunFor(double seconds, F& frame) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) frame();
}

template <typename F>
FrameCount CountFrames(double seconds, F& frame) {
  using Clock = std::chrono::steady_clock;
  long frames = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  auto now = start;
  while (now < end) {
    frame();
    ++frames;
    now = Clock::now();
  }
  return {frames, std::chrono::duration<double>(now - start).count()};
}

// Measures `frame` as `how` says ("turns", or a number of seconds) and hands each count to
// `report`, which prints it. Returns the program's exit status: 2 for a `how` that is neither.
template <typename F, typename R>
int MeasureFrames(const char* how, F&& frame, R&& report) {
  const bool turns = std::strcmp(how, "turns") == 0;
  char* end = nullptr;
  const double seconds = turns ? 0.0 : std::strtod(how, &end);
  if (!turns && (end == how || *end != '\0' || !(seconds > 0.0))) {
    std::fprintf(stderr, "frame measurement: \"%s\" is neither \"turns\" nor seconds\n", how);
    return 2;
  }
  RunFor(0.5, frame);
  if (!turns) {
    report(CountFrames(seconds, frame));
    return 0;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    const double run = std::strtod(line, nullptr);
    if (!(run > 0.0)) continue;
    RunFor(0.1, frame);
    report(CountFrames(run, frame));
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace bench
