#include "stats/SpacerStatsJson.h"

#include "common/haldenfiles/run_parameters.h"
#include "stats/JsonUtils.h"

using nlohmann::ordered_json;

SpacerStatsJson::UnassignedSequenceJson::UnassignedSequenceJson(const ordered_json& json)
    : sequence(json.at("Sequence").get<std::string>()), count(json.at("Count").get<uint64_t>()) {}

ordered_json SpacerStatsJson::UnassignedSequenceJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["Sequence"] = sequence;
    json["Count"] = count;
    return json;
}

SpacerStatsJson::PolonyAssignmentStatsJson::PolonyAssignmentStatsJson(
    const std::shared_ptr<SpacerStats::SpacerGroup>& site)
    : percentAssigned(JsonUtils::percentage(site->percentAssigned)),
      percentMismatch(JsonUtils::percentage(site->percentMismatch)) {
    for (auto& [sequence, count] :
         SpacerStats::sortedUnassignedSequences(site->unassignedSequences, site->maxUnassigned)) {
        unassignedSequences.emplace_back(std::move(sequence), count);
    }
}

SpacerStatsJson::PolonyAssignmentStatsJson::PolonyAssignmentStatsJson(const ordered_json& json)
    : percentAssigned(JsonUtils::getDoubleOrNaN(json.at("PercentAssigned"))),
      percentMismatch(JsonUtils::getDoubleOrNaN(json.at("PercentMismatch"))) {
    for (const auto& entry : json.at("UnassignedSequences")) {
        unassignedSequences.emplace_back(entry);
    }
}

ordered_json SpacerStatsJson::PolonyAssignmentStatsJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["PercentAssigned"] = percentAssigned;
    json["PercentMismatch"] = percentMismatch;
    json["UnassignedSequences"] = ordered_json::array();
    for (const auto& sequence : unassignedSequences) {
        json["UnassignedSequences"].push_back(sequence.ToJson());
    }
    return json;
}

SpacerStatsJson::CellAssignmentStatsJson::CellAssignmentStatsJson(const std::shared_ptr<SpacerStats::SpacerGroup>& site,
                                                                  const RunParameters& runParameters,
                                                                  uint64_t siteReadCount) {
    percentAssignedPureCells = JsonUtils::percentage(site->percentAssignedPureCells);
    percentAssignedMixedCells = JsonUtils::percentage(site->percentAssignedMixedCells);
    percentUnassignedMixedCells = JsonUtils::percentage(site->percentUnassignedMixedCells);
    percentUnassignedLowCountCells = JsonUtils::percentage(site->percentUnassignedLowCountCells);
    assignedCountsPerMM2 = JsonUtils::ratio(site->assignedCountsPerMM2);
    meanAssignedCountPerCell = JsonUtils::ratio(site->meanAssignedCountPerCell);
    medianAbundantTargetCount = JsonUtils::median(site->abundantTargetCounts, site->abundantCountsSorted);
    meanUniqueTargetsPerCell = JsonUtils::ratio(site->uniqueTargetsPerCell);
    const size_t assignedTargets = site->assignedTargets.size();
    percentTargetDropout = site->numTargets == 0
                               ? JsonUtils::PLACEHOLDER
                               : (static_cast<double>(site->numTargets) - static_cast<double>(assignedTargets)) *
                                     100.0 / static_cast<double>(site->numTargets);
    assignedCountsPerMM2 = JsonUtils::density(assignedCountsPerMM2, runParameters->pixelPerMM2);
    extraCellularRatio = JsonUtils::extraCellularRatio(site->cellularDensity, site->extraCellularDensity);
    if (siteReadCount == 0) {
        for (double* value : {&percentAssignedPureCells, &percentAssignedMixedCells, &percentUnassignedMixedCells,
                              &percentUnassignedLowCountCells, &assignedCountsPerMM2, &meanAssignedCountPerCell,
                              &medianAbundantTargetCount, &meanUniqueTargetsPerCell}) {
            *value = JsonUtils::PLACEHOLDER;
        }
    }
}

SpacerStatsJson::CellAssignmentStatsJson::CellAssignmentStatsJson(const ordered_json& json)
    : percentAssignedPureCells(JsonUtils::getDoubleOrNaN(json.at("PercentAssignedPureCells"))),
      percentAssignedMixedCells(JsonUtils::getDoubleOrNaN(json.at("PercentAssignedMixedCells"))),
      percentUnassignedMixedCells(JsonUtils::getDoubleOrNaN(json.at("PercentUnassignedMixedCells"))),
      percentUnassignedLowCountCells(JsonUtils::getDoubleOrNaN(json.at("PercentUnassignedLowCountCells"))),
      assignedCountsPerMM2(JsonUtils::getDoubleOrNaN(json.at("AssignedCountsPerMM2"))),
      meanAssignedCountPerCell(JsonUtils::getDoubleOrNaN(json.at("MeanAssignedCountPerCell"))),
      medianAbundantTargetCount(JsonUtils::getDoubleOrNaN(json.at("MedianAbundantTargetCount"))),
      meanUniqueTargetsPerCell(JsonUtils::getDoubleOrNaN(json.at("MeanUniqueTargetsPerCell"))),
      extraCellularRatio(JsonUtils::getDoubleOrNaN(json.at("ExtraCellularRatio"))),
      percentTargetDropout(JsonUtils::getDoubleOrNaN(json.at("PercentTargetDropout"))) {}

