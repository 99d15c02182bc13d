// The browser's keys as the platform's key codes (key_translation.h).
#include <cstring>

#include "blockpuzzle/platform/input.h"
#include "platform/gl/key_translation.h"

namespace bp {

namespace {
struct KeyName {
  const char* key;  // KeyboardEvent.key
  Int code;
};

// The keys other than letters and digits. The keypad's Enter is "Enter" too.
constexpr KeyName kNamedKeys[] = {
    {"Backspace", kKeyBackspace}, {"Tab", kKeyTab},        {"Enter", kKeyEnter},
    {"Escape", kKeyEscape},       {" ", kKeySpace},        {"Delete", kKeyDelete},
    {"ArrowRight", kKeyRight},    {"ArrowLeft", kKeyLeft}, {"ArrowDown", kKeyDown},
    {"ArrowUp", kKeyUp},
};
}  // namespace

Int KeyFromWeb(const char* key, const char* code) {
  // The keypad types digits too, but its keys are not counted (as on every other system).
  if (std::strncmp(code, "Numpad", 6) == 0 && std::strcmp(code, "NumpadEnter") != 0) return 0;
  if (key[0] != 0 && key[1] == 0) {  // one ASCII character
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return kKeyA + (c - 'a');
    if (c >= 'A' && c <= 'Z') return kKeyA + (c - 'A');
    if (c >= '0' && c <= '9') return kKey0 + (c - '0');
  }
  // A digit key of the main row typing a sign (Shift, or a layout with the signs unshifted).
  if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && code[6] == 0) {
    return kKey0 + (code[5] - '0');
  }
  for (const KeyName& k : kNamedKeys) {
    if (std::strcmp(key, k.key) == 0) return k.code;
  }
  return 0;
}

}  // namespace bp
