#include "manifest-tool/pkg/models/api/status.h"

#include <fmt/format.h>

namespace kestrel::models::api {

namespace {

std::string detailText(const Detail& detail) {
    if (const auto* text = std::get_if<std::string>(&detail)) {
        return *text;
    }
    std::string joined = "map[";
    bool first = true;
    for (const auto& [name, number] : std::get<std::map<std::string, int32_t>>(detail)) {
        if (!first) {
            joined += ' ';
        }
        joined += name + ":" + std::to_string(number);
        first = false;
    }
    return joined + "]";
}

} // namespace

std::string codeName(Code code) {
    switch (code) {
    case Code::OK:
        return "OK";
    case Code::InvalidArgument:
        return "InvalidArgument";
    }
    return "Code(" + std::to_string(static_cast<int32_t>(code)) + ")";
}

std::string Status::text() const {
    return codeName(code) + ": " + message;
}

Status InvalidArgument(std::string message) {
    return Status{Code::InvalidArgument, std::move(message)};
}

Status NewInvalidArgumentError(const std::string& argument, const std::vector<Detail>& details) {
    std::string joined;
    for (size_t i = 0; i < details.size(); ++i) {
        const bool neighboursAreTables = i > 0 && !std::holds_alternative<std::string>(details[i - 1]) &&
                                         !std::holds_alternative<std::string>(details[i]);
        if (neighboursAreTables) {
            joined += ' ';
        }
        joined += detailText(details[i]);
    }
    return InvalidArgument(fmt::format("{} is invalid: {}", argument, joined));
}

std::vector<errors::MaybeError> toErrors(const std::vector<Status>& statuses) {
    std::vector<errors::MaybeError> converted;
    converted.reserve(statuses.size());
    for (const Status& status : statuses) {
        converted.emplace_back(status.toError());
    }
    return converted;
}

} // namespace kestrel::models::api
