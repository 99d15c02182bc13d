// The input state: presses and close requests counted until queried, each count of its own, and
// the message pump asked before every query, so a query sees what the window system had queued.
#include "blockpuzzle/platform/input.h"

#include <gtest/gtest.h>

namespace bp {
namespace {

TEST(Input, CountsUntilQueriedAndPumpsBeforeEveryQuery) {
  ResetInput();
  static int pumped = 0;
  pumped = 0;
  // A pump that delivers a close request and an Escape on its first run, as a backend would.
  SetMessagePump([] {
    if (pumped++ == 0) {
      PostCloseRequest();
      PostKeyDown(kKeyEscape);
    }
  });
  EXPECT_EQ(CloseRequests(), 1) << "the pump runs before the count is taken";
  EXPECT_EQ(CloseRequests(), 0) << "a query clears its count";
  EXPECT_EQ(KeyPresses(kKeyEscape), 1) << "a close request is not a key";
  EXPECT_EQ(pumped, 3);
  SetMessagePump(nullptr);

  PostCloseRequest();
  PostCloseRequest();
  PostKeyDown(kKeyUp);
  PostKeyDown(kKeyCodeLimit);  // no such key: dropped
  EXPECT_EQ(KeyPresses(kKeyUp), 1);
  EXPECT_EQ(KeyPresses(kKeyCodeLimit), 0);
  EXPECT_EQ(CloseRequests(), 2);

  PostCloseRequest();
  ResetInput();
  EXPECT_EQ(CloseRequests(), 0);
}

}  // namespace
}  // namespace bp