ordered_json SpacerStatsJson::CellAssignmentStatsJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["PercentAssignedPureCells"] = percentAssignedPureCells;
    json["PercentAssignedMixedCells"] = percentAssignedMixedCells;
    json["PercentUnassignedMixedCells"] = percentUnassignedMixedCells;
    json["PercentUnassignedLowCountCells"] = percentUnassignedLowCountCells;
    json["AssignedCountsPerMM2"] = assignedCountsPerMM2;
    json["MeanAssignedCountPerCell"] = meanAssignedCountPerCell;
    json["MedianAbundantTargetCount"] = medianAbundantTargetCount;
    json["MeanUniqueTargetsPerCell"] = meanUniqueTargetsPerCell;
    json["ExtraCellularRatio"] = extraCellularRatio;
    json["PercentTargetDropout"] = percentTargetDropout;
    return json;
}

SpacerStatsJson::SpacerGroupJson::SpacerGroupJson(const std::shared_ptr<SpacerStats::SpacerGroup>& site,
                                                  const RunParameters& runParameters)
    : name(site->name), polonyStats(site),
      cellStats(site, runParameters, static_cast<uint64_t>(site->percentAssigned.denominator)) {}

SpacerStatsJson::SpacerGroupJson::SpacerGroupJson(const ordered_json& json)
    : name(json.at("TargetSiteName").get<std::string>()), polonyStats(json.at("PolonyAssignmentStats")),
      cellStats(json.at("CellAssignmentStats")) {}

ordered_json SpacerStatsJson::SpacerGroupJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["TargetSiteName"] = name;
    json["CellAssignmentStats"] = cellStats.ToJson();
    json["PolonyAssignmentStats"] = polonyStats.ToJson();
    return json;
}

SpacerStatsJson::WellJson::WellJson(const std::shared_ptr<SpacerStats::Well>& well, const RunParameters& runParameters)
    : name(well->name) {
    for (const auto& [siteName, site] : well->spacerGroups) {
        spacerGroups.emplace_back(site, runParameters);
    }
}

SpacerStatsJson::WellJson::WellJson(const ordered_json& json) : name(json.at("WellLocation").get<std::string>()) {
    for (const auto& entry : json.at("TargetSites")) {
        spacerGroups.emplace_back(entry);
    }
}

ordered_json SpacerStatsJson::WellJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["WellLocation"] = name;
    json["TargetSites"] = ordered_json::array();
    for (const auto& site : spacerGroups) {
        json["TargetSites"].push_back(site.ToJson());
    }
    return json;
}

SpacerStatsJson::BatchJson::BatchJson(const std::shared_ptr<SpacerStats::Batch>& batch,
                                      const RunParameters& runParameters)
    : name(batch->name) {
    for (const auto& [siteName, site] : batch->spacerGroups) {
        spacerGroups.emplace_back(site, runParameters);
    }
    for (const auto& [wellName, well] : batch->wells) {
        wells.emplace_back(well, runParameters);
    }
}

SpacerStatsJson::BatchJson::BatchJson(const ordered_json& json) : name(json.at("BatchName").get<std::string>()) {
    for (const auto& entry : json.at("TargetSites")) {
        spacerGroups.emplace_back(entry);
    }
    for (const auto& entry : json.at("Wells")) {
        wells.emplace_back(entry);
    }
}

ordered_json SpacerStatsJson::BatchJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["BatchName"] = name;
    json["TargetSites"] = ordered_json::array();
    for (const auto& site : spacerGroups) {
        json["TargetSites"].push_back(site.ToJson());
    }
    json["Wells"] = ordered_json::array();
    for (const auto& well : wells) {
        json["Wells"].push_back(well.ToJson());
    }
    return json;
}

SpacerStatsJson::SpacerStatsJson(const std::shared_ptr<SpacerStats::SpacerStats>& tree,
                                 const RunParameters& runParameters) {
    if (!tree) {
        return;
    }
    for (const auto& [name, batch] : tree->batches) {
        batches.emplace_back(batch, runParameters);
    }
}

SpacerStatsJson::SpacerStatsJson(const ordered_json& json) {
    for (const auto& entry : json.at("Batches")) {
        batches.emplace_back(entry);
    }
}

ordered_json SpacerStatsJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["Batches"] = ordered_json::array();
    for (const auto& batch : batches) {
        json["Batches"].push_back(batch.ToJson());
    }
    return json;
}
