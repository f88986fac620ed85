#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrel::errors {

// The tool reports failures as values: a command returns an error or none and
// the entry turns any error into -1. Only the text of an error matters.
struct Error {
    std::string message;
};

// None means success.
using MaybeError = std::optional<Error>;

// An ordered list of errors that is itself an error. Its text joins the texts
// of its present members with ": " (an absent member is skipped; a member with
// empty text still adds its separator).
class AggregateError {
public:
    AggregateError() = default;
    explicit AggregateError(std::vector<MaybeError> members) : members(std::move(members)) {}

    void append(const MaybeError& error) { members.push_back(error); }
    size_t len() const { return members.size(); }
    std::string text() const;
    Error toError() const { return Error{text()}; }

private:
    std::vector<MaybeError> members;
};

// None for no errors, else an AggregateError of them in order.
std::optional<AggregateError> New(const std::vector<MaybeError>& errors);

// The message, ": ", and the text of an AggregateError of the causes; always an
// error, even without causes.
Error wrap(const std::string& message, const std::vector<MaybeError>& causes = {});
Error wrap(const std::string& message, const Error& cause);

} // namespace kestrel::errors
