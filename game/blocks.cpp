#include "game/blocks.h"

#include "blockpuzzle/platform/graphics.h"
#include "blockpuzzle/platform/system.h"
#include "game/state.h"

namespace bp {

Ref<TList> EntityList;

namespace {
// Defined after EntityList, so it is destroyed before it at the end of the process.
struct EntityListRelease {
  ~EntityListRelease() { ReleaseEntityList(); }
} releaseAtExit;
}  // namespace

void ReleaseEntityList() {
  if (!EntityList) return;
  // A block and its link hold each other; cut that first, or neither would ever be released.
  for (const ObjectRef& e : *EntityList) {
    if (auto entity = e.As<TEntity>()) entity->link = nullptr;
  }
  EntityList->Clear();
  EntityList = nullptr;
}

Int TEntity::remove() {
  if (link) link->Remove();
  return 0;
}

Int TEntity::AddLast(const Ref<TList>& list) {
  link = list->AddLast(Ref<Object>(this));
  return 0;
}

bool SetBlockColor(Int color) {
  struct Rgb {
    Int r, g, b;
  };
  static constexpr Rgb kColors[8] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0},
                                     {255, 0, 255}, {0, 255, 255}, {255, 148, 0}, {0, 148, 255}};
  if (color < 1 || color > 8) return false;
  const Rgb& c = kColors[color - 1];
  SetColor(c.r, c.g, c.b);
  return true;
}

Int TBlock::Render() {
  SetBlockColor(color);
  // Float arithmetic throughout, each operation rounded as it goes: the position is part of what
  // the player sees, down to the pixel.
  const Float ox = (static_cast<Float>(x) + rx) * 32.0f;
  const Float oy = (static_cast<Float>(y) - ny + ry) * 32.0f;
  if (x == SelectedX && y == SelectedY) {
    // Every millisecond of the reading counts: the Int converts exactly to double.
    const Double s = SinDeg(static_cast<Double>(ClockMs()) * 0.5);
    SetAlpha(static_cast<Float>((s * 0.5 + 0.5) * 0.5 + 0.5));
  } else {
    SetAlpha(1.0f);
  }
  const Float left = static_cast<Float>(2 * x + 32) + ox;
  const Float top = 440.0f - (static_cast<Float>(2 * y + 32) + oy) - 2.0f;
  DrawRect(left, top, 32.0f, 32.0f);
  return 0;
}

Ref<TBlock> TBlock::Create(Int x, Int y, Int color) {
  if (x > 11 || x < 0) return nullptr;
  if (y > 11) y = 11;
  if (y < 0) return nullptr;
  if (!EntityList) return nullptr;  // before start-up there is no board to place it on
  bool taken = false;
  EntityList->WalkValues([&](Object* value) {
    const TBlock* b = FastCast<TBlock>(value);
    if (b && b->x == x && b->y == y) taken = true;
  });
  if (taken) return nullptr;
  auto block = New<TBlock>();
  block->x = x;
  block->y = y;
  block->color = color;
  block->AddLast(EntityList);
  return block;
}

Ref<TBlock> TBlock::GetBlock(Int x, Int y) {
  if (!EntityList) return nullptr;
  TBlock* found = nullptr;  // the first block at (x, y)
  EntityList->WalkValues([&](Object* value) {
    TBlock* b = FastCast<TBlock>(value);
    if (!found && b && b->x == x && b->y == y) found = b;
  });
  return Ref<TBlock>(found);
}

void UpdateAll() {
  if (!EntityList) return;
  for (const ObjectRef& e : *EntityList) {
    if (TBlock* b = FastCast<TBlock>(e.get())) b->Update();
  }
}

void RenderAll() {
  SetAlpha(1.0f);
  SetBlend(BlendAlpha);
  if (!EntityList) return;
  for (const ObjectRef& e : *EntityList) {
    if (TBlock* b = FastCast<TBlock>(e.get())) b->Render();
  }
}

}  // namespace bp
