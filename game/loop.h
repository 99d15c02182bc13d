// The game's life: start-up, then a loop of passes. Each pass runs the fixed 16-ms update steps
// the clock allows, up to kMaxCatchUpSteps of them, then draws and presents one frame. A longer
// lead of the clock (a stall, a debugger, a throttled browser frame, a clock jump) is dropped
// rather than caught up, so no pass takes long. Escape ends the process from inside an update
// step.
//
// The game offers the start and one pass; the program runs them (app/): a native program runs
// passes forever, a browser program one pass per browser frame. The game never names a driver
// or a window system: the program hands it the driver it chose.
#pragma once

#include <functional>

#include "blockpuzzle/platform/graphics.h"
#include "game/state.h"

namespace bp {

// The loop's own clock: the clock time up to which update steps have run; +16 per step. The
// state the loop shares with the other parts (hovered cell, StepTime, timing figures) is in
// game/state.h.
extern Int SimTime;

constexpr Int kStepMs = 16;
// The most catch-up one pass runs: 250 ms of steps (15 steps, 240 ms). Beyond it, the whole steps
// of the clock's lead are dropped; the part of a step left over stays, as in an ordinary pass.
constexpr Int kMaxCatchUpMs = 250;
constexpr Int kMaxCatchUpSteps = kMaxCatchUpMs / kStepMs;

// Start-up, in this order: `startModules()` (the program's module start-up, which the game does
// not know); `driver()`, the driver the program chose (asked after the modules have started,
// which is when a module's driver exists), becomes the current driver with `defaultFlags`; an
// 800 x 600 window is opened; EntityList is made and the board filled with 144 blocks, dealt by
// `deal` (FillBoard). Raises a
// `Raised` saying why when the window cannot be opened, before any block is made. The loop's
// clock is not started: EnterLoop does that, right before the first pass.
using ModuleStartup = std::function<void()>;
using DriverSource = std::function<Ref<TGraphicsDriver>()>;
void StartGame(const ModuleStartup& startModules, const DriverSource& driver, Int defaultFlags,
               Int deal = 0);

// Fills EntityList (a new, empty list) with the board: 169 attempts, column-major, one random
// colour drawn for each; 144 succeed. Deal 0 is the game's own board, the same on every run (the
// platform generator from its start state); any other deal gives another board, the same for the
// same deal. Every deal draws the platform generator the same 169 times.
void FillBoard(Int deal = 0);

// Starts the loop's clock 16 ms behind ClockMs, so the first pass runs at least one step.
void EnterLoop();
// One pass of the loop: waits until the clock differs from SimTime, runs the due update steps
// (at most kMaxCatchUpSteps, dropping the rest of the lead), draws one frame. Returns after the
// frame's Flip and Cls. When Escape was pressed it calls EndProgram inside the step and draws
// nothing more; EndProgram ends the program through its exit handler when one is installed
// (platform/system.h), which is where a program that runs the passes from outside (a browser page's
// frame callback) stops them. Close requests are left to the program. REQUIRES: StartGame, then
// EnterLoop.
void RunPass();
// One update step and one frame, as RunPass runs them.
void UpdateStep();
void DrawFrame();

// Every piece of game state back to its start value; EntityList released. For tests.
void ResetGame();

}  // namespace bp
