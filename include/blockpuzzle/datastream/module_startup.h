// Module start-ups of the data-stream layer. Each runs once; a second call does nothing.
// Each serializer joins the serializer chain when it is constructed and is installed as its type's
// `DataType` (TList::SetDataType, ...), so the order of these calls is the order of the chain.
#pragma once

#include "blockpuzzle/platform/export.h"

namespace bp {

BP_API void InitDataStreamModule();  // constructs the one "data" stream factory
BP_API void InitListModule();        // constructs the list serializer
BP_API void InitBankModule();        // constructs the bank serializer, then the bank stream factory
BP_API void InitPixmapModule();      // constructs the pixmap serializer
BP_API void InitImageModule();       // constructs the image serializer

// The start-up of a program without a window: the five modules above, once, in that order.
// Afterwards the serializer chain holds, head first: image, pixmap, bank, list; the factory chain
// holds the bank stream factory ahead of the "data" factory. No graphics driver exists, so a
// graphics-context record read afterwards raises "Unrecognized DataType: QVN.Graphics.TGraphics".
// A program with a window runs its own start-up, which calls this one first.
BP_API void StartDataStreams();

}  // namespace bp
