/*
 * Feeds test events to the platform's Post functions, resetting the input state before and after;
 * presses post no release, and a count of zero or less posts nothing.
 */
#include "platform/testing/scripted_input.h"

namespace bp::testing {

ScriptedInput::ScriptedInput() {
  SetMessagePump(nullptr);
  ResetInput();
}

ScriptedInput::~ScriptedInput() { ResetInput(); }

void ScriptedInput::Click(Int count, Int button) {
  for (Int i = 0; i < count; ++i) PostMouseDown(button);
}

void ScriptedInput::ClickAt(Int x, Int y) {
  PostPointerMove(x, y);
  PostMouseDown(kMouseLeft);
}

void ScriptedInput::PressKey(Int key, Int count) {
  for (Int i = 0; i < count; ++i) PostKeyDown(key);
}

}  // namespace bp::testing
