// Win32's virtual keys in the platform's codes: every platform key from its virtual key, the
// same keys as from SDL (tests/gl/key_translation_test.cpp), and the keys the platform does not
// count to none. The arrows and Delete count only as extended keys: without the flag they are
// the keypad's number keys with Num Lock off, which SDL reports as keypad keys.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <set>

#include "platform/gl/key_translation.h"
#include "tests/gl/platform_keys.h"

namespace bp::testing {
namespace {

TEST(Win32KeyTranslation, GivesEveryPlatformKeyAndNoOtherKey) {
  struct Case {
    UINT vk;
    bool extended;
    Int key;
  };
  const Case cases[] = {
      {VK_BACK, false, kKeyBackspace},
      {VK_TAB, false, kKeyTab},
      {VK_RETURN, false, kKeyEnter},
      {VK_RETURN, true, kKeyEnter},  // the keypad's Enter
      {VK_ESCAPE, false, kKeyEscape},
      {VK_SPACE, false, kKeySpace},
      {VK_DELETE, true, kKeyDelete},
      {VK_RIGHT, true, kKeyRight},
      {VK_LEFT, true, kKeyLeft},
      {VK_DOWN, true, kKeyDown},
      {VK_UP, true, kKeyUp},
      {VK_DELETE, false, 0},  // the keypad's "." without Num Lock
      {VK_LEFT, false, 0},    // the keypad's 4 without Num Lock
      {VK_UP, false, 0},
      {VK_NUMPAD0, false, 0},
      {VK_NUMPAD9, false, 0},
      {VK_F1, false, 0},
      {VK_F4, false, 0},
      {VK_SHIFT, false, 0},
      {VK_MENU, false, 0},
      {VK_OEM_COMMA, false, 0},
      {VK_OEM_3, false, 0},
      {VK_HOME, true, 0},
      {VK_LBUTTON, false, 0},
      {'a', false, 0},  // VK_NUMPAD1: virtual keys are never lower-case letters
  };
  std::set<Int> given;
  for (const Case& c : cases) {
    EXPECT_EQ(KeyFromWin32(c.vk, c.extended), c.key)
        << "virtual key " << c.vk << (c.extended ? " (extended)" : "");
    if (c.key) given.insert(c.key);
  }
  for (UINT vk = 'A'; vk <= 'Z'; ++vk) {
    EXPECT_EQ(KeyFromWin32(vk, false), kKeyA + static_cast<Int>(vk - 'A')) << vk;
    given.insert(KeyFromWin32(vk, false));
  }
  for (UINT vk = '0'; vk <= '9'; ++vk) {
    EXPECT_EQ(KeyFromWin32(vk, false), kKey0 + static_cast<Int>(vk - '0')) << vk;
    given.insert(KeyFromWin32(vk, false));
  }
  EXPECT_EQ(given, std::set<Int>(std::begin(kPlatformKeys), std::end(kPlatformKeys)));
}

}  // namespace
}  // namespace bp::testing
