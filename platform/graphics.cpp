/*
 * Holds one process-wide record of the chosen driver, its default flags and the current graphics,
 * and passes the free drawing functions on to that graphics' driver. A driver must be chosen
 * before OpenGraphics can succeed; what it opens stays current until another graphics replaces it
 * or CloseGraphics runs. The drawing calls and setters find their target through Driver2D, so with
 * no current graphics they do nothing. Colour, alpha and blend are kept in the graphics itself, so
 * they change with it when another becomes current.
 */
#include "blockpuzzle/platform/graphics.h"

#include <algorithm>

#include "blockpuzzle/platform/stream.h"
#include "platform/testing/draw_state_observer.h"

namespace bp {

namespace {
struct GraphicsState {
  Ref<TGraphicsDriver> driver;
  Int defaultFlags = 0;
  Ref<TGraphics> current;
};

GraphicsState& State() {
  static GraphicsState* state = new GraphicsState();  // lives to the end of the process
  return *state;
}

// The current context with a 2D driver, or nullptr.
T2DDriver* Driver2D(TGraphics*& g) {
  // Set before the driver is checked: the setters store into `g` even when the result is null
  // because the driver is not a 2D one.
  g = State().current.get();
  if (!g) return nullptr;
  return dynamic_cast<T2DDriver*>(g->Driver().get());
}
}  // namespace

Ref<TDataType> TGraphics::DataType() const { return Driver(); }

void TOpenedGraphics::GetSettings(Int& width, Int& height, Int& depth, Int& hertz,
                                  Int& flags) const {
  width = _settings.width;
  height = _settings.height;
  depth = _settings.depth;
  hertz = _settings.hertz;
  flags = _settings.flags;
}

// The data streams' kGraphicsTag (datastream/record_format.h), which the core cannot include.
String TGraphicsDriver::Tag() const { return u"QVN.Graphics.TGraphics"; }

// Must read in the order WriteObject writes. Flags are not in the stream, so they keep their
// default here.
GraphicsSettings TGraphicsDriver::ReadSettings(TStream& stream) {
  GraphicsSettings s;
  s.width = stream.ReadInt();
  s.height = stream.ReadInt();
  s.depth = stream.ReadInt();
  s.hertz = stream.ReadInt();
  return s;
}

// Reading opens a real graphics, which becomes the current one. It comes from the chosen driver,
// which need not be this object, and the 0 leaves just the default flags.
ObjectRef TGraphicsDriver::ReadObject(TStream& stream) {
  const GraphicsSettings s = ReadSettings(stream);
  return OpenGraphics(s.width, s.height, s.depth, s.hertz, 0);
}

Int TGraphicsDriver::WriteObject(const ObjectRef& object, TStream& stream) {
  Int width = 0, height = 0, depth = 0, hertz = 0, flags = 0;
  // For an object that is not a TGraphics the zeros above are written, so the record keeps its
  // four numbers.
  if (auto g = object.As<TGraphics>()) g->GetSettings(width, height, depth, hertz, flags);
  stream.WriteInt(width);
  stream.WriteInt(height);
  stream.WriteInt(depth);
  stream.WriteInt(hertz);
  return 0;
}

// The current graphics keeps its own driver; the choice takes effect at the next OpenGraphics.
void ChooseGraphicsDriver(const Ref<TGraphicsDriver>& driver, Int defaultFlags) {
  State().driver = driver;
  State().defaultFlags = defaultFlags;
}

const Ref<TGraphicsDriver>& CurrentGraphicsDriver() { return State().driver; }

Ref<TGraphics> OpenGraphics(Int width, Int height, Int depth, Int hertz, Int flags) {
  GraphicsState& s = State();
  if (!s.driver) return nullptr;
  Ref<TGraphics> g = s.driver->CreateGraphics(width, height, depth, hertz, flags | s.defaultFlags);
  // A failed opening leaves the previous graphics current.
  if (!g) return nullptr;
  // A different driver must let go of its graphics first; the same driver is simply switched over
  // by the SetGraphics below.
  if (s.current && s.current->Driver() != s.driver) s.current->Driver()->SetGraphics(nullptr);
  s.current = g;
  s.driver->SetGraphics(g.get());
  return g;
}

const Ref<TGraphics>& CurrentGraphics() { return State().current; }

void CloseGraphics() {
  GraphicsState& s = State();
  if (!s.current) return;
  // This reference keeps the graphics alive until Close returns, after its driver has let go of
  // it.
  Ref<TGraphics> g = std::move(s.current);
  g->Driver()->SetGraphics(nullptr);
  g->Close();
}

void Cls() {
  TGraphics* g;
  if (T2DDriver* d = Driver2D(g)) d->Cls(*g);
}

void Flip(Int sync) {
  // Not through Driver2D: a driver without 2D drawing flips too.
  if (TGraphics* g = State().current.get()) g->Driver()->Flip(*g, sync);
}

namespace {
testing::DrawStateObserver& StateObserver() {
  static testing::DrawStateObserver observer = nullptr;
  return observer;
}
// Called after the new value is stored, so the observer finds it in `g`.
void StateChanged(TGraphics& g, const char* what) {
  if (const testing::DrawStateObserver observe = StateObserver()) observe(g, what);
}
}  // namespace

namespace testing {
void SetDrawStateObserver(DrawStateObserver observer) { StateObserver() = observer; }
}  // namespace testing

// Out-of-range parts are clamped: 300 becomes 255 and -5 becomes 0.
void SetColor(Int red, Int green, Int blue) {
  TGraphics* g;
  T2DDriver* d = Driver2D(g);
  if (!g) return;
  g->state.red = std::clamp<Int>(red, 0, 255);
  g->state.green = std::clamp<Int>(green, 0, 255);
  g->state.blue = std::clamp<Int>(blue, 0, 255);
  if (d) StateChanged(*g, "color");
}

void SetAlpha(Float alpha) {
  TGraphics* g;
  T2DDriver* d = Driver2D(g);
  if (!g) return;
  // NaN counts as 0; the comparisons below are false for it.
  const Float a = alpha > 1.0f ? 1.0f : (alpha > 0.0f ? alpha : 0.0f);
  g->state.alpha = a;
  // Truncated, not rounded: 0.5 gives 127.5, stored as 127.
  g->state.alpha255 = static_cast<Int>(a * 255.0f);
  if (d) StateChanged(*g, "alpha");
}

void SetBlend(Int mode) {
  TGraphics* g;
  T2DDriver* d = Driver2D(g);
  if (!g) return;
  g->state.blend = mode;
  if (d) StateChanged(*g, "blend");
}

void DrawLine(Float x1, Float y1, Float x2, Float y2, Int lastPixel) {
  TGraphics* g;
  if (T2DDriver* d = Driver2D(g)) d->DrawLine(*g, x1, y1, x2, y2, lastPixel);
}

void DrawRect(Float x, Float y, Float w, Float h) {
  TGraphics* g;
  if (T2DDriver* d = Driver2D(g)) d->DrawRect(*g, x, y, w, h);
}

void DrawString(const String& text, Float x, Float y) {
  TGraphics* g;
  if (T2DDriver* d = Driver2D(g)) d->DrawText(*g, text, x, y);
}

}  // namespace bp
