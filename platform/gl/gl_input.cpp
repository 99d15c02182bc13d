// The SDL message pump: what the window system reports, fed into the platform's input state.
#include <SDL.h>

#include "platform/gl/gl_window.h"
#include "platform/input.h"

namespace bp {

namespace {
Int ButtonOf(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return kMouseLeft;
    case SDL_BUTTON_RIGHT:
      return kMouseRight;
    case SDL_BUTTON_MIDDLE:
      return kMouseMiddle;
    default:
      return 0;
  }
}

void Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      PostPointerMove(e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (const Int b = ButtonOf(e.button.button)) PostMouseDown(b);
      break;
    case SDL_KEYDOWN:
      // Held keys repeat; only real presses count. Escape is SDLK_ESCAPE = 27.
      if (!e.key.repeat && e.key.keysym.sym >= 0 && e.key.keysym.sym < 512) {
        PostKeyDown(e.key.keysym.sym);
      }
      break;
    default:  // SDL_QUIT and window close requests included: the close box is ignored
      break;
  }
}
}  // namespace

void PumpSDLEvents() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_PumpEvents();
  SDL_Event events[64];
  int n;
  while ((n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
    for (int i = 0; i < n; ++i) Handle(events[i]);
  }
}

}  // namespace bp
