#include "stats/RunStatsJson.h"

#include "common/haldenfiles/run_parameters.h"
#include "common/utils/json_file.h"
#include "common/utils/logger.h"
#include "run/ProgramVersion.h"
#include "stats/JsonUtils.h"

#include <fmt/format.h>

using nlohmann::ordered_json;

namespace {

// The run statistics file indents every level by this many spaces.
constexpr int JSON_INDENT = 4;

} // namespace

RunStatsJson::RunStatsJson(const std::shared_ptr<RunStats>& runStats,
                           const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
                           const std::string& analysisId)
    : analysisId(analysisId), analysisVersion(PROGRAM_VERSION), fileVersion(FILE_VERSION),
      flowCellId(runParameters->flowCellID), runId(runParameters->runID), runName(runParameters->runName),
      demuxStats(runStats->demuxStats), cytoStats(runStats->cytoStats, runParameters),
      targetStats(runStats->spacerStats, runParameters) {}

RunStatsJson::RunStatsJson(const std::filesystem::path& file)
    : RunStatsJson(lumora::readJsonFile<ordered_json>(file)) {}

RunStatsJson::RunStatsJson(const ordered_json& json)
    : analysisId(json.at("AnalysisID").get<std::string>()),
      analysisVersion(json.at("AnalysisVersion").get<std::string>()),
      fileVersion(json.at("FileVersion").get<std::string>()), flowCellId(json.at("FlowCellID").get<std::string>()),
      runId(json.at("RunID").get<std::string>()), runName(json.at("RunName").get<std::string>()),
      demuxStats(json.at("DemuxStats")), cytoStats(json.at("CytoStats")), targetStats(json.at("TargetStats")) {}

ordered_json RunStatsJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["AnalysisID"] = analysisId;
    json["AnalysisVersion"] = analysisVersion;
    json["FileVersion"] = fileVersion;
    json["FlowCellID"] = flowCellId;
    json["RunID"] = runId;
    json["RunName"] = runName;
    json["DemuxStats"] = demuxStats.ToJson();
    json["CytoStats"] = cytoStats.ToJson();
    json["TargetStats"] = targetStats.ToJson();
    return json;
}

void RunStatsJson::Export(const std::filesystem::path& file) const {
    lumora::Logger::info(fmt::format("Exporting run stats to {}", file.string()));
    // Serialised whole before the file is touched, so that the free-space
    // check knows the exact size and a name that is not UTF-8 leaves no file.
    JsonUtils::writeTextFile(file, ToJson().dump(JSON_INDENT) + "\n");
}

std::filesystem::path RunStatsJson::GetFilename(const std::filesystem::path& directory) {
    return directory / DEFAULT_FILENAME;
}
