#include "platform/gl/gl_batch.h"

#include <algorithm>
#include <cstddef>

#include "platform/gl/font8x16.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/gl_window.h"

namespace bp {

namespace {
// One texture holds the font and the cached text lines: the 128 glyph cells (16 x 8 of 8 x 16
// pixels) in its top-left 128 x 128 texels, and to the right of them 16 rows of texels for each
// slot of the line cache.
constexpr int kAtlasSize = 128;
constexpr int kAtlasColumns = kAtlasSize / kFontCellWidth;
constexpr int kTextureWidth = 1024;
constexpr int kTextureHeight = TextLineCache::kSlots * kFontCellHeight;
constexpr int kLineX = kAtlasSize;  // first texel column of every line slot
constexpr float kTexelU = 1.0f / kTextureWidth;
constexpr float kTexelV = 1.0f / kTextureHeight;
static_assert(kLineX + TextLineCache::kCells * kFontCellWidth <= kTextureWidth);
static_assert(kAtlasSize <= kTextureHeight);
// Sent before the array grows past this many vertices (about 1.25 MB), so memory stays bounded;
// also the most that 16-bit indices reach.
constexpr size_t kMaxVertices = 65536;
constexpr size_t kMaxQuads = kMaxVertices / 4;

// Vertex attributes, bound to these locations before linking.
enum Attribute : GLuint { kPosition = 0, kTexCoord = 1, kColor = 2 };

// The batch's shaders, in the language that GLSL 1.10 (OpenGL 2.0) and GLSL ES 1.00 (OpenGL
// ES 2.0, WebGL 1) share; a header line in front gives the version and whether fragments are
// textured. Positions are client pixels: u_projection scales and offsets them into clip space as
// glOrtho(0, w, h, 0, -1, 1) does. A glyph's fragment is texel x colour, dropped where its alpha
// is 0 (the pixels a glyph does not set), so text paints no boxes in the modes without blending.
constexpr char kVertexShader[] = R"(
#ifdef GL_ES
precision highp float;
#endif
uniform vec4 u_projection;
attribute vec2 a_position;
attribute vec2 a_texcoord;
attribute vec4 a_color;
varying vec2 v_texcoord;
varying vec4 v_color;
void main() {
  gl_Position = vec4(a_position * u_projection.xy + u_projection.zw, 0.0, 1.0);
  v_texcoord = a_texcoord;
  v_color = a_color;
}
)";
constexpr char kFragmentShader[] = R"(
#ifdef GL_ES
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
#endif
varying vec2 v_texcoord;
varying vec4 v_color;
#if TEXTURED
uniform sampler2D u_texture;
void main() {
  vec4 c = texture2D(u_texture, v_texcoord) * v_color;
  if (c.a <= 0.0) discard;
  gl_FragColor = c;
}
#else
void main() {
  gl_FragColor = v_color;
}
#endif
)";

// GL blend setups; the modes that share one need no flush between them.
enum BlendClass { kOpaque = 0, kAlphaBlend = 1, kAdditiveBlend = 2, kShadeBlend = 3 };

// One glyph cell as RGBA into an image `pitch` texels wide, top-left texel at `at`: white where
// a font bit is set, transparent elsewhere.
void PaintGlyph(uint8_t* at, int pitch, uint8_t code) {
  for (int row = 0; row < kFontCellHeight; ++row) {
    const uint8_t bits = kFont8x16[code][row];
    for (int col = 0; col < kFontCellWidth; ++col) {
      uint8_t* p = at + (row * pitch + col) * 4;
      p[0] = p[1] = p[2] = 255;
      p[3] = (bits & (0x80 >> col)) ? 255 : 0;
    }
  }
}

// The whole texture: the glyph cells, every line slot empty (transparent).
std::vector<uint8_t> BuildTexture() {
  std::vector<uint8_t> rgba(size_t{kTextureWidth} * kTextureHeight * 4, 0);
  for (int code = 0; code < 128; ++code) {
    const int cx = (code % kAtlasColumns) * kFontCellWidth;
    const int cy = (code / kAtlasColumns) * kFontCellHeight;
    PaintGlyph(&rgba[(static_cast<size_t>(cy) * kTextureWidth + cx) * 4], kTextureWidth,
               static_cast<uint8_t>(code));
  }
  return rgba;
}
}  // namespace

