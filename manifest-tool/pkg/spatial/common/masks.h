#pragma once

#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/errors/errors.h"

// Cycle masks: "Y" a used cycle, "N" a skipped one, a count after a letter
// repeats it (Y3N2 is YYYNN), and one "*" after a letter repeats it until the
// mask covers the read's cycles. Masks are read upper-cased.
namespace kestrel::spatial::common {

// Expanded masks are only ever compared with cycle counts of a few hundred;
// anything longer is refused before it is built.
constexpr size_t MAX_MASK_CYCLES = 10000;

struct MaskResult {
    std::string mask;
    errors::MaybeError error;
};

// Checks a mask and expands its counts (not its "*"); the result is upper case.
MaskResult BasicMaskValidation(const std::string& mask, const std::string& fieldName);
// Expands the counts of an upper-case mask.
MaskResult ReplaceNumbers(const std::string& mask);
// Expands the "*" of a mask whose counts are expanded. `cycles` must not exceed
// MAX_MASK_CYCLES (std::invalid_argument otherwise); the expanding callers check it.
std::string ReplaceWildCard(const std::string& mask, int64_t cycles);
// BasicMaskValidation, then ReplaceWildCard.
MaskResult ExpandMask(const std::string& mask, int64_t cycles, const std::string& fieldName);

// The list in a cell: one leading "[" and one trailing "]" dropped, split at
// the delimiter, pieces trimmed; a single empty piece gives the empty list.
std::vector<std::string> UnpackCsvFieldArray(const std::string& field, const std::string& delimiter);

} // namespace kestrel::spatial::common

namespace kestrel::spatial {

// The mask expansion of barcoding batches, with messages naming no field.
common::MaskResult expandMask(const std::string& mask, int64_t cycles);

} // namespace kestrel::spatial
