// Win32's virtual keys as the platform's key codes (key_translation.h).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "blockpuzzle/platform/input.h"
#include "platform/gl/key_translation.h"

namespace bp {

namespace {
struct KeyPair {
  UINT vk;
  Int key;
  bool extendedOnly;  // the same virtual key without the flag comes from the keypad
};

// The keys other than letters and digits. Enter counts from either Enter key (the keypad's has
// the flag), as it does from SDL's two codes.
constexpr KeyPair kNamedKeys[] = {
    {VK_BACK, kKeyBackspace, false}, {VK_TAB, kKeyTab, false},     {VK_RETURN, kKeyEnter, false},
    {VK_ESCAPE, kKeyEscape, false},  {VK_SPACE, kKeySpace, false}, {VK_DELETE, kKeyDelete, true},
    {VK_RIGHT, kKeyRight, true},     {VK_LEFT, kKeyLeft, true},    {VK_DOWN, kKeyDown, true},
    {VK_UP, kKeyUp, true},
};
}  // namespace

Int KeyFromWin32(uint32_t virtualKey, bool extended) {
  // The virtual keys of the keys that type a letter are the upper-case letter ('A'..'Z'), in
  // the layout in use; those of the digit row are the digits. The keypad's digits are
  // VK_NUMPAD0..9, not counted.
  if (virtualKey >= 'A' && virtualKey <= 'Z') return kKeyA + static_cast<Int>(virtualKey - 'A');
  if (virtualKey >= '0' && virtualKey <= '9') return kKey0 + static_cast<Int>(virtualKey - '0');
  for (const KeyPair& k : kNamedKeys) {
    if (k.vk == virtualKey && (extended || !k.extendedOnly)) return k.key;
  }
  return 0;
}

}  // namespace bp
