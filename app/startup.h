// The program's one ordered start-up: the composition root above the data streams and the window
// layer, the only place that knows both.
#pragma once

namespace bp {

// Initialises, once, in this order (a second call does nothing):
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

}  // namespace bp
