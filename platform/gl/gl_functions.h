// The OpenGL entry points after GL 1.1 that the 2D batch draws with: the shader, vertex-attribute
// and buffer calls of OpenGL 2.0, which OpenGL ES 2.0 and WebGL 1 share. Windows' opengl32 exports
// only GL 1.1 and the rest belongs to the driver behind a context, so these are looked up by name
// through the window system (SDL_GL_GetProcAddress, wglGetProcAddress) once a context is current,
// into a table the batch keeps. In the browser they are linked directly (`LinkedGLFunction`).
// The GL 1.1 calls that every one of these systems exports (glClear, glTexImage2D, ...) are
// called directly.
#pragma once

#include <functional>

#include "platform/gl/gl_api.h"
#include "platform/gl/window_system.h"

namespace bp {

// X(result, name without "gl", parameters) for every entry point in the table.
#define BP_GL_FUNCTIONS(X)                                                                    \
  X(void, AttachShader, (GLuint program, GLuint shader))                                      \
  X(void, BindAttribLocation, (GLuint program, GLuint index, const GLchar* name))             \
  X(void, BindBuffer, (GLenum target, GLuint buffer))                                         \
  X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))       \
  X(void, BufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data)) \
  X(void, CompileShader, (GLuint shader))                                                     \
  X(GLuint, CreateProgram, (void))                                                            \
  X(GLuint, CreateShader, (GLenum type))                                                      \
  X(void, DeleteShader, (GLuint shader))                                                      \
  X(void, EnableVertexAttribArray, (GLuint index))                                            \
  X(void, GenBuffers, (GLsizei n, GLuint * buffers))                                          \
  X(void, GetProgramInfoLog, (GLuint program, GLsizei size, GLsizei * length, GLchar * log))  \
  X(void, GetProgramiv, (GLuint program, GLenum name, GLint * value))                         \
  X(void, GetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei * length, GLchar * log))    \
  X(void, GetShaderiv, (GLuint shader, GLenum name, GLint * value))                           \
  X(GLint, GetUniformLocation, (GLuint program, const GLchar* name))                          \
  X(void, LinkProgram, (GLuint program))                                                      \
  X(void, ShaderSource,                                                                       \
    (GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths))       \
  X(void, Uniform1i, (GLint location, GLint v0))                                              \
  X(void, Uniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3))        \
  X(void, UseProgram, (GLuint program))                                                       \
  X(void, VertexAttribPointer,                                                                \
    (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,             \
     const void* offset))

// One context's entry points, called as `gl.CreateShader(...)`. Null until loaded.
struct GLFunctions {
#define BP_GL_MEMBER(result, name, params) result(BP_GL_APIENTRY* name) params = nullptr;
  BP_GL_FUNCTIONS(BP_GL_MEMBER)
#undef BP_GL_MEMBER
};

// Looks up one entry point by its full name ("glCreateShader"); null when the driver lacks it.
using GLProcLoader = std::function<GLProc(const char* name)>;

// Fills every entry of `table` through `load`. False when `load` gives null for one of them;
// `error` then names the first one missing, and `table` must not be used.
bool LoadGLFunctions(const GLProcLoader& load, GLFunctions& table, String& error);

// What a context's GL_VERSION string says: "2.1 Mesa 22.3.6", "4.5 (Compatibility Profile) ...",
// "OpenGL ES 2.0 ...", and in the browser "OpenGL ES 2.0 (WebGL 1.0 ...)".
struct GLVersion {
  bool es = false;  // OpenGL ES (or WebGL), which takes "#version 100" shaders
  int major = 0, minor = 0;
};
// {false, 0, 0} for null or text that starts with no version number.
GLVersion ParseGLVersion(const char* text);

// True when a context of `version` has the entry points and shading language the 2D batch uses
// (OpenGL 2.0 or later, OpenGL ES 2.0 or later); otherwise false, with `error` saying what the
// driver offers. `text` is the GL_VERSION string (may be null).
bool GLVersionSupported(const char* text, String& error);

#ifdef __EMSCRIPTEN__
// The entry point `name` as linked into the program; null for a name not in the table.
GLProc LinkedGLFunction(const char* name);
#endif

}  // namespace bp
