// The vertex batch behind the OpenGL 2D driver: a frame's quads in one array, sent per flush into
// a vertex buffer and drawn as triangles through a static index buffer, one glDrawElements per run
// of quads that share a blend setup and kind (solid or glyph). The batch is sent when the blend
// setup or the kind changes, before a clear, before presenting, before pixels are read back, and
// when it grows large. Alpha blending at full alpha counts as opaque; a solid rectangle that
// continues the last one along a whole edge extends it; glyphs without a set pixel are not drawn;
// a line of text that stays the same from frame to frame is drawn as one quad from a line rendered
// into the font texture (text_line_cache.h). None of these changes a pixel.
//
// It draws with shaders alone, the calls that OpenGL 2.0, OpenGL ES 2.0 and WebGL 1 share: no
// matrix stack, client-side arrays, quads, texture environment or alpha test. Coordinates are
// client pixels, origin top-left, y down, mapped to clip space by a uniform as
// glOrtho(0, w, h, 0, -1, 1) maps them. Glyphs come from one texture of the built-in font (and of
// the cached lines) with GL_NEAREST, texel x colour, and the fragments a glyph does not set are
// discarded. Solid quads go through a second program built from the same source without the
// texture: under a software rasterizer (llvmpipe) the game's frame drawn all through the textured
// program takes about three times the instructions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blockpuzzle/platform/graphics.h"
#include "platform/gl/frame_view.h"
#include "platform/gl/gl_functions.h"
#include "platform/gl/text_line_cache.h"

namespace bp {

class TGLGraphics;

// A drawing colour, premultiplied by nothing: r, g, b, a as 0..255.
struct GLColor {
  uint8_t r, g, b, a;
  bool operator==(const GLColor&) const = default;
};

class GLBatch {
 public:
  // REQUIRES: `owner`'s GL context is current, `gl` holds its entry points. Sets up the shaders,
  // the buffers, the projection and the font texture in that context; null when the context
  // cannot run them (an OpenGL before 2.0, a shader the driver refuses), with `error` saying why.
  // `owner` outlives the batch; the GL objects go with the context.
  static std::unique_ptr<GLBatch> Create(TGLGraphics& owner, Int width, Int height,
                                         const GLFunctions& gl, String& error);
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

  // Draws the pending quads, into the part of the window where the frame is shown now
  // (TGLGraphics::View): a whole multiple of each frame pixel on a scaled window.
  void Flush();
  // Clears the back buffer to black (pending quads are drawn first).
  void Clear();
  // The next Clear is held back until the buffer is drawn to or read (the next Flush), for a
  // window whose presented frame is shown only when the program returns to the system
  // (SystemWindow::PresentsOnReturn): the frame, then its clear, then the return would show
  // black. The buffer still holds the clear by the time anything else sees it.
  void HoldNextClear() { _holdClear = true; }

 private:
  struct Vertex {
    float x, y, u, v;
    GLColor color;
  };
  // A program of the batch's shaders, with or without the glyph texture.
  struct Program {
    GLuint id = 0;
    GLint projection = -1;  // uniform: scale (xy) and offset (zw) from pixels to clip space
  };
  GLBatch(TGLGraphics& owner, const GLFunctions& gl);
  bool SetUp(Int width, Int height, String& error);
  bool BuildProgram(bool textured, const GLVersion& version, Program& program, String& error);
  void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
            GLColor c);
  // Sends the pending quads when their GL setup differs from what the next quad, of colour c,
  // needs.
  void Prepare(bool textured, GLColor c);
  static int BlendClassOf(Int mode);
  // Points GL's viewport at where the owner shows the frame now, when that has moved.
  void ApplyView();
  // Paints `line` into the texels of the cache's `slot`; false when the context is gone.
  bool RenderLine(int slot, const String& line);

  friend class TextLineCachePeer;

  TGLGraphics& _owner;
  const GLFunctions _gl;
  std::vector<Vertex> _vertices;
  Program _solid, _textured;
  GLuint _vertexBuffer = 0;
  GLuint _indexBuffer = 0;  // for each quad (a, b, c, d) the triangles (a, b, c) and (a, c, d)
  int _blendClass = 0;      // the blend setup the next quads need
  int _glBlendClass = -1;   // the blend setup in GL, which the pending quads use
  int _glTextured = -1;     // whether GL textures the pending quads (-1 before the first)
  unsigned _texture = 0;
  bool _blankGlyph[128] = {};  // codes whose cell has no pixel set
  FrameView _view;             // GL's viewport, in window pixels from the top-left

  TextLineCache _lineCache;    // its slots lie in _texture beside the glyph cells
  bool _holdClear = false;     // the next Clear waits for the next Flush (HoldNextClear)
  bool _clearPending = false;  // a held Clear the next Flush runs first
};

}  // namespace bp
