/*
 * Keeps one log of calls, `_calls`, for the contexts of a driver and answers queries with copies
 * of parts of it. Entries are made by `Record`, which snapshots the context's drawing state; the
 * drawing method then fills in its arguments. State changes arrive through the observer that the
 * constructor sets, and a context's `Close` logs itself through its driver.
 */
#include "platform/testing/recording_driver.h"

#include "platform/testing/draw_state_observer.h"

namespace bp::testing {

TRecordingGraphics::TRecordingGraphics(const Ref<TRecordingDriver>& driver, Int width, Int height,
                                       Int depth, Int hertz, Int flags)
    : TOpenedGraphics(driver, {width, height, depth, hertz, flags}) {}

void TRecordingGraphics::Close() {
  _closed = true;
  static_cast<TRecordingDriver&>(*Driver()).Record(CallKind::Close, this);
}

TRecordingDriver::TRecordingDriver() { SetDrawStateObserver(&TRecordingDriver::StateChanged); }

// The observer hears of other drivers' contexts too; the cast filters them out of this log.
void TRecordingDriver::StateChanged(TGraphics& g, const char* what) {
  if (auto* d = dynamic_cast<TRecordingDriver*>(g.Driver().get()))
    d->Record(CallKind::State, &g).what = what;
}

// The reference points into the vector, so fill in the call before the next `Record` or `Clear`
// invalidates it. With a null `g` the state keeps its default.
DrawCall& TRecordingDriver::Record(CallKind kind, const TGraphics* g) {
  DrawCall& call = _calls.emplace_back();
  call.kind = kind;
  if (g) call.state = g->state;
  return call;
}

std::vector<DrawCall> TRecordingDriver::CallsOf(CallKind kind) const {
  std::vector<DrawCall> out;
  for (const DrawCall& c : _calls)
    if (c.kind == kind) out.push_back(c);
  return out;
}

std::vector<DrawCall> TRecordingDriver::CallsSinceLastFlip() const {
  // For Cls, Flip, DrawLine `start` ends at 2 and only DrawLine is copied; a trailing Flip gives
  // an empty result.
  size_t start = 0;
  for (size_t i = 0; i < _calls.size(); ++i)
    if (_calls[i].kind == CallKind::Flip) start = i + 1;
  return {_calls.begin() + static_cast<std::ptrdiff_t>(start), _calls.end()};
}

std::vector<DrawCall> TRecordingDriver::LastFrame() const {
  std::vector<size_t> flips;
  for (size_t i = 0; i < _calls.size(); ++i)
    if (_calls[i].kind == CallKind::Flip) flips.push_back(i);
  if (flips.empty()) return {};
  const size_t end = flips.back();
  // With flips at 1 and 4 this copies calls 2 and 3, without either flip; a single flip means
  // starting at 0.
  const size_t start = flips.size() > 1 ? flips[flips.size() - 2] + 1 : 0;
  return {_calls.begin() + static_cast<std::ptrdiff_t>(start),
          _calls.begin() + static_cast<std::ptrdiff_t>(end)};
}

bool TRecordingDriver::GraphicsModes(Int width, Int height, Int, Int) {
  return width > 0 && height > 0;
}

Ref<TGraphics> TRecordingDriver::CreateGraphics(Int width, Int height, Int depth, Int hertz,
                                                Int flags) {
  // Set before the failure check, so `count` includes attempts that fail.
  _opened = {width, height, depth, hertz, flags, _opened.count + 1};
  if (!_failure.empty()) {
    _lastError = _failure;
    return nullptr;
  }
  _lastError.clear();
  return New<TRecordingGraphics>(Ref<TRecordingDriver>(this), width, height, depth, hertz, flags);
}

void TRecordingDriver::SetGraphics(TGraphics* g) {
  _current = g;
  Record(CallKind::SetGraphics, g);
}

void TRecordingDriver::Flip(TGraphics& g, Int sync) { Record(CallKind::Flip, &g).n = sync; }

void TRecordingDriver::Cls(TGraphics& g) { Record(CallKind::Cls, &g); }

void TRecordingDriver::DrawLine(TGraphics& g, Float x1, Float y1, Float x2, Float y2,
                                Int lastPixel) {
  DrawCall& c = Record(CallKind::DrawLine, &g);
  c.a = x1;
  c.b = y1;
  c.c = x2;
  c.d = y2;
  c.n = lastPixel;
}

void TRecordingDriver::DrawRect(TGraphics& g, Float x, Float y, Float w, Float h) {
  DrawCall& c = Record(CallKind::DrawRect, &g);
  c.a = x;
  c.b = y;
  c.c = w;
  c.d = h;
}

void TRecordingDriver::DrawText(TGraphics& g, const String& text, Float x, Float y) {
  DrawCall& c = Record(CallKind::DrawText, &g);
  c.a = x;
  c.b = y;
  c.text = text;
}

const Ref<TRecordingDriver>& RecordingDriver() {
  // Allocated and never deleted, so the driver outlives the destructors of statics at exit.
  static const Ref<TRecordingDriver>* driver = new Ref<TRecordingDriver>(New<TRecordingDriver>());
  return *driver;
}

}  // namespace bp::testing
