// The browser's keys in the platform's codes: every platform key from its keydown event's `key`
// and `code`, letters and main-row digits whatever the Shift state, and the keys the platform does
// not count (keypad digits, function keys, modifiers, punctuation, other scripts) to none.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/gl/key_translation.h"
#include "tests/gl/platform_keys.h"

namespace bp::testing {
namespace {

TEST(WebKeyTranslation, GivesEveryPlatformKeyAndNoOtherKey) {
  struct Case {
    const char* key;
    const char* code;
    Int platform;
  };
  const Case cases[] = {
      {"Backspace", "Backspace", kKeyBackspace},
      {"Tab", "Tab", kKeyTab},
      {"Enter", "Enter", kKeyEnter},
      {"Enter", "NumpadEnter", kKeyEnter},
      {"Escape", "Escape", kKeyEscape},
      {" ", "Space", kKeySpace},
      {"Delete", "Delete", kKeyDelete},
      {"ArrowRight", "ArrowRight", kKeyRight},
      {"ArrowLeft", "ArrowLeft", kKeyLeft},
      {"ArrowDown", "ArrowDown", kKeyDown},
      {"ArrowUp", "ArrowUp", kKeyUp},
      {"Q", "KeyQ", kKeyQ},         // Shift held
      {"a", "KeyQ", kKeyA},         // AZERTY: the key that types "a"
      {"!", "Digit1", kKey1},       // Shift held on the main row
      {"&", "Digit1", kKey1},       // AZERTY's unshifted main row
      {"4", "Numpad4", 0},          // the keypad's digits
      {"ArrowLeft", "Numpad4", 0},  // ... and its arrows without Num Lock
      {"Delete", "NumpadDecimal", 0},
      {"F1", "F1", 0},
      {"Shift", "ShiftLeft", 0},
      {"Alt", "AltLeft", 0},
      {",", "Comma", 0},
      {"`", "Backquote", 0},
      {"Home", "Home", 0},
      {"Unidentified", "", 0},
      {"\xD1\x84", "KeyA", 0},  // a letter of another script ("ф")
  };
  std::set<Int> given;
  for (const Case& c : cases) {
    EXPECT_EQ(KeyFromWeb(c.key, c.code), c.platform) << c.key << " / " << c.code;
    if (c.platform) given.insert(c.platform);
  }
  for (char k = 'a'; k <= 'z'; ++k) {
    const std::string key(1, k), code = std::string("Key") + char(k - 'a' + 'A');
    EXPECT_EQ(KeyFromWeb(key.c_str(), code.c_str()), kKeyA + (k - 'a')) << key;
    given.insert(KeyFromWeb(key.c_str(), code.c_str()));
  }
  for (char k = '0'; k <= '9'; ++k) {
    const std::string key(1, k), code = std::string("Digit") + k;
    EXPECT_EQ(KeyFromWeb(key.c_str(), code.c_str()), kKey0 + (k - '0')) << key;
    given.insert(KeyFromWeb(key.c_str(), code.c_str()));
  }
  EXPECT_EQ(given, std::set<Int>(std::begin(kPlatformKeys), std::end(kPlatformKeys)));
}

}  // namespace
}  // namespace bp::testing
