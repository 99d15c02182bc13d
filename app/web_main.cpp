// The browser program's entry: the game's start-up once, then one pass of the game per frame of
// the browser (emscripten_set_main_loop, which hands control back to the page between frames).
//
// How it ends, as the page (web/index.html) sees it through Module.onExit:
//   - Escape: EndProgram closes the graphics and its exit handler ends the program with status 0;
//     the frame loop stops and the canvas keeps the last frame shown.
//   - A raised value that nothing handled: its text to standard error (the page's console and the
//     page itself), status -1.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <exception>

#include "app/startup.h"
#include "game/loop.h"
#include "platform/raise.h"
#include "platform/system.h"

namespace {

// Ends the program now: the frame loop stops, the runtime exits, the page hears the status.
[[noreturn]] void EndWith(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  emscripten_force_exit(status);
  __builtin_unreachable();
}

// The text of the exception being handled, as the native program's outermost frame writes it.
[[noreturn]] void DieOfCurrentException() {
  const char* text = "Unhandled exception";
  try {
    throw;
  } catch (const std::exception& e) {  // Raised included
    std::fprintf(stderr, "%s\n", e.what());
    EndWith(-1);
  } catch (...) {
    std::fprintf(stderr, "%s\n", text);
    EndWith(-1);
  }
}

void Frame() {
  try {
    bp::RunPass();
  } catch (...) {
    DieOfCurrentException();
  }
}

}  // namespace

int main() {
  bp::SetExitHandler([](int status) { EndWith(status); });
  try {
    bp::StartProgram();
  } catch (...) {
    DieOfCurrentException();
  }
  // 0 frames per second: the browser's own frame rate (requestAnimationFrame). Never returns.
  emscripten_set_main_loop(Frame, 0, 1);
  return 0;
}
