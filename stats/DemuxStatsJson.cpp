#include "stats/DemuxStatsJson.h"

#include "stats/JsonUtils.h"

using nlohmann::ordered_json;

namespace {

int64_t countOrPlaceholder(int64_t count, bool hasPolonies) {
    return hasPolonies ? count : JsonUtils::INTEGER_PLACEHOLDER;
}

} // namespace

DemuxStatsJson::UnassignedSequenceJson::UnassignedSequenceJson(const ordered_json& json)
    : count(json.at("Count").get<uint64_t>()), sequence(json.at("Sequence").get<std::string>()) {}

ordered_json DemuxStatsJson::UnassignedSequenceJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["Count"] = count;
    json["Sequence"] = sequence;
    return json;
}

DemuxStatsJson::TargetJson::TargetJson(const std::shared_ptr<DemuxStats::Target>& target)
    : name(target->name), expectedSequence(target->expectedSequence),
      numPolonies(static_cast<int64_t>(target->numPolonies)),
      percentMismatch(JsonUtils::percentage(target->percentMismatch)) {}

DemuxStatsJson::TargetJson::TargetJson(const ordered_json& json)
    : name(json.at("TargetName").get<std::string>()), expectedSequence(json.at("ExpectedSequence").get<std::string>()),
      numPolonies(json.at("NumPolonies").get<int64_t>()),
      percentMismatch(JsonUtils::getDoubleOrNaN(json.at("PercentMismatch"))) {}

ordered_json DemuxStatsJson::TargetJson::ToJson(bool batchHasPolonies) const {
    ordered_json json = ordered_json::object();
    json["TargetName"] = name;
    json["ExpectedSequence"] = expectedSequence;
    json["NumPolonies"] = countOrPlaceholder(numPolonies, batchHasPolonies);
    json["PercentMismatch"] = percentMismatch;
    return json;
}

DemuxStatsJson::WellJson::WellJson(const std::shared_ptr<DemuxStats::Well>& well)
    : name(well->name), numPolonies(static_cast<int64_t>(well->numPolonies)),
      percentAssignedReads(JsonUtils::percentage(well->percentAssigned)),
      percentMismatch(JsonUtils::percentage(well->percentMismatch)) {}

DemuxStatsJson::WellJson::WellJson(const ordered_json& json)
    : name(json.at("WellLocation").get<std::string>()), numPolonies(json.at("NumPolonies").get<int64_t>()),
      percentAssignedReads(JsonUtils::getDoubleOrNaN(json.at("PercentAssignedReads"))),
      percentMismatch(JsonUtils::getDoubleOrNaN(json.at("PercentMismatch"))) {}

ordered_json DemuxStatsJson::WellJson::ToJson(bool batchHasPolonies) const {
    ordered_json json = ordered_json::object();
    json["WellLocation"] = name;
    json["NumPolonies"] = countOrPlaceholder(numPolonies, batchHasPolonies);
    json["PercentAssignedReads"] = percentAssignedReads;
    json["PercentMismatch"] = percentMismatch;
    return json;
}

DemuxStatsJson::BatchJson::BatchJson(const std::shared_ptr<DemuxStats::Batch>& batch)
    : name(batch->name), numPolonies(static_cast<int64_t>(batch->numPolonies)),
      percentAssignedReads(JsonUtils::percentage(batch->percentAssigned)),
      percentMismatch(JsonUtils::percentage(batch->percentMismatch)) {
    for (const auto& [targetName, target] : batch->targets) {
        targets.emplace_back(target);
    }
    for (const auto& [wellName, well] : batch->wells) {
        wells.emplace_back(well);
    }
    for (auto& [sequence, count] :
         DemuxStats::sortedUnassignedSequences(batch->unassignedSequences, batch->maxUnassigned)) {
        unassignedSequences.emplace_back(std::move(sequence), count);
    }
}

DemuxStatsJson::BatchJson::BatchJson(const ordered_json& json)
    : name(json.at("BatchName").get<std::string>()), numPolonies(json.at("NumPolonies").get<int64_t>()),
      percentAssignedReads(JsonUtils::getDoubleOrNaN(json.at("PercentAssignedReads"))),
      percentMismatch(JsonUtils::getDoubleOrNaN(json.at("PercentMismatch"))) {
    for (const auto& entry : json.at("Targets")) {
        targets.emplace_back(entry);
    }
    for (const auto& entry : json.at("Wells")) {
        wells.emplace_back(entry);
    }
    for (const auto& entry : json.at("UnassignedSequences")) {
        unassignedSequences.emplace_back(entry);
    }
}

ordered_json DemuxStatsJson::BatchJson::ToJson() const {
    const bool hasPolonies = numPolonies > 0;
    ordered_json json = ordered_json::object();
    json["BatchName"] = name;
    json["NumPolonies"] = countOrPlaceholder(numPolonies, hasPolonies);
    json["PercentAssignedReads"] = percentAssignedReads;
    json["PercentMismatch"] = percentMismatch;
    json["Targets"] = ordered_json::array();
    for (const auto& target : targets) {
        json["Targets"].push_back(target.ToJson(hasPolonies));
    }
    json["Wells"] = ordered_json::array();
    for (const auto& well : wells) {
        json["Wells"].push_back(well.ToJson(hasPolonies));
    }
    json["UnassignedSequences"] = ordered_json::array();
    for (const auto& sequence : unassignedSequences) {
        json["UnassignedSequences"].push_back(sequence.ToJson());
    }
    return json;
}

DemuxStatsJson::DemuxStatsJson(const std::shared_ptr<DemuxStats::DemuxStats>& tree)
    : numPolonies(tree->numPolonies), percentAssignedReads(JsonUtils::percentage(tree->percentAssigned)),
      percentMismatch(JsonUtils::percentage(tree->percentMismatch)) {
    for (const auto& [name, batch] : tree->batches) {
        batches.emplace_back(batch);
    }
}

DemuxStatsJson::DemuxStatsJson(const ordered_json& json)
    : numPolonies(json.at("NumPolonies").get<int64_t>()),
      percentAssignedReads(JsonUtils::getDoubleOrNaN(json.at("PercentAssignedReads"))),
      percentMismatch(JsonUtils::getDoubleOrNaN(json.at("PercentMismatch"))) {
    for (const auto& entry : json.at("Batches")) {
        batches.emplace_back(entry);
    }
}

ordered_json DemuxStatsJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["NumPolonies"] = countOrPlaceholder(numPolonies, numPolonies > 0);
    json["PercentAssignedReads"] = percentAssignedReads;
    json["PercentMismatch"] = percentMismatch;
    json["Batches"] = ordered_json::array();
    for (const auto& batch : batches) {
        json["Batches"].push_back(batch.ToJson());
    }
    return json;
}
