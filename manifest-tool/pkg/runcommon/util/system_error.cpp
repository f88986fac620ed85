#include "manifest-tool/pkg/runcommon/util/system_error.h"

#include <cstring>

namespace kestrel::util {

std::string systemErrorText(const std::string& operation, const std::string& path, int errorNumber) {
    std::string reason = std::strerror(errorNumber);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    return operation + " " + path + ": " + reason;
}

} // namespace kestrel::util
