// The vertex batch behind the OpenGL 2D driver: a frame's quads in one client-side array, drawn
// with one glDrawArrays per run of quads that share a blend setup and kind (solid or glyph). The
// batch is sent when the blend setup or the kind changes, before a clear, before presenting, before
// pixels are read back, and when it grows large. Alpha blending at full alpha counts as opaque;
// a solid rectangle that continues the last one along a whole edge extends it; glyphs without a
// set pixel are not drawn; a line of text that stays the same from frame to frame is drawn as one
// quad from a line rendered into the font texture (text_line_cache.h). None of these changes a
// pixel.
//
// Coordinates are client pixels, origin top-left, y down (an orthographic projection of the whole
// client area). Glyphs come from one texture of the built-in font (and of the cached lines) with
// GL_NEAREST and an alpha test that drops the pixels a glyph does not set. Solid quads are drawn
// with texturing off: under a software rasterizer (llvmpipe) a textured, alpha-tested fill costs
// about half the frame rate of the game's board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl/text_line_cache.h"
#include "platform/graphics.h"

namespace bp {

class TGLGraphics;

// A drawing colour, premultiplied by nothing: r, g, b, a as 0..255.
struct GLColor {
  uint8_t r, g, b, a;
  bool operator==(const GLColor&) const = default;
};

class GLBatch {
 public:
  // REQUIRES: `owner`'s GL context is current. Sets up the projection, blending and the font
  // texture in that context. `owner` outlives the batch.
  GLBatch(TGLGraphics& owner, Int width, Int height);
  GLBatch(const GLBatch&) = delete;
  GLBatch& operator=(const GLBatch&) = delete;

  // The colour and blend that drawing with `state` uses: solid and mask draw opaque, alpha and
  // additive use alpha255.
  static GLColor ColorOf(const DrawState& state);

  // The blend mode for the quads that follow.
  void UseBlend(Int mode) { _blendClass = BlendClassOf(mode); }
  // A solid rectangle with corners (x0, y0) and (x1, y1).
  void Rect(float x0, float y0, float x1, float y1, GLColor c);
  // One glyph cell of the built-in font with its top-left corner at (x, y).
  void Glyph(float x, float y, uint8_t code, GLColor c);
  // A line of glyph cells from (x, y), 8 pixels apart, one per code (each 0..127). Steady lines
  // at whole-pixel positions are drawn as one quad from a rendered line (text_line_cache.h); the
  // pixels are those of the glyphs.
  void Text(float x, float y, const String& codes, GLColor c);
  // The frame was presented: steady lines may now be rendered for the frames that follow.
  void Presented();

  // Draws the pending quads.
  void Flush();
  // Clears the back buffer to black (pending quads are drawn first).
  void Clear();

 private:
  struct Vertex {
    float x, y, u, v;
    GLColor color;
  };
  void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
            GLColor c);
  // Sends the pending quads when their GL setup differs from what the next quad, of colour c,
  // needs.
  void Prepare(bool textured, GLColor c);
  static int BlendClassOf(Int mode);
  // Paints `line` into the texels of the cache's `slot`; false when the context is gone.
  bool RenderLine(int slot, const String& line);

  friend class TextLineCachePeer;

  TGLGraphics& _owner;
  std::vector<Vertex> _vertices;
  int _blendClass = 0;     // the blend setup the next quads need
  int _glBlendClass = -1;  // the blend setup in GL, which the pending quads use
  int _glTextured = -1;    // whether GL textures the pending quads (-1 before the first)
  unsigned _texture = 0;
  bool _blankGlyph[128] = {};  // codes whose cell has no pixel set

  TextLineCache _lineCache;  // its slots lie in _texture beside the glyph cells
};

}  // namespace bp
