#include "manifest-tool/pkg/runcommon/validation/is_regex.h"

#include <re2/re2.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::validation {

namespace {

constexpr size_t INITIAL_CACHE_SIZE = 64;

struct RegexpCache {
    std::shared_mutex lock;
    std::unordered_map<std::string, std::unique_ptr<re2::RE2>> patterns;
    RegexpCache() { patterns.reserve(INITIAL_CACHE_SIZE); }
};

RegexpCache& regexpCache() {
    static RegexpCache cache;
    return cache;
}

// RE2 lets a byte that is not valid UTF-8 match nothing, not even a negated
// set, so "[^A-Z]" would pass a value holding one. Such a byte is read as the
// replacement character instead, which every set of the tool excludes.
bool matches(const re2::RE2& compiled, std::string_view value) {
    if (!util::isValidUtf8(value)) {
        const std::string replaced = util::replaceInvalidUtf8(value);
        return re2::RE2::PartialMatch(re2::StringPiece(replaced.data(), replaced.size()), compiled);
    }
    return re2::RE2::PartialMatch(re2::StringPiece(value.data(), value.size()), compiled);
}

} // namespace

bool IsRegex(std::string_view pattern, std::string_view value) {
    RegexpCache& cache = regexpCache();
    const std::string key(pattern);
    {
        std::shared_lock<std::shared_mutex> reading(cache.lock);
        const auto found = cache.patterns.find(key);
        if (found != cache.patterns.end()) {
            return matches(*found->second, value);
        }
    }
    std::unique_lock<std::shared_mutex> writing(cache.lock);
    // Another caller may have compiled it between the two locks.
    auto found = cache.patterns.find(key);
    if (found == cache.patterns.end()) {
        re2::RE2::Options options;
        options.set_log_errors(false);
        auto compiled = std::make_unique<re2::RE2>(key, options);
        if (!compiled->ok()) {
            throw std::logic_error("invalid pattern " + key + ": " + compiled->error());
        }
        found = cache.patterns.emplace(key, std::move(compiled)).first;
    }
    return matches(*found->second, value);
}

} // namespace kestrel::validation
