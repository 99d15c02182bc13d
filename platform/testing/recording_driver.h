// A 2D driver for tests that opens no window: its contexts record every drawing call, with the
// drawing state in force, instead of drawing.
//
// Construct one per test binary and reuse it (`Clear` between tests): like every graphics driver
// it joins the serializer chain when constructed and stays there for the rest of the process.
#pragma once

#include <string>
#include <vector>

#include "blockpuzzle/platform/graphics.h"

namespace bp::testing {

enum class CallKind { Cls, DrawLine, DrawRect, DrawText, Flip, State, SetGraphics, Close };

// One recorded call. `a`..`d` are the float arguments: (x1, y1, x2, y2) of a line, (x, y, w, h)
// of a rectangle, (x, y) of a text; `lastPixel` of a line, `sync` of a flip. `state` is the
// context's drawing state when the call was made (after the change, for a State call).
struct DrawCall {
  CallKind kind = CallKind::Cls;
  Float a = 0, b = 0, c = 0, d = 0;
  Int n = 0;
  String text;       // DrawText only
  std::string what;  // State only: "color", "alpha" or "blend"
  DrawState state;
};

class TRecordingDriver;

class TRecordingGraphics final : public TOpenedGraphics {
 public:
  TRecordingGraphics(const Ref<TRecordingDriver>& driver, Int width, Int height, Int depth,
                     Int hertz, Int flags);

  void Close() override;
  bool Closed() const noexcept { return _closed; }

 private:
  bool _closed = false;
};

class TRecordingDriver final : public T2DDriver {
 public:
  TRecordingDriver();

  // Every call of every context of this driver, oldest first.
  const std::vector<DrawCall>& Calls() const noexcept { return _calls; }
  void Clear() { _calls.clear(); }

  // The calls of one kind, in order.
  std::vector<DrawCall> CallsOf(CallKind kind) const;
  // The calls after the last Flip (or all, when there was none): what the next frame draws.
  // Calls up to and including the last Flip are the presented frames.
  std::vector<DrawCall> CallsSinceLastFlip() const;
  // The calls of the last presented frame: after the Flip before it, up to the last Flip.
  std::vector<DrawCall> LastFrame() const;

  // Makes the next CreateGraphics calls fail with `error` (empty: succeed again).
  void FailWith(String error) { _failure = std::move(error); }
  // The arguments of the last CreateGraphics call (flags with the default flags added).
  struct Opened {
    Int width = 0, height = 0, depth = 0, hertz = 0, flags = 0, count = 0;
  };
  const Opened& LastOpened() const noexcept { return _opened; }
  TGraphics* Current() const noexcept { return _current; }

  // ---- TGraphicsDriver ----
  bool GraphicsModes(Int width, Int height, Int depth, Int hertz) override;
  Ref<TGraphics> CreateGraphics(Int width, Int height, Int depth, Int hertz, Int flags) override;
  void SetGraphics(TGraphics* g) override;
  void Flip(TGraphics& g, Int sync) override;
  String LastError() const override { return _lastError; }

  // ---- T2DDriver ----
  void Cls(TGraphics& g) override;
  void DrawLine(TGraphics& g, Float x1, Float y1, Float x2, Float y2, Int lastPixel) override;
  void DrawRect(TGraphics& g, Float x, Float y, Float w, Float h) override;
  void DrawText(TGraphics& g, const String& text, Float x, Float y) override;

 private:
  friend class TRecordingGraphics;
  DrawCall& Record(CallKind kind, const TGraphics* g);
  // Records a state change of a context of this driver as a State call.
  static void StateChanged(TGraphics& g, const char* what);

  std::vector<DrawCall> _calls;
  String _failure;
  String _lastError;
  Opened _opened;
  TGraphics* _current = nullptr;  // borrowed: the platform holds the current context
};

// The one recording driver of the test binary (constructed on first use).
const Ref<TRecordingDriver>& RecordingDriver();

}  // namespace bp::testing
