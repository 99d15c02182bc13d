// Polled mouse and keyboard input, and the window's close requests.
//
// The platform keeps the input state itself: the pointer's last position and, per button and per
// key, the presses counted since the last query, and the close requests. A window backend feeds
// it from its event queue when asked to handle pending messages, translating its system's keys
// into the platform's key codes below; tests feed it directly through the Post functions.
#pragma once

#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/object.h"

namespace bp {

constexpr Int kMouseLeft = 1;
constexpr Int kMouseRight = 2;
constexpr Int kMouseMiddle = 3;

// ---- key codes ----
// The platform's own key codes, the same on every window system: each window backend translates
// its system's keys into these, and counts no other key. A key is known by what it is in the
// keyboard layout in use (the key that types "a" is kKeyA), not by its place on the keyboard.
// Keys with an ASCII code carry it, letters as lower case (so Escape is 27 and the key that types
// "q" is 'q'); the keypad's Enter counts as Enter. The arrows, which have no such code, sit above
// 255. Every code is below kKeyCodeLimit.
constexpr Int kKeyBackspace = 8;
constexpr Int kKeyTab = 9;
constexpr Int kKeyEnter = 13;
constexpr Int kKeyEscape = 27;
constexpr Int kKeySpace = 32;
constexpr Int kKey0 = '0';
constexpr Int kKey1 = '1';
constexpr Int kKey2 = '2';
constexpr Int kKey3 = '3';
constexpr Int kKey4 = '4';
constexpr Int kKey5 = '5';
constexpr Int kKey6 = '6';
constexpr Int kKey7 = '7';
constexpr Int kKey8 = '8';
constexpr Int kKey9 = '9';
constexpr Int kKeyA = 'a';
constexpr Int kKeyB = 'b';
constexpr Int kKeyC = 'c';
constexpr Int kKeyD = 'd';
constexpr Int kKeyE = 'e';
constexpr Int kKeyF = 'f';
constexpr Int kKeyG = 'g';
constexpr Int kKeyH = 'h';
constexpr Int kKeyI = 'i';
constexpr Int kKeyJ = 'j';
constexpr Int kKeyK = 'k';
constexpr Int kKeyL = 'l';
constexpr Int kKeyM = 'm';
constexpr Int kKeyN = 'n';
constexpr Int kKeyO = 'o';
constexpr Int kKeyP = 'p';
constexpr Int kKeyQ = 'q';
constexpr Int kKeyR = 'r';
constexpr Int kKeyS = 's';
constexpr Int kKeyT = 't';
constexpr Int kKeyU = 'u';
constexpr Int kKeyV = 'v';
constexpr Int kKeyW = 'w';
constexpr Int kKeyX = 'x';
constexpr Int kKeyY = 'y';
constexpr Int kKeyZ = 'z';
constexpr Int kKeyDelete = 127;
constexpr Int kKeyRight = 262;
constexpr Int kKeyLeft = 263;
constexpr Int kKeyDown = 264;
constexpr Int kKeyUp = 265;
constexpr Int kKeyCodeLimit = 512;

// Every query first handles pending window messages.
// Client position of the last pointer move; 0 before any. May lie outside the window while a
// button is held.
BP_API Int PointerX();
BP_API Int PointerY();
// Presses of `button` (1 left, 2 right, 3 middle) since the last call for it; clears the count.
BP_API Int MouseClicks(Int button);
// Presses of key `key` (a key code above) since the last call for it (auto-repeat not counted);
// clears the count. 0 for a code the platform does not count.
BP_API Int KeyPresses(Int key);
// Requests to close the window since the last call (its close box, Alt+F4, the page going
// away); clears the count. Nothing acts on a request but the program that reads it: the window
// stays open until the program closes it.
BP_API Int CloseRequests();

// Feeding the state: what a window backend (or a test) reports.
BP_API void PostPointerMove(Int x, Int y);
BP_API void PostMouseDown(Int button);
BP_API void PostKeyDown(Int key);
BP_API void PostCloseRequest();
// Forgets every count (close requests included) and the pointer position.
BP_API void ResetInput();

// The backend hook that handles pending window messages before each query; Null for none.
using MessagePump = void (*)();
BP_API void SetMessagePump(MessagePump pump);

}  // namespace bp
