#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class OpsTileBatchStats;

// Aligned reads per cell and target over the whole run, by OPS batch, well
// and target site; the source of TargetCounts.json. Grows only, under the
// aggregation lock.
class SpacerCounts {
public:
    struct Spacer {
        std::string name;
        uint64_t count = 0; // 64-bit so that summing results cannot wrap
    };
    struct SpacerGroup {
        std::string name;
        std::map<std::string, Spacer> spacers;
    };
    struct CellCounts {
        uint32_t cellId = 0;
        std::map<std::string, SpacerGroup> spacerGroups;
    };
    struct WellCounts {
        std::string name;
        std::map<uint32_t, CellCounts> cells;
    };
    struct BatchCounts {
        std::string name;
        std::map<std::string, WellCounts> wells;
    };

    // Adds one OPS result; a cell's id is `cellIdBase` plus its label. Every
    // listed cell gets an entry, also one without reads.
    void aggregateOpsTileBatchStats(const std::shared_ptr<const OpsTileBatchStats>& stats, const std::string& well,
                                    uint32_t cellIdBase);

    std::map<std::string, BatchCounts> batches;
};
