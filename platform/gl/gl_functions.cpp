/*
 * Judges whether a context's version text is enough for 2D drawing, and collects the entry points
 * that drawing calls. Loading, and linking in the browser, both expand the BP_GL_FUNCTIONS list,
 * so an entry added there needs no edit here. No state stays behind between calls.
 */
#include "platform/gl/gl_functions.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace bp {

bool LoadGLFunctions(const GLProcLoader& load, GLFunctions& table, String& error) {
  // Through a function type without parameters, as every system's get-proc-address hands them
  // out: each entry's real type is the one its table slot declares.
#define BP_GL_LOAD(result, name, params)                                           \
  if (GLProc proc = load("gl" #name)) {                                            \
    table.name = reinterpret_cast<result(BP_GL_APIENTRY*) params>(proc);           \
  } else {                                                                         \
    error =                                                                        \
        u"the OpenGL driver lacks "                                                \
        u"gl" #name u", which drawing needs (OpenGL 2.0 or OpenGL ES 2.0 has it)"; \
    return false;                                                                  \
  }
  // Expands to one lookup per entry in list order; the first null returns at once, with the
  // entries before it already set.
  BP_GL_FUNCTIONS(BP_GL_LOAD)
#undef BP_GL_LOAD
  return true;
}

GLVersion ParseGLVersion(const char* text) {
  GLVersion v;
  if (!text) return v;
  constexpr const char kES[] = "OpenGL ES";
  const char* p = text;
  if (std::strncmp(p, kES, sizeof kES - 1) == 0) {
    v.es = true;
    p += sizeof kES - 1;
    // "OpenGL ES-CM 1.1" and "OpenGL ES-CL 1.1" name the profiles of ES 1.
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  // A fresh value, so an ES prefix with no number after it does not leave `es` set.
  if (*p < '0' || *p > '9') return GLVersion{};
  char* end = nullptr;
  // strtol stops at the first non-digit: "2.1 Mesa 22.3.6" gives major 2 with `end` on the dot,
  // then minor 1.
  v.major = static_cast<int>(std::strtol(p, &end, 10));
  if (*end == '.') v.minor = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  return v;
}

bool GLVersionSupported(const char* text, String& error) {
  const GLVersion v = ParseGLVersion(text);
  // Null or unreadable text parses to major 0 and so fails here too.
  if (v.major >= 2) return true;
  error = text ? u"the OpenGL driver offers " + FromUtf8(text) +
                     u", and drawing needs OpenGL 2.0 or OpenGL ES 2.0"
               : String(u"the OpenGL driver gives no version");
  return false;
}

#ifdef __EMSCRIPTEN__
GLProc LinkedGLFunction(const char* name) {
// The assert stops the build when a table slot's type differs from the linked function's.
#define BP_GL_LINKED(result, fn, params)                                         \
  static_assert(std::is_same_v<decltype(GLFunctions::fn), decltype(&::gl##fn)>); \
  if (std::strcmp(name, "gl" #fn) == 0) return reinterpret_cast<GLProc>(&::gl##fn);
  BP_GL_FUNCTIONS(BP_GL_LINKED)
#undef BP_GL_LINKED
  return nullptr;
}
#endif

}  // namespace bp
