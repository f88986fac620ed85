#include "stats/SpacerCountsJson.h"

#include "common/haldenfiles/run_parameters.h"
#include "common/utils/logger.h"
#include "run/ProgramVersion.h"
#include "stats/JsonUtils.h"
#include "stats/SpacerCounts.h"

#include <fmt/format.h>

#include <utility>

using nlohmann::ordered_json;

SpacerCountsJson::SpacerCountsJson(std::vector<std::string> opsBatches, std::vector<std::string> tiles,
                                   const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
                                   const std::shared_ptr<const SpacerCounts>& spacerCounts,
                                   const std::string& analysisId)
    : analysisId(analysisId), analysisVersion(PROGRAM_VERSION), runId(runParameters->runID),
      runName(runParameters->runName) {
    for (const auto& batchName : opsBatches) {
        SpacerCounts::BatchCounts batch;
        batch.name = batchName;
        for (const auto& tile : tiles) {
            const std::string well = runParameters->getWell(tile);
            batch.wells[well].name = well;
            batches[batchName] = batch;
        }
    }

    for (const auto& [batchName, countedBatch] : spacerCounts->batches) {
        auto& batch = batches.at(batchName);
        for (const auto& [wellName, countedWell] : countedBatch.wells) {
            batch.wells.at(wellName).cells = countedWell.cells;
        }
    }
}

ordered_json SpacerCountsJson::toJson() const {
    ordered_json json = ordered_json::object();
    json["AnalysisID"] = analysisId;
    json["AnalysisVersion"] = analysisVersion;
    json["FileVersion"] = FILE_VERSION;
    json["RunID"] = runId;
    json["RunName"] = runName;
    ordered_json batchList = ordered_json::array();
    for (const auto& [batchName, batch] : batches) {
        ordered_json wellList = ordered_json::array();
        for (const auto& [wellName, well] : batch.wells) {
            ordered_json cellList = ordered_json::array();
            for (const auto& [cellId, cell] : well.cells) {
                // The site level is folded into the targets, in target order;
                // a target read under two sites keeps the site that sorts first.
                std::map<std::string, std::pair<const std::string*, uint64_t>> targets;
                for (const auto& [siteName, site] : cell.spacerGroups) {
                    for (const auto& [targetName, target] : site.spacers) {
                        targets.emplace(targetName, std::make_pair(&siteName, target.count));
                    }
                }
                ordered_json targetList = ordered_json::array();
                for (const auto& [targetName, siteAndCount] : targets) {
                    ordered_json targetJson = ordered_json::object();
                    targetJson["Name"] = targetName;
                    targetJson["TargetSite"] = *siteAndCount.first;
                    targetJson["Count"] = siteAndCount.second;
                    targetList.push_back(std::move(targetJson));
                }
                ordered_json cellJson = ordered_json::object();
                cellJson["CellID"] = cell.cellId;
                cellJson["Targets"] = std::move(targetList);
                cellList.push_back(std::move(cellJson));
            }
            ordered_json wellJson = ordered_json::object();
            wellJson["WellLocation"] = wellName;
            wellJson["Cells"] = std::move(cellList);
            wellList.push_back(std::move(wellJson));
        }
        ordered_json batchJson = ordered_json::object();
        batchJson["BatchName"] = batchName;
        batchJson["Wells"] = std::move(wellList);
        batchList.push_back(std::move(batchJson));
    }
    json["Batches"] = std::move(batchList);
    return json;
}

void SpacerCountsJson::exportJson(const std::filesystem::path& path) const {
    lumora::Logger::info(fmt::format("Exporting spacer counts to {}", path.string()));
    JsonUtils::writeTextFile(path, toJson().dump());
}

std::filesystem::path SpacerCountsJson::getFilename(const std::filesystem::path& directory) {
    return directory / DEFAULT_FILENAME;
}
