// Each window system's keys as the platform's key codes (platform/input.h): one translation per
// system, each in a file of its own beside the system's window file, so that the same key press
// counts the same on every system. The build links only its own system's translation; the window
// file calls it for each key press, and the tests call it without a window.
#pragma once

#include <cstdint>

#include "blockpuzzle/platform/object.h"

namespace bp {

// SDL2 (sdl_keys.cpp): the key's SDL_Keycode (SDL_Keysym.sym, what the key is in the layout in
// use) as a platform key code; 0 for a key the platform does not count.
Int KeyFromSdl(int32_t sdlKeycode);

// Win32 (win32_keys.cpp): a key message's virtual-key code and its extended-key flag (bit 24 of
// the message's lParam) as a platform key code; 0 for a key the platform does not count. Without
// Num Lock the keypad's number keys send the arrows' and Delete's virtual keys, without the flag:
// those are keypad keys, which the platform does not count (as on every other system).
Int KeyFromWin32(uint32_t virtualKey, bool extended);

// The browser (web_keys.cpp): a keydown event's KeyboardEvent.key (what the key types in the
// layout in use, Shift included: "a", "A", "1", "!", "Escape", "ArrowUp") and KeyboardEvent.code
// (its place on the keyboard: "KeyA", "Digit1", "Numpad1") as a platform key code; 0 for a key
// the platform does not count. Letters count whatever the Shift state, as on the desktop; so do
// the digits of the main row, whose shifted `key` is a sign ("!"), known by their `code`.
Int KeyFromWeb(const char* key, const char* code);

}  // namespace bp
