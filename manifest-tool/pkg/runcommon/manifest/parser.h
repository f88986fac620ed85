#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manifest-tool/pkg/runcommon/manifest/issues.h"

namespace kestrel::runcommon {

// A manifest CSV parser over the section map type of its manifest kind.
template <typename Map>
class Parser {
public:
    virtual ~Parser() = default;
    // The section layout the parser expects, one text per line.
    virtual std::vector<std::string> Format() = 0;
    // The parsed map, or none, with the issues found.
    virtual std::pair<std::optional<Map>, Issues> ParseCsv() = 0;
};

} // namespace kestrel::runcommon
