#pragma once

#include <cstdint>
#include <string>

// Option variables of the spatial commands. They live for the whole process
// and keep the value the last command line gave them; declaring an option
// stores its default.
namespace kestrel::cmd::spatial {

// Shared by all spatial commands.
extern bool verbose;
extern std::string logLevel;
// Shared by import and export.
extern std::string outputFile;
// Import's own.
extern bool file;
extern std::string errorFile;
extern std::string runParamsFile;
extern int64_t wellLayout;
extern std::string kitType;
extern std::string panelJsonFile;

} // namespace kestrel::cmd::spatial
