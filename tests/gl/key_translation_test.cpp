// SDL's keys in the platform's codes: every platform key from its SDL key, and the keys the
// platform does not count (keypad digits, function keys, modifiers, punctuation) to none.
#include "platform/gl/key_translation.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <set>

#include "tests/gl/platform_keys.h"

namespace bp::testing {
namespace {

TEST(SdlKeyTranslation, GivesEveryPlatformKeyAndNoOtherKey) {
  struct Case {
    SDL_Keycode sdl;
    Int key;
  };
  const Case cases[] = {
      {SDLK_BACKSPACE, kKeyBackspace},
      {SDLK_TAB, kKeyTab},
      {SDLK_RETURN, kKeyEnter},
      {SDLK_KP_ENTER, kKeyEnter},
      {SDLK_ESCAPE, kKeyEscape},
      {SDLK_SPACE, kKeySpace},
      {SDLK_DELETE, kKeyDelete},
      {SDLK_RIGHT, kKeyRight},
      {SDLK_LEFT, kKeyLeft},
      {SDLK_DOWN, kKeyDown},
      {SDLK_UP, kKeyUp},
      {SDLK_KP_4, 0},
      {SDLK_KP_0, 0},
      {SDLK_KP_PERIOD, 0},
      {SDLK_F1, 0},
      {SDLK_F4, 0},
      {SDLK_LSHIFT, 0},
      {SDLK_LALT, 0},
      {SDLK_COMMA, 0},
      {SDLK_BACKQUOTE, 0},
      {SDLK_HOME, 0},
      {SDLK_UNKNOWN, 0},
      {228, 0},  // a Latin-1 letter of another layout ("ä")
  };
  std::set<Int> given;
  for (const Case& c : cases) {
    EXPECT_EQ(KeyFromSdl(c.sdl), c.key) << "SDL key " << c.sdl;
    if (c.key) given.insert(c.key);
  }
  for (SDL_Keycode k = SDLK_a; k <= SDLK_z; ++k) {
    EXPECT_EQ(KeyFromSdl(k), kKeyA + (k - SDLK_a)) << "SDL key " << k;
    given.insert(KeyFromSdl(k));
  }
  for (SDL_Keycode k = SDLK_0; k <= SDLK_9; ++k) {
    EXPECT_EQ(KeyFromSdl(k), kKey0 + (k - SDLK_0)) << "SDL key " << k;
    given.insert(KeyFromSdl(k));
  }
  EXPECT_EQ(given, std::set<Int>(std::begin(kPlatformKeys), std::end(kPlatformKeys)));
}

}  // namespace
}  // namespace bp::testing
