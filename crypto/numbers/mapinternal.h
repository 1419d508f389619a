// Helpers shared by the number modules; not part of the library's interface.
#pragma once

#include "crypto/numbers/map.h"

// The wipe switch as map_zeromemOn/map_zeromemOff left it.
int map_zeromem_state();
