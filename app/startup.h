// The program's start-up and its loop: the composition root above the data streams, the window
// layer and the game, the only place that knows them together. Every program of the game (the
// native one in main.cpp, a browser one) is the same two calls: `StartProgram` once, then the
// game's passes (`RunPass`, game/loop.h), run by `RunNativeLoop` (`RunGame` is the two) or one
// per browser frame.
#pragma once

#include "blockpuzzle/platform/object.h"

namespace bp {

// Initialises, once, in this order (a second call does nothing), after making the window layer's
// clock of the time the program could run the one `ClockMs` reads (platform/gl/awake_clock.h):
//   1. the data-stream module: the "data" stream factory;
//   2. the linked-list module: the list serializer;
//   3. the byte-bank module: the bank serializer, then the bank stream factory (which so stands
//      ahead of the "data" factory in the factory chain);
//   4. the pixmap module: the pixmap serializer;
//   5. the image module: the image serializer;
//   6. the OpenGL graphics module: the GL graphics driver;
//   7. the OpenGL 2D module: the OpenGL 2D driver.
// Steps 1 to 5 are the data streams' own start-up (`StartDataStreams`).
// Afterwards the serializer chain holds, head first: the 2D driver, the GL driver, image, pixmap,
// bank, list. No window is opened and no system library is started here.
void StartModules();

// The game's start-up as the program makes it: `StartGame` (game/loop.h) with `StartModules` and
// the OpenGL 2D driver, double-buffered (`GraphicsBackBuffer`) as its default flags, so the
// window, EntityList and the board follow; then `EnterLoop`, so that the next `RunPass` is the
// loop's first. `deal` picks the board (`FillBoard`, game/loop.h: 0 is the game's own board).
// Raises a `Raised` saying why when the window cannot be opened ("Unable to open the 800x600
// window: " and the driver's reason). Call it once.
void StartProgram(Int deal = 0);

// The native loop: `RunPass` forever, one pass after the other. Escape ends the process inside a
// pass (`EndProgram`, through its exit handler when one is installed); otherwise this returns
// only by raising. REQUIRES: `StartProgram` has returned.
//
// A program that cannot keep the thread (a browser page) instead calls `RunPass` once per frame
// of its own and installs an exit handler (`SetExitHandler`, platform/system.h) that ends the
// program its own way; `EndProgram` calls it after closing the graphics.
[[noreturn]] void RunNativeLoop();

// The native program's whole game: `StartProgram`, then `RunNativeLoop`.
[[noreturn]] void RunGame();

}  // namespace bp
