#pragma once

#include <array>

namespace kestrel::models::jobs {

// Environment variables of a job that carry cloud credentials; their values
// never reach a log.
inline constexpr std::array<const char*, 5> sensitiveEnvVars{"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY",
                                                             "BATCH_AWS_ACCESS_KEY_ID", "BATCH_AWS_SECRET_ACCESS_KEY",
                                                             "AWS_SESSION_TOKEN"};

inline constexpr const char* SanitizedEnvValue = "SANITIZED";

} // namespace kestrel::models::jobs
