// Scripted input for tests: what a window backend would report, fed straight into the platform's
// input state. `ScriptedInput` starts from a clean state with no message pump (so no window
// system is asked) and leaves a clean state behind.
#pragma once

#include "blockpuzzle/platform/input.h"

namespace bp::testing {

class ScriptedInput {
 public:
  ScriptedInput();
  ~ScriptedInput();
  ScriptedInput(const ScriptedInput&) = delete;
  ScriptedInput& operator=(const ScriptedInput&) = delete;

  void MovePointer(Int x, Int y) { PostPointerMove(x, y); }
  // `count` presses of a mouse button (left by default).
  void Click(Int count = 1, Int button = kMouseLeft);
  // Moves the pointer to (x, y) and presses the left button there once.
  void ClickAt(Int x, Int y);
  void PressKey(Int key, Int count = 1);
};

}  // namespace bp::testing
