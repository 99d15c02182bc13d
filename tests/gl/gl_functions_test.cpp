// The GL entry-point table and the version check, through a stand-in for the window system's
// get-proc-address: no window, no GL.
#include "platform/gl/gl_functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bp {
namespace {

// A loader that answers every name with an address of its own (never called), except `missing`.
struct FakeLoader {
  // Left empty, it matches no real entry name, so every lookup succeeds.
  std::string missing;
  std::vector<std::string> asked;
  std::map<std::string, GLProc> given;

  // The name is recorded before the check for the missing one, so asked also holds the lookup that
  // fails.
  GLProc operator()(const char* name) {
    asked.push_back(name);
    if (name == missing) return nullptr;
    // The count has already grown by this name, so the first address is 0x1010, the next 0x1020,
    // and no two lookups share one. That lets a test tell a slot filled from the wrong name.
    const GLProc proc =
        reinterpret_cast<GLProc>(static_cast<uintptr_t>(0x1000 + 16 * asked.size()));
    given[name] = proc;
    return proc;
  }
};

TEST(GLFunctionsTest, EveryEntryIsLoadedByItsFullName) {
  FakeLoader loader;
  GLFunctions gl;
  String error;
  // Passed by reference so that the names and addresses are recorded in this loader, where the
  // checks below read them, and not in a copy.
  ASSERT_TRUE(LoadGLFunctions(std::ref(loader), gl, error)) << ToUtf8(error);
  EXPECT_TRUE(error.empty());
  // Each slot holds what the loader gave for its own name.
  EXPECT_EQ(reinterpret_cast<GLProc>(gl.CreateShader), loader.given.at("glCreateShader"));
  EXPECT_EQ(reinterpret_cast<GLProc>(gl.VertexAttribPointer),
            loader.given.at("glVertexAttribPointer"));
  EXPECT_EQ(reinterpret_cast<GLProc>(gl.BufferData), loader.given.at("glBufferData"));
  // rfind with start 0 can match only at the front, so this is a prefix test: the loader must be
  // asked for the full name, although the slots leave out the gl.
  for (const std::string& name : loader.asked) EXPECT_EQ(name.rfind("gl", 0), 0u) << name;
}

TEST(GLFunctionsTest, AMissingEntryFailsNamingIt) {
  for (const char* name : {"glAttachShader", "glCreateShader", "glVertexAttribPointer"}) {
    // A fresh loader and table for each name keep one failure from affecting the next.
    FakeLoader loader;
    loader.missing = name;
    GLFunctions gl;
    String error;
    EXPECT_FALSE(LoadGLFunctions(std::ref(loader), gl, error)) << name;
    EXPECT_EQ(ToUtf8(error), std::string("the OpenGL driver lacks ") + name +
                                 ", which drawing needs (OpenGL 2.0 or OpenGL ES 2.0 has it)");
  }
}

TEST(GLFunctionsTest, VersionsReadFromTheDriversText) {
  struct Case {
    const char* text;
    bool es;
    // Both stay 0 when the text holds no version or is null.
    int major, minor;
    bool supported;
  } cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", false, 4, 5, true},
      {"2.1 Mesa 22.3.6", false, 2, 1, true},
      {"2.0", false, 2, 0, true},
      {"1.4 (2.1 Mesa 10.5.4)", false, 1, 4, false},  // indirect rendering
      {"1.1.0", false, 1, 1, false},                  // Windows' own software GL
      {"OpenGL ES 3.2 Mesa 22.3.6", true, 3, 2, true},
      {"OpenGL ES 2.0 (WebGL 1.0 (OpenGL ES 2.0 Chromium))", true, 2, 0, true},
      {"OpenGL ES-CM 1.1 Mesa 22.3.6", true, 1, 1, false},
      {"", false, 0, 0, false},
      {"Mesa", false, 0, 0, false},
      {nullptr, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    // Building a std::string from a null pointer is undefined, so the null case gets a printable
    // label; the functions under test still receive the null itself.
    const std::string what = c.text ? c.text : "(null)";
    // The leading number counts, not one in brackets: "1.4 (2.1 Mesa 10.5.4)" reads as 1.4 and is
    // refused, although 2.1 would pass.
    const GLVersion v = ParseGLVersion(c.text);
    EXPECT_EQ(v.es, c.es) << what;
    EXPECT_EQ(v.major, c.major) << what;
    EXPECT_EQ(v.minor, c.minor) << what;
    String error;
    EXPECT_EQ(GLVersionSupported(c.text, error), c.supported) << what;
    // The error text must be empty exactly when the version is accepted.
    EXPECT_EQ(error.empty(), c.supported) << what;
  }
  String error;
  GLVersionSupported("1.4 (2.1 Mesa 10.5.4)", error);
  EXPECT_EQ(ToUtf8(error),
            "the OpenGL driver offers 1.4 (2.1 Mesa 10.5.4), and drawing needs OpenGL 2.0 or "
            "OpenGL ES 2.0");
}

}  // namespace
}  // namespace bp
