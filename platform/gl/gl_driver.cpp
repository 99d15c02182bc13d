#include "blockpuzzle/platform/gl/gl_driver.h"

#include "platform/gl/gl_batch.h"
#include "platform/gl/gl_window.h"
#include "platform/gl/line_pixels.h"

namespace bp {

namespace {

bool ModeSupported(Int width, Int height, Int depth, Int hertz) {
  const bool depthOk = depth == 0 || depth == 16 || depth == 24 || depth == 32;
  return width > 0 && height > 0 && depthOk && hertz >= 0;
}

TGLGraphics* GLContextOf(TGraphics* g) { return dynamic_cast<TGLGraphics*>(g); }

// What both drivers do with windows: open a window with a GL context (with the 2D batch when
// `kWith2D`), make it current, present it. `Base` is the driver kind.
template <typename Base, bool kWith2D>
class TGLWindowDriver : public Base {
 public:
  bool GraphicsModes(Int width, Int height, Int depth, Int hertz) override {
    return ModeSupported(width, height, depth, hertz);
  }
  Ref<TGraphics> CreateGraphics(Int width, Int height, Int depth, Int hertz, Int flags) override {
    return TGLGraphics::Open(this, {width, height, depth, hertz, flags}, kWith2D, _lastError);
  }
  void SetGraphics(TGraphics* g) override {
    if (TGLGraphics* gl = GLContextOf(g)) gl->MakeCurrent();
  }
  void Flip(TGraphics& g, Int sync) override {
    if (TGLGraphics* gl = GLContextOf(&g)) gl->Present(sync);
  }
  String LastError() const override { return _lastError; }

 private:
  String _lastError;
};

// The window + context driver, without 2D drawing.
class TGLGraphicsDriver final : public TGLWindowDriver<TGraphicsDriver, false> {};

// The OpenGL 2D driver: the game's hot path. Drawing goes into the context's batch.
class TGL2DDriver final : public TGLWindowDriver<T2DDriver, true> {
 public:
  void Cls(TGraphics& g) override {
    if (GLBatch* b = BatchFor(g)) b->Clear();
  }

  void DrawLine(TGraphics& g, Float x1, Float y1, Float x2, Float y2, Int lastPixel) override {
    GLBatch* b = BatchFor(g);
    if (!b) return;
    const GLColor c = GLBatch::ColorOf(g.state);
    ForEachLineRun(x1, y1, x2, y2, lastPixel != 0, [b, c](const PixelRun& r) {
      b->Rect(static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
              static_cast<float>(r.y1), c);
    });
  }

  void DrawRect(TGraphics& g, Float x, Float y, Float w, Float h) override {
    if (GLBatch* b = BatchFor(g)) b->Rect(x, y, x + w, y + h, GLBatch::ColorOf(g.state));
  }

  void DrawText(TGraphics& g, const String& text, Float x, Float y) override {
    GLBatch* b = BatchFor(g);
    if (!b) return;
    String& codes = _codes;
    codes.clear();
    for (const char16_t ch : text) {
      if (ch >= 32 && ch <= 127) codes.push_back(ch);  // the others take no cell
    }
    b->Text(x, y, codes, GLBatch::ColorOf(g.state));
  }

 private:
  // The batch of an open 2D context, switched to the context's blend mode; null otherwise.
  static GLBatch* BatchFor(TGraphics& g) {
    TGLGraphics* gl = GLContextOf(&g);
    GLBatch* b = gl ? gl->Batch() : nullptr;
    if (b) b->UseBlend(g.state.blend);
    return b;
  }

  String _codes;  // the drawable codes of the text being drawn, reused
};

Ref<TGraphicsDriver>& GLDriverSlot() {
  static auto* slot = new Ref<TGraphicsDriver>();  // the chain keeps the driver alive anyway
  return *slot;
}
Ref<T2DDriver>& GL2DDriverSlot() {
  static auto* slot = new Ref<T2DDriver>();
  return *slot;
}

}  // namespace

void InitGLGraphicsModule() {
  if (!GLDriverSlot()) GLDriverSlot() = New<TGLGraphicsDriver>();
}

void InitGL2DModule() {
  if (!GL2DDriverSlot()) GL2DDriverSlot() = New<TGL2DDriver>();
}

Ref<TGraphicsDriver> GLGraphicsDriver() { return GLDriverSlot(); }
Ref<T2DDriver> OpenGL2DDriver() { return GL2DDriverSlot(); }

}  // namespace bp
