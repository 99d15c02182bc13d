// The browser program's entry: the game's start-up once, then one pass of the game per frame of
// the browser (emscripten_set_main_loop, which hands control back to the page between frames).
// Measured against the native loop kept whole with Flip yielding (ASYNCIFY): a wasm two thirds
// the size and a quarter less time per pass, and nothing to list for the code transformation.
//
// How it ends, as the page (web/index.html) sees it through Module.onExit:
//   - Escape: EndProgram closes the graphics and its exit handler ends the program with status 0;
//     the frame loop stops and the canvas keeps the last frame shown.
//   - A raised value that nothing handled: its text to standard error (the page's console and the
//     page itself), status -1.
//
// What the page gives the program: `--deal=N` among its arguments (Module.arguments) deals board N
// (0, the default, is the game's own board), and Module.bpAnnounce(text), when the page has it,
// receives the game's announcements (platform/announce.h) for its live region.
//
// The page can read how many passes have run and the time they took together, for the frame
// benchmark: Module._bp_passes() and Module._bp_pass_ms(). It stops the passes for good with
// Module._bp_stop(), after an error of its own that nothing caught: the game is not played on
// under the page's message.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "blockpuzzle/platform/announce.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/system.h"
#include "game/loop.h"

namespace {

double g_passes = 0;
double g_passMs = 0;  // the game's own code: the passes, without the time the browser had

// Ends the program now: the frame loop stops, the runtime exits, the page hears the status.
[[noreturn]] void EndWith(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  emscripten_force_exit(status);
  __builtin_unreachable();
}

// A raised value that nothing handled: reported as the native program's outermost frame reports
// it (raise.h), and the program ends with that status.
[[noreturn]] void DieOfCurrentException() { EndWith(bp::ReportUnhandledException()); }

// clang-format off
EM_JS(void, bp_page_announce, (const char* utf8), {
  if (Module['bpAnnounce']) Module['bpAnnounce'](UTF8ToString(utf8));
});
// clang-format on

void ToPage(const std::string& utf8) { bp_page_announce(utf8.c_str()); }

// The deal the page asks for: `--deal=N` with N a whole number from 0; 0 for anything else.
bp::Int DealOf(int argc, char** argv) {
  constexpr const char* kDeal = "--deal=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kDeal, std::strlen(kDeal)) != 0) continue;
    char* end = nullptr;
    const long deal = std::strtol(argv[i] + std::strlen(kDeal), &end, 10);
    if (*end == 0 && deal > 0 && deal <= 0x7fffffffL) return static_cast<bp::Int>(deal);
  }
  return 0;
}

void Pass() {
  const double start = emscripten_get_now();
  try {
    bp::RunPass();
  } catch (...) {
    DieOfCurrentException();
  }
  g_passMs += emscripten_get_now() - start;
  g_passes += 1;
}

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE double bp_passes() { return g_passes; }
EMSCRIPTEN_KEEPALIVE double bp_pass_ms() { return g_passMs; }
EMSCRIPTEN_KEEPALIVE void bp_stop() { emscripten_cancel_main_loop(); }
}

int main(int argc, char** argv) {
  bp::SetExitHandler([](int status) { EndWith(status); });
  bp::SetAnnouncer(ToPage);
  try {
    bp::StartProgram(DealOf(argc, argv));
  } catch (...) {
    DieOfCurrentException();
  }
  // 0 frames per second: the browser's own frame rate (requestAnimationFrame). Never returns.
  emscripten_set_main_loop(Pass, 0, 1);
  return 0;
}
