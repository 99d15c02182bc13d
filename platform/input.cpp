/*
 * Gathers pointer position, presses and close requests until the program asks for them. The Post
 * functions store what arrives; the queries first run the pump, which may call those same
 * functions, and then read. Reading a counter clears it, so a press is reported to the first
 * caller that asks.
 */
#include "blockpuzzle/platform/input.h"

#include <array>

namespace bp {

namespace {
constexpr int kButtons = 8;
constexpr int kKeys = kKeyCodeLimit;

struct InputState {
  Int x = 0, y = 0;
  std::array<Int, kButtons> clicks{};
  std::array<Int, kKeys> keys{};
  Int closeRequests = 0;
  MessagePump pump = nullptr;
};

InputState& State() {
  static InputState state;
  return state;
}

void Pump() {
  if (State().pump) State().pump();
}

// Three presses since the last query give 3, and an immediate second call gives 0.
Int Take(Int& counter) {
  const Int n = counter;
  counter = 0;
  return n;
}
}  // namespace

Int PointerX() {
  Pump();
  return State().x;
}

Int PointerY() {
  Pump();
  return State().y;
}

Int MouseClicks(Int button) {
  Pump();
  // Checked after pumping, so messages are handled even for a button out of range.
  return button >= 0 && button < kButtons ? Take(State().clicks[button]) : 0;
}

Int KeyPresses(Int key) {
  Pump();
  return key >= 0 && key < kKeys ? Take(State().keys[key]) : 0;
}

Int CloseRequests() {
  Pump();
  return Take(State().closeRequests);
}

void PostPointerMove(Int x, Int y) {
  State().x = x;
  State().y = y;
}

void PostMouseDown(Int button) {
  if (button >= 0 && button < kButtons) ++State().clicks[button];
}

void PostKeyDown(Int key) {
  if (key >= 0 && key < kKeys) ++State().keys[key];
}

void PostCloseRequest() { ++State().closeRequests; }

void ResetInput() {
  const MessagePump pump = State().pump;
  // Clears the unread counts and puts the pointer back at 0, 0; the pump is put back, or later
  // queries would fetch no messages.
  State() = InputState{};
  State().pump = pump;
}

void SetMessagePump(MessagePump pump) { State().pump = pump; }

}  // namespace bp
