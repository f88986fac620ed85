#pragma once

namespace lumora {

// Process-wide settings of the C library's allocator, made once at program
// start before any thread exists (see malloc_settings.cpp for why).
void keepFreedMemoryForReuse();

} // namespace lumora
