/*
 * Runs Xvfb as a child process, learns its display number through a pipe, and ends it with the
 * object that holds its pid. UseXvfbForAllTests registers a GoogleTest environment that does this
 * around the whole run: SetUp starts the server and sets DISPLAY before the first test, TearDown
 * closes the graphics and then stops the server.
 */
#include "tests/gl/xvfb_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "blockpuzzle/platform/graphics.h"

extern char** environ;

namespace bp::testing {

std::unique_ptr<XvfbServer> XvfbServer::Start(std::string& error, int timeoutMs) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  // pipe2 marked both ends close-on-exec. Clearing the mark here lets this end survive the exec
  // under the number that -displayfd names; the read end stays marked and never reaches the
  // server.
  fcntl(fds[1], F_SETFD, 0);  // the write end goes to Xvfb
  const std::string fd = std::to_string(fds[1]);
  const char* screen = std::getenv("BP_TEST_XVFB_SCREEN");
  if (!screen || !*screen) screen = "1024x768x24";
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen",  "0",
                        screen, "-nolisten",  "tcp",      "-noreset", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Drop the parent's copy of the write end. A read reports end of file only when no writer is
  // left, so otherwise a server that dies early would be noticed only at the deadline.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    error = std::string("cannot run Xvfb: ") + std::strerror(rc);
    return nullptr;
  }

  // The server writes its display number and a newline once it accepts connections.
  std::string number;
  // One deadline covers the whole loop, since the number may arrive in pieces: each poll waits
  // only for what is left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // the server exited
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.empty() || number.back() != '\n') {
    // Kill and reap, so that a failed start leaves neither a running server nor a zombie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    error = "Xvfb gave no display number within " + std::to_string(timeoutMs) + " ms (got \"" +
            number + "\")";
    return nullptr;
  }
  number.pop_back();
  // Without its newline, "99\n" becomes display ":99".
  return std::unique_ptr<XvfbServer>(new XvfbServer(pid, ":" + number));
}

XvfbServer::~XvfbServer() {
  kill(_pid, SIGTERM);
  waitpid(_pid, nullptr, 0);
}

namespace {
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    _server = XvfbServer::Start(error);
    ASSERT_TRUE(_server) << error;
    setenv("DISPLAY", _server->Display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    // A scaled desktop, as a desktop sets it: the Xft.dpi resource.
    if (const char* dpi = std::getenv("BP_TEST_XFT_DPI"); dpi && *dpi) {
      const std::string command =
          std::string("echo 'Xft.dpi: ") + std::to_string(std::atoi(dpi)) + "' | xrdb -merge";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
  void TearDown() override {
    CloseGraphics();  // the window system must not outlive its server
    _server.reset();
  }

 private:
  std::unique_ptr<XvfbServer> _server;
};
}  // namespace

bool UseXvfbForAllTests() {
  ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
  return true;
}

}  // namespace bp::testing
