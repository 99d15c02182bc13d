// The program's entry: the game on the program's start-up, with anything raised and not handled
// reported on standard error (exit status 255).
#include "app/startup.h"
#include "game/loop.h"
#include "platform/raise.h"

int main() {
  return bp::RunMain([]() -> int { bp::RunGame(bp::StartModules); });
}
