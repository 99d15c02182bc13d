// The frame-rate measurement shared by the game's bench and its SDL_Renderer peer, so that both
// count alike: half a second of warm-up, then the frames completed in `seconds` of wall time.
#pragma once

#include <chrono>

namespace bench {

struct FrameCount {
  long frames;
  double seconds;
  double Fps() const { return frames / seconds; }
};

template <typename F>
FrameCount CountFrames(double seconds, F&& frame) {
  using Clock = std::chrono::steady_clock;
  const auto warm = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < warm) frame();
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

}  // namespace bench
