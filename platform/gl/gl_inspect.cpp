#include "platform/gl/gl_inspect.h"

#include <cstring>

#include "platform/gl/gl_api.h"
#include "platform/gl/gl_batch.h"
#include "platform/gl/gl_window.h"

namespace bp {

std::vector<uint8_t> ReadBackBuffer(TGraphics& g, Int x, Int y, Int w, Int h) {
  auto* gl = dynamic_cast<TGLGraphics*>(&g);
  if (!gl || !gl->MakeCurrent()) return {};
  Int width = 0, height = 0, depth = 0, hertz = 0, flags = 0;
  gl->GetSettings(width, height, depth, hertz, flags);
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > width - w || y > height - h) return {};
  if (GLBatch* batch = gl->Batch()) batch->Flush();
  glFinish();
  // The box in window pixels: on a scaled window each frame pixel is a block of them, read at
  // the block's centre.
  const FrameView v = gl->View();
  const auto left = [&](Int fx) { return v.x + (2 * fx + 1) * v.width / (2 * width); };
  const auto top = [&](Int fy) { return v.y + (2 * fy + 1) * v.height / (2 * height); };
  const Int wx = left(x), wy = top(y);
  const Int ww = left(x + w - 1) - wx + 1, wh = top(y + h - 1) - wy + 1;
  // RGBA bytes are the one read-back every GL system takes (OpenGL ES 2.0 and WebGL 1 offer no
  // other, nor glReadBuffer); a double-buffered context reads its back buffer.
  std::vector<uint8_t> up(static_cast<size_t>(ww) * wh * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(wx, v.drawableHeight - wy - wh, ww, wh, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
  // GL rows run bottom-up.
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 3);
  for (Int r = 0; r < h; ++r) {
    const Int ur = wh - 1 - (top(y + r) - wy);
    uint8_t* to = &rows[static_cast<size_t>(r) * w * 3];
    for (Int i = 0; i < w; ++i, to += 3) {
      std::memcpy(to, &up[(static_cast<size_t>(ur) * ww + (left(x + i) - wx)) * 4], 3);
    }
  }
  return rows;
}

uint64_t NativeWindowId(TGraphics& g) {
  auto* gl = dynamic_cast<TGLGraphics*>(&g);
  return gl ? gl->NativeId() : 0;
}

}  // namespace bp
