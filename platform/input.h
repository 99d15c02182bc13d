// Polled mouse and keyboard input.
//
// The platform keeps the input state itself: the pointer's last position and, per button and per
// key, the presses counted since the last query. A window backend feeds it from its event queue
// when asked to handle pending messages; tests feed it directly through the Post functions.
#pragma once

#include "platform/object.h"

namespace bp {

constexpr Int kMouseLeft = 1;
constexpr Int kMouseRight = 2;
constexpr Int kMouseMiddle = 3;
constexpr Int kKeyEscape = 27;

// Every query first handles pending window messages.
// Client position of the last pointer move; 0 before any. May lie outside the window while a
// button is held.
Int PointerX();
Int PointerY();
// Presses of `button` (1 left, 2 right, 3 middle) since the last call for it; clears the count.
Int MouseClicks(Int button);
// Presses of key `key` since the last call for it (auto-repeat not counted); clears the count.
Int KeyPresses(Int key);

// Feeding the state: what a window backend (or a test) reports.
void PostPointerMove(Int x, Int y);
void PostMouseDown(Int button);
void PostKeyDown(Int key);
// Forgets every count and the pointer position.
void ResetInput();

// The backend hook that handles pending window messages before each query; Null for none.
using MessagePump = void (*)();
void SetMessagePump(MessagePump pump);

}  // namespace bp
