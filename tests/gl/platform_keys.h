// Every key code the platform counts (platform/input.h), for the translation test of each window
// system: each system's table must give every one of them, so a key counts on all or on none.
#pragma once

#include "blockpuzzle/platform/input.h"

namespace bp::testing {

inline constexpr Int kPlatformKeys[] = {
    kKeyBackspace, kKeyTab,    kKeyEnter, kKeyEscape, kKeySpace, kKey0,  kKey1, kKey2, kKey3, kKey4,
    kKey5,         kKey6,      kKey7,     kKey8,      kKey9,     kKeyA,  kKeyB, kKeyC, kKeyD, kKeyE,
    kKeyF,         kKeyG,      kKeyH,     kKeyI,      kKeyJ,     kKeyK,  kKeyL, kKeyM, kKeyN, kKeyO,
    kKeyP,         kKeyQ,      kKeyR,     kKeyS,      kKeyT,     kKeyU,  kKeyV, kKeyW, kKeyX, kKeyY,
    kKeyZ,         kKeyDelete, kKeyRight, kKeyLeft,   kKeyDown,  kKeyUp,
};

}  // namespace bp::testing