int GLBatch::BlendClassOf(Int mode) {
  switch (mode) {
    case BlendAlpha:
      return kAlphaBlend;
    case BlendAdditive:
      return kAdditiveBlend;
    case BlendShade:
      return kShadeBlend;
    default:  // solid, mask and anything unknown draw opaque
      return kOpaque;
  }
}

std::unique_ptr<GLBatch> GLBatch::Create(TGLGraphics& owner, Int width, Int height,
                                         const GLFunctions& gl, String& error) {
  std::unique_ptr<GLBatch> batch(new GLBatch(owner, gl));
  if (!batch->SetUp(width, height, error)) return nullptr;
  return batch;
}

GLBatch::GLBatch(TGLGraphics& owner, const GLFunctions& gl) : _owner(owner), _gl(gl) {
  _vertices.reserve(4096);
  for (int code = 0; code < 128; ++code) {
    bool blank = true;
    for (int row = 0; row < kFontCellHeight; ++row) blank = blank && kFont8x16[code][row] == 0;
    _blankGlyph[code] = blank;
  }
}

bool GLBatch::BuildProgram(bool textured, const GLVersion& version, Program& program,
                           String& error) {
  const std::string header = std::string(version.es ? "#version 100\n" : "#version 110\n") +
                             (textured ? "#define TEXTURED 1\n" : "#define TEXTURED 0\n");
  const char* what = textured ? "glyph" : "solid";
  // Compiles one stage; 0 with `error` holding the driver's log when it refuses.
  const auto compile = [&](GLenum stage, const char* body) -> GLuint {
    const GLuint shader = _gl.CreateShader(stage);
    const GLchar* parts[] = {header.c_str(), body};
    _gl.ShaderSource(shader, 2, parts, nullptr);
    _gl.CompileShader(shader);
    GLint ok = GL_FALSE;
    _gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    char log[1024] = {};
    _gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = FromUtf8(std::string("the OpenGL driver refuses the ") + what +
                     (stage == GL_VERTEX_SHADER ? " vertex" : " fragment") + " shader: " + log);
    _gl.DeleteShader(shader);
    return 0;
  };
  const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
  if (!vertex) return false;
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  if (!fragment) {
    _gl.DeleteShader(vertex);
    return false;
  }
  program.id = _gl.CreateProgram();
  _gl.AttachShader(program.id, vertex);
  _gl.AttachShader(program.id, fragment);
  _gl.BindAttribLocation(program.id, kPosition, "a_position");
  _gl.BindAttribLocation(program.id, kTexCoord, "a_texcoord");
  _gl.BindAttribLocation(program.id, kColor, "a_color");
  _gl.LinkProgram(program.id);
  // Flagged for deletion: they go when the program does.
  _gl.DeleteShader(vertex);
  _gl.DeleteShader(fragment);
  GLint ok = GL_FALSE;
  _gl.GetProgramiv(program.id, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    _gl.GetProgramInfoLog(program.id, sizeof log, nullptr, log);
    error = FromUtf8(std::string("the OpenGL driver cannot link the ") + what + " shaders: " + log);
    return false;
  }
  program.projection = _gl.GetUniformLocation(program.id, "u_projection");
  _gl.UseProgram(program.id);
  if (textured) _gl.Uniform1i(_gl.GetUniformLocation(program.id, "u_texture"), 0);
  return true;
}

