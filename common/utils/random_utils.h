#pragma once

#include <string>

namespace lumora {

// 2 x numBytes lower-case hexadecimal digits from a freshly seeded engine.
std::string generateUUID(int numBytes);

// `length` characters drawn from [0-9a-zA-Z] with a per-thread engine.
std::string random_string(size_t length);

} // namespace lumora
