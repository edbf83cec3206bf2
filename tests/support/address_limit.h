// Caps the address space a little above what the process maps now, so that a large allocation
// fails as it would on an exhausted machine. Meant for death-test children only.
#pragma once

#include <cstddef>

void limit_address_space(size_t headroom);
