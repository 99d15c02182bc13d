// SDL2's keys as the platform's key codes (key_translation.h).
#include <SDL_keycode.h>

#include "blockpuzzle/platform/input.h"
#include "platform/gl/key_translation.h"

namespace bp {

namespace {
struct KeyPair {
  SDL_Keycode sdl;
  Int key;
};

// The keys other than letters and digits.
constexpr KeyPair kNamedKeys[] = {
    {SDLK_BACKSPACE, kKeyBackspace}, {SDLK_TAB, kKeyTab},       {SDLK_RETURN, kKeyEnter},
    {SDLK_KP_ENTER, kKeyEnter},      {SDLK_ESCAPE, kKeyEscape}, {SDLK_SPACE, kKeySpace},
    {SDLK_DELETE, kKeyDelete},       {SDLK_RIGHT, kKeyRight},   {SDLK_LEFT, kKeyLeft},
    {SDLK_DOWN, kKeyDown},           {SDLK_UP, kKeyUp},
};
}  // namespace

Int KeyFromSdl(int32_t sdlKeycode) {
  // SDL's code for a key that types a letter is that letter in lower case, whatever the Shift
  // state; for a digit, the digit. The keypad's digits have codes of their own, not counted.
  if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z) return kKeyA + (sdlKeycode - SDLK_a);
  if (sdlKeycode >= SDLK_0 && sdlKeycode <= SDLK_9) return kKey0 + (sdlKeycode - SDLK_0);
  for (const KeyPair& k : kNamedKeys) {
    if (k.sdl == sdlKeycode) return k.key;
  }
  return 0;
}

}  // namespace bp
