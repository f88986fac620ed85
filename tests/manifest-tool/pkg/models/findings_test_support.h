#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manifest-tool/pkg/models/api/status.h"
#include "manifest-tool/pkg/models/jobs/messages.h"
#include "manifest-tool/pkg/runcommon/errors/errors.h"

namespace quillon::test {

// The text an aggregate of these statuses has, in this order.
inline std::string findingsText(const std::vector<kestrel::models::api::Status>& statuses) {
    std::string joined;
    for (const auto& status : statuses) {
        joined += (joined.empty() ? "" : ": ") + status.text();
    }
    return joined;
}

// The text of a rule set's result; "<none>" for an acceptable request.
inline std::string resultText(const std::optional<kestrel::errors::AggregateError>& result) {
    return result ? result->text() : "<none>";
}

// Each value is an invalid-argument status with exactly this message.
inline void expectInvalidArguments(const std::vector<std::pair<kestrel::models::api::Status, std::string>>& values) {
    for (const auto& [status, message] : values) {
        EXPECT_EQ(status.code, kestrel::models::api::Code::InvalidArgument) << message;
        EXPECT_EQ(status.message, message);
    }
}

// Fields by name, so that records may grow without touching the tests.
inline kestrel::models::jobs::Job makeJob(std::string name, std::string image, std::vector<std::string> commands) {
    kestrel::models::jobs::Job job;
    job.Name = std::move(name);
    job.Image = std::move(image);
    job.Commands = std::move(commands);
    return job;
}

} // namespace quillon::test
