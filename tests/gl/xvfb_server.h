// A private Xvfb server for a test binary: started with -displayfd (the server picks a free
// display), so test binaries can run in parallel; stopped when the object goes away.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace bp::testing {

class XvfbServer {
 public:
  // Starts Xvfb with a 1024x768x24 screen (BP_TEST_XVFB_SCREEN names another) and waits (up to
  // `timeoutMs`) until it accepts connections. Null when it cannot be started; `error` says why.
  static std::unique_ptr<XvfbServer> Start(std::string& error, int timeoutMs = 60000);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& Display() const { return _display; }

 private:
  XvfbServer(pid_t pid, std::string display) : _pid(pid), _display(std::move(display)) {}
  pid_t _pid;
  std::string _display;
};

// Installs a GoogleTest environment that starts one server for the whole test binary, points
// DISPLAY at it (and unsets WAYLAND_DISPLAY), gives it the desktop scale BP_TEST_XFT_DPI names
// (the Xft.dpi resource) when set, and stops it after the last test. Every window must
// be closed by then. Call from a static initializer of the test file.
bool UseXvfbForAllTests();

}  // namespace bp::testing
