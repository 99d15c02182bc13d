// The program's entry: the game, with anything raised and not handled reported on standard error
// (exit status 255).
#include "game/loop.h"
#include "platform/raise.h"

int main() {
  return bp::RunMain([]() -> int { bp::RunGame(); });
}
