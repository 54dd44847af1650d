// The guard moved into a folder of its own; this name stays for the files
// that still include it.
#pragma once

#include "core/deletion/DeletionGuard.h"
