#pragma once

// The program's name and version, as the version line, the run statistics
// and the spacer counts give them.
constexpr const char* PROGRAM_NAME = "quillon";
constexpr const char* PROGRAM_VERSION = "1.3.0.1952915092";