bool GLBatch::SetUp(Int width, Int height, String& error) {
  const char* versionText = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!GLVersionSupported(versionText, error)) return false;
  const GLVersion version = ParseGLVersion(versionText);
  if (!BuildProgram(false, version, _solid, error) ||
      !BuildProgram(true, version, _textured, error)) {
    return false;
  }
  // glOrtho(0, w, h, 0, -1, 1): x' = x * 2/w - 1, y' = y * -2/h + 1.
  const float sx = 2.0f / static_cast<float>(width), sy = -2.0f / static_cast<float>(height);
  for (const Program* p : {&_solid, &_textured}) {
    _gl.UseProgram(p->id);
    _gl.Uniform4f(p->projection, sx, sy, -1.0f, 1.0f);
  }
  _gl.UseProgram(0);

  glViewport(0, 0, width, height);
  _view = {0, 0, width, height, width, height};
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DITHER);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

  // The texture is freed with the GL context, which the window owns, and so are the buffers.
  const std::vector<uint8_t> texture = BuildTexture();
  glGenTextures(1, &_texture);
  glBindTexture(GL_TEXTURE_2D, _texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureWidth, kTextureHeight, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, texture.data());

  // The quads' indices never change; the vertices are sent into their buffer at each flush. Both
  // stay bound for the life of the context, and so do the attribute arrays that read from it.
  std::vector<uint16_t> indices(kMaxQuads * 6);
  for (size_t q = 0; q < kMaxQuads; ++q) {
    const auto a = static_cast<uint16_t>(q * 4);
    const uint16_t quad[6] = {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 2),
                              a, static_cast<uint16_t>(a + 2), static_cast<uint16_t>(a + 3)};
    std::copy(quad, quad + 6, &indices[q * 6]);
  }
  _gl.GenBuffers(1, &_indexBuffer);
  _gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
  _gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2),
                 indices.data(), GL_STATIC_DRAW);
  // Made once at its largest: each flush then only copies its vertices in (a software rasterizer
  // would allocate and clear new storage for every glBufferData).
  _gl.GenBuffers(1, &_vertexBuffer);
  _gl.BindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
  _gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kMaxVertices * sizeof(Vertex)), nullptr,
                 GL_STREAM_DRAW);
  const auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
  _gl.VertexAttribPointer(kPosition, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          at(offsetof(Vertex, x)));
  _gl.VertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          at(offsetof(Vertex, u)));
  _gl.VertexAttribPointer(kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          at(offsetof(Vertex, color)));
  _gl.EnableVertexAttribArray(kPosition);
  _gl.EnableVertexAttribArray(kTexCoord);
  _gl.EnableVertexAttribArray(kColor);
  return true;
}

GLColor GLBatch::ColorOf(const DrawState& state) {
  const bool blended = BlendClassOf(state.blend) != kOpaque;
  return GLColor{static_cast<uint8_t>(state.red), static_cast<uint8_t>(state.green),
                 static_cast<uint8_t>(state.blue),
                 static_cast<uint8_t>(blended ? state.alpha255 : 255)};
}

void GLBatch::Prepare(bool textured, GLColor c) {
  // Alpha blending at full alpha gives the source colour exactly (factors 1 and 0): such quads go
  // with the opaque ones, which a software rasterizer draws without reading the destination.
  const int blendClass = _blendClass == kAlphaBlend && c.a == 255 ? kOpaque : _blendClass;
  if (blendClass == _glBlendClass && static_cast<int>(textured) == _glTextured) return;
  Flush();
  if (!_owner.MakeCurrent()) return;
  if (blendClass != _glBlendClass) {
    _glBlendClass = blendClass;
    switch (blendClass) {
      case kAlphaBlend:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
      case kAdditiveBlend:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
      case kShadeBlend:
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
      default:
        glDisable(GL_BLEND);
        break;
    }
  }
  if (static_cast<int>(textured) != _glTextured) {
    _glTextured = textured;
    _gl.UseProgram(textured ? _textured.id : _solid.id);
  }
}

void GLBatch::Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                   GLColor c) {
  if (_vertices.size() + 4 > kMaxVertices) Flush();
  _vertices.push_back({x0, y0, u0, v0, c});
  _vertices.push_back({x1, y0, u1, v0, c});
  _vertices.push_back({x1, y1, u1, v1, c});
  _vertices.push_back({x0, y1, u0, v1, c});
}

void GLBatch::Rect(float x0, float y0, float x1, float y1, GLColor c) {
  Prepare(false, c);
  // A rectangle of the same colour that shares a whole edge with the last one drawn extends it:
  // the two cover exactly the pixels of their union, none twice, so one quad draws the same
  // pixels under every blend mode (the double lines of a grid become single quads).
  if (!_vertices.empty() && x0 < x1 && y0 < y1) {
    Vertex* q = &_vertices[_vertices.size() - 4];  // corners (x0,y0) (x1,y0) (x1,y1) (x0,y1)
    const float qx0 = q[0].x, qy0 = q[0].y, qx1 = q[2].x, qy1 = q[2].y;
    if (q[0].color == c && qx0 < qx1 && qy0 < qy1) {
      if (qy0 == y0 && qy1 == y1 && (qx1 == x0 || x1 == qx0)) {
        const float left = qx1 == x0 ? qx0 : x0, right = qx1 == x0 ? x1 : qx1;
        q[0].x = q[3].x = left;
        q[1].x = q[2].x = right;
        return;
      }
      if (qx0 == x0 && qx1 == x1 && (qy1 == y0 || y1 == qy0)) {
        const float top = qy1 == y0 ? qy0 : y0, bottom = qy1 == y0 ? y1 : qy1;
        q[0].y = q[1].y = top;
        q[2].y = q[3].y = bottom;
        return;
      }
    }
  }
  Quad(x0, y0, x1, y1, 0.0f, 0.0f, 0.0f, 0.0f, c);
}

