/*
 * Holds plain per-kit data with no behaviour: cycle limits and defaults, FastQ switches, masks,
 * and adapter trimming settings for the reads, which KitConfiguration inherits so that its records
 * expose these fields as their own.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::sequencing::kits {

// The limits and defaults of a kit that a manifest copies: kept by every
// catalogue record and by the manifest's own kit configuration.
struct KitDefaults {
    // Numbers start at zero, switches at false and strings empty, so code that reads a limit of
    // zero cannot tell from this struct whether it was set to zero or never set.
    int64_t MaxCycles = 0;
    int64_t DefaultR1Cycles = 0;
    int64_t DefaultR2Cycles = 0;
    int64_t DefaultI1Cycles = 0;
    int64_t DefaultI2Cycles = 0;
    int64_t MinimumR1Cycles = 0;
    int64_t MinimumR2Cycles = 0;
    int64_t MinimumI1Cycles = 0;
    int64_t MinimumI2Cycles = 0;
    bool DefaultI1FastQ = false;
    bool DefaultI2FastQ = false;
    bool DefaultUMIFastQ = false;
    std::string DefaultI1Mask;
    std::string DefaultI2Mask;
    std::string DefaultUmiMask;
    std::string DefaultR1FastQMask;
    std::string DefaultR2FastQMask;
    std::string DefaultI1MaskRead;
    std::string DefaultI2MaskRead;
    std::string DefaultUmiMaskRead;
    std::string DefaultR1FastQMaskRead;
    std::string DefaultR2FastQMaskRead;
    std::string DefaultR1Adapter;
    std::string DefaultR2Adapter;
    bool DefaultR1AdapterTrim = false;
    bool DefaultR2AdapterTrim = false;
    bool DefaultR1AdapterNMask = false;
    bool DefaultR2AdapterNMask = false;
    int64_t DefaultR1AdapterMinimumTrimmedLength = 0;
    int64_t DefaultR2AdapterMinimumTrimmedLength = 0;
    double DefaultR1AdapterMinimumStringency = 0;
    double DefaultR2AdapterMinimumStringency = 0;
    int64_t DefaultR1AdapterMinimumOverlap = 0;
    int64_t DefaultR2AdapterMinimumOverlap = 0;
    std::string DefaultAdapterTrimType;
    int64_t FirstCartridgeMaxCycles = 0;
    // An empty list is the starting state here too, and has the same ambiguity.
    std::vector<std::string> FirstCartridgeReads;
};

} // namespace kestrel::sequencing::kits
