// Memory the system allocated for a caller, freed with LocalFree: its owner is the
// one owner template's (owner.hpp).
#pragma once

#include "platform/win32/owner.hpp"
