#pragma once

#include "stats/DemuxStats.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The "DemuxStats" section of RunStats.json: a snapshot of the
// demultiplexing branch with its percentages computed once.
class DemuxStatsJson {
public:
    struct UnassignedSequenceJson {
        UnassignedSequenceJson(std::string sequence, uint64_t count) : count(count), sequence(std::move(sequence)) {}
        explicit UnassignedSequenceJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        uint64_t count = 0;
        std::string sequence;
    };

    struct TargetJson {
        explicit TargetJson(const std::shared_ptr<DemuxStats::Target>& target);
        explicit TargetJson(const nlohmann::ordered_json& json);
        // A batch without polonies shows the placeholder instead of counts.
        nlohmann::ordered_json ToJson(bool batchHasPolonies) const;

        std::string name;
        std::string expectedSequence;
        int64_t numPolonies = 0;
        double percentMismatch = 0.0;
    };

    struct WellJson {
        explicit WellJson(const std::shared_ptr<DemuxStats::Well>& well);
        explicit WellJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson(bool batchHasPolonies) const;

        std::string name;
        int64_t numPolonies = 0;
        double percentAssignedReads = 0.0;
        double percentMismatch = 0.0;
    };

    struct BatchJson {
        explicit BatchJson(const std::shared_ptr<DemuxStats::Batch>& batch);
        explicit BatchJson(const nlohmann::ordered_json& json);
        nlohmann::ordered_json ToJson() const;

        std::string name;
        int64_t numPolonies = 0;
        double percentAssignedReads = 0.0;
        double percentMismatch = 0.0;
        std::vector<TargetJson> targets;
        std::vector<WellJson> wells;
        std::vector<UnassignedSequenceJson> unassignedSequences;
    };

    explicit DemuxStatsJson(const std::shared_ptr<DemuxStats::DemuxStats>& tree);
    explicit DemuxStatsJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json ToJson() const;

    int64_t numPolonies = 0;
    double percentAssignedReads = 0.0;
    double percentMismatch = 0.0;
    std::vector<BatchJson> batches;
};
