// A hook for test drivers that record drawing-state changes: the platform calls the observer
// after each change of a context's colour, alpha or blend mode. None is set in a program.
#pragma once

#include "blockpuzzle/platform/graphics.h"

namespace bp::testing {

// `what` is "color", "alpha" or "blend"; the context's state already holds the new value.
using DrawStateObserver = void (*)(TGraphics& g, const char* what);

// Sets the observer of every context's state changes (Null: none, the default).
void SetDrawStateObserver(DrawStateObserver observer);

}  // namespace bp::testing
