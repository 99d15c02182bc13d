// The game's per-step and per-frame work on the full board, without a window: one update step,
// `UpdateAll` alone, and `RenderAll` (and a whole frame) against a driver that draws nothing, so
// the figure is the game's own cost and the cost of the calls into the driver, and against the
// recording test driver (which also stores every call; its log is cleared in each iteration).
#include <benchmark/benchmark.h>

#include "app/startup.h"
#include "blockpuzzle/platform/graphics.h"
#include "game/blocks.h"
#include "game/loop.h"
#include "platform/testing/recording_driver.h"

namespace bp::bench {
namespace {

class TNullDriver;

class TNullGraphics final : public TGraphics {
 public:
  explicit TNullGraphics(TNullDriver* driver) : _driver(driver) {}
  Ref<TGraphicsDriver> Driver() const override;
  void GetSettings(Int& width, Int& height, Int& depth, Int& hertz, Int& flags) const override {
    width = 800, height = 600, depth = 0, hertz = 0, flags = 0;
  }
  void Close() override {}

 private:
  TNullDriver* _driver;
};

// Accepts every call and does nothing with it.
class TNullDriver final : public T2DDriver {
 public:
  bool GraphicsModes(Int, Int, Int, Int) override { return true; }
  Ref<TGraphics> CreateGraphics(Int, Int, Int, Int, Int) override {
    return New<TNullGraphics>(this);
  }
  void SetGraphics(TGraphics*) override {}
  void Flip(TGraphics&, Int) override { benchmark::ClobberMemory(); }
  void Cls(TGraphics&) override {}
  void DrawLine(TGraphics&, Float, Float, Float, Float, Int) override {}
  void DrawRect(TGraphics& g, Float x, Float y, Float w, Float h) override {
    benchmark::DoNotOptimize(x + y + w + h + g.state.alpha255);
  }
  void DrawText(TGraphics&, const String& text, Float, Float) override {
    benchmark::DoNotOptimize(text.data());
  }
};

Ref<TGraphicsDriver> TNullGraphics::Driver() const { return Ref<TGraphicsDriver>(_driver); }

const Ref<TNullDriver>& NullDriver() {
  static const Ref<TNullDriver>* driver = new Ref<TNullDriver>(New<TNullDriver>());
  return *driver;
}

// The board is made once, with the recording driver current; each benchmark then opens a
// context of the driver it measures.
void Board() {
  static const bool started = [] {
    StartGame(
        StartModules, [] { return Ref<TGraphicsDriver>(testing::RecordingDriver()); },
        GraphicsBackBuffer);
    EnterLoop();
    return true;
  }();
  (void)started;
}

void Use(const Ref<TGraphicsDriver>& driver) {
  Board();
  ChooseGraphicsDriver(driver, GraphicsBackBuffer);
  OpenGraphics(800, 600, 0, 0, 0);
}

void BM_UpdateStep(benchmark::State& state) {
  Use(NullDriver());
  for (auto _ : state) UpdateStep();
  state.SetItemsProcessed(state.iterations() * EntityList->Count());
}
BENCHMARK(BM_UpdateStep)->Name("game/update_step");

void BM_UpdateAll(benchmark::State& state) {
  Use(NullDriver());
  for (auto _ : state) UpdateAll();
  state.SetItemsProcessed(state.iterations() * EntityList->Count());
}
BENCHMARK(BM_UpdateAll)->Name("game/update_all");

void BM_RenderAllNull(benchmark::State& state) {
  Use(NullDriver());
  for (auto _ : state) RenderAll();
  state.SetItemsProcessed(state.iterations() * EntityList->Count());
}
BENCHMARK(BM_RenderAllNull)->Name("game/render_all/null_driver");

void BM_RenderAllRecording(benchmark::State& state) {
  Use(testing::RecordingDriver());
  for (auto _ : state) {
    RenderAll();
    testing::RecordingDriver()->Clear();
  }
  state.SetItemsProcessed(state.iterations() * EntityList->Count());
}
BENCHMARK(BM_RenderAllRecording)->Name("game/render_all/recording_driver");

void BM_DrawFrameNull(benchmark::State& state) {
  Use(NullDriver());
  for (auto _ : state) DrawFrame();
}
BENCHMARK(BM_DrawFrameNull)->Name("game/draw_frame/null_driver");

}  // namespace
}  // namespace bp::bench

BENCHMARK_MAIN();