void GLBatch::Glyph(float x, float y, uint8_t code, GLColor c) {
  if (_blankGlyph[code]) return;  // no pixel set (the space): the alpha test would drop them all
  Prepare(true, c);
  const float u0 = (code % kAtlasColumns) * kFontCellWidth * kTexelU;
  const float v0 = (code / kAtlasColumns) * kFontCellHeight * kTexelV;
  Quad(x, y, x + kFontCellWidth, y + kFontCellHeight, u0, v0, u0 + kFontCellWidth * kTexelU,
       v0 + kFontCellHeight * kTexelV, c);
}

void GLBatch::Text(float x, float y, const String& codes, GLColor c) {
  if (codes.empty()) return;
  // Whole-pixel positions only: there every pixel centre maps to the middle of the same texel in
  // the line as in the glyph's own cell, so the two ways draw the same pixels.
  const bool whole = x == static_cast<float>(static_cast<int>(x)) &&
                     y == static_cast<float>(static_cast<int>(y)) && x > -1e6f && x < 1e6f &&
                     y > -1e6f && y < 1e6f;
  if (whole) {
    const int slot = _lineCache.Find(codes);
    if (slot >= 0) {
      Prepare(true, c);
      const float n = static_cast<float>(codes.size());
      const float v0 = slot * kFontCellHeight * kTexelV;
      Quad(x, y, x + n * kFontCellWidth, y + kFontCellHeight, kLineX * kTexelU, v0,
           (kLineX + n * kFontCellWidth) * kTexelU, v0 + kFontCellHeight * kTexelV, c);
      return;
    }
  }
  float cx = x;
  for (const char16_t code : codes) {
    Glyph(cx, y, static_cast<uint8_t>(code), c);
    cx += kFontCellWidth;
  }
}

void GLBatch::Presented() {
  // Right after presenting no drawing still waits on the texture, so rendering lines into it now
  // costs no extra pass of the rasterizer.
  _lineCache.Presented([this](int slot, const String& line) { return RenderLine(slot, line); });
}

bool GLBatch::RenderLine(int slot, const String& line) {
  if (!_owner.MakeCurrent()) return false;
  const int w = static_cast<int>(line.size()) * kFontCellWidth;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * kFontCellHeight * 4);
  for (size_t i = 0; i < line.size(); ++i) {
    PaintGlyph(&rgba[i * kFontCellWidth * 4], w, static_cast<uint8_t>(line[i]));
  }
  glBindTexture(GL_TEXTURE_2D, _texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, kLineX, slot * kFontCellHeight, w, kFontCellHeight, GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba.data());
  return true;
}

void GLBatch::Flush() {
  if (_clearPending) {
    _clearPending = false;
    if (_owner.MakeCurrent()) glClear(GL_COLOR_BUFFER_BIT);
  }
  if (_vertices.empty()) return;
  if (_owner.MakeCurrent()) {
    ApplyView();
    _gl.BufferSubData(GL_ARRAY_BUFFER, 0,
                      static_cast<GLsizeiptr>(_vertices.size() * sizeof(Vertex)), _vertices.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(_vertices.size() / 4 * 6), GL_UNSIGNED_SHORT,
                   nullptr);
  }
  _vertices.clear();
}

void GLBatch::ApplyView() {
  const FrameView v = _owner.View();
  if (v == _view) return;
  _view = v;
  // The projection stays the frame's: the viewport scales it. GL counts rows from the bottom.
  glViewport(v.x, v.drawableHeight - v.y - v.height, v.width, v.height);
}

void GLBatch::Clear() {
  Flush();
  if (_holdClear) {
    _holdClear = false;
    _clearPending = true;
    return;
  }
  if (_owner.MakeCurrent()) glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace bp
