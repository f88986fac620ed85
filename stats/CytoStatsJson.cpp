#include "stats/CytoStatsJson.h"

#include "common/haldenfiles/run_parameters.h"
#include "stats/JsonUtils.h"

using nlohmann::ordered_json;

CytoStatsJson::ControlTargetJson::ControlTargetJson(const std::shared_ptr<CytoStats::ControlTarget>& target,
                                                    const RunParameters& runParameters)
    : name(target->name), controlType(target->controlType),
      meanAssignedCountPerCell(JsonUtils::ratio(target->meanAssignedCountPerCell)),
      assignedCountPerMM2(
          JsonUtils::density(JsonUtils::ratio(target->assignedCountPerMM2), runParameters->pixelPerMM2)) {}

CytoStatsJson::ControlTargetJson::ControlTargetJson(const ordered_json& json)
    : name(json.at("TargetName").get<std::string>()), controlType(json.at("ControlType").get<std::string>()),
      meanAssignedCountPerCell(JsonUtils::getDoubleOrNaN(json.at("MeanAssignedCountPerCell"))) {}

ordered_json CytoStatsJson::ControlTargetJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["TargetName"] = name;
    json["ControlType"] = controlType;
    json["MeanAssignedCountPerCell"] = meanAssignedCountPerCell;
    json["AssignedCountPerMM2"] = assignedCountPerMM2;
    return json;
}

CytoStatsJson::AntibodyTargetJson::AntibodyTargetJson(const std::shared_ptr<CytoStats::AntibodyTarget>& target,
                                                      const RunParameters& runParameters)
    : name(target->name), manifestLabel(target->manifestLabel),
      meanAssignedCountPerCell(JsonUtils::ratio(target->meanAssignedCountPerCell)),
      assignedCountPerMM2(
          JsonUtils::density(JsonUtils::ratio(target->assignedCountPerMM2), runParameters->pixelPerMM2)),
      nuclearFraction(JsonUtils::ratio(target->nuclearFraction)) {}

CytoStatsJson::AntibodyTargetJson::AntibodyTargetJson(const ordered_json& json)
    : name(json.at("TargetName").get<std::string>()), manifestLabel(json.at("ManifestLabel").get<std::string>()),
      meanAssignedCountPerCell(JsonUtils::getDoubleOrNaN(json.at("MeanAssignedCountPerCell"))),
      assignedCountPerMM2(JsonUtils::getDoubleOrNaN(json.at("AssignedCountPerMM2"))),
      nuclearFraction(JsonUtils::getDoubleOrNaN(json.at("NuclearFraction"))) {}

ordered_json CytoStatsJson::AntibodyTargetJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["TargetName"] = name;
    json["ManifestLabel"] = manifestLabel;
    json["MeanAssignedCountPerCell"] = meanAssignedCountPerCell;
    json["AssignedCountPerMM2"] = assignedCountPerMM2;
    json["NuclearFraction"] = nuclearFraction;
    return json;
}

CytoStatsJson::BatchJson::BatchJson(const std::shared_ptr<CytoStats::Batch>& batch, const RunParameters& runParameters)
    : name(batch->name), meanAssignedCountPerCell(JsonUtils::ratio(batch->meanAssignedCountPerCell)),
      assignedCountsPerMM2(
          JsonUtils::density(JsonUtils::ratio(batch->assignedCountsPerMM2), runParameters->pixelPerMM2)) {
    for (const auto& [targetName, target] : batch->controlTargets) {
        controlTargets.emplace_back(target, runParameters);
    }
    for (const auto& [targetName, target] : batch->antibodyTargets) {
        antibodyTargets.emplace_back(target, runParameters);
    }
    extraCellularRatio = JsonUtils::extraCellularRatio(batch->cellularDensity, batch->extraCellularDensity);
}

CytoStatsJson::BatchJson::BatchJson(const ordered_json& json)
    : name(json.at("BatchName").get<std::string>()),
      meanAssignedCountPerCell(JsonUtils::getDoubleOrNaN(json.at("MeanAssignedCountPerCell"))),
      extraCellularRatio(JsonUtils::getDoubleOrNaN(json.at("ExtraCellularRatio"))) {
    for (const auto& entry : json.at("ControlTargets")) {
        controlTargets.emplace_back(entry);
    }
    for (const auto& entry : json.at("AntibodyTargets")) {
        antibodyTargets.emplace_back(entry);
    }
}

ordered_json CytoStatsJson::BatchJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["BatchName"] = name;
    json["MeanAssignedCountPerCell"] = meanAssignedCountPerCell;
    json["AssignedCountsPerMM2"] = assignedCountsPerMM2;
    json["ExtraCellularRatio"] = extraCellularRatio;
    json["ControlTargets"] = ordered_json::array();
    for (const auto& target : controlTargets) {
        json["ControlTargets"].push_back(target.ToJson());
    }
    json["AntibodyTargets"] = ordered_json::array();
    for (const auto& target : antibodyTargets) {
        json["AntibodyTargets"].push_back(target.ToJson());
    }
    return json;
}

CytoStatsJson::WellJson::WellJson(const std::shared_ptr<CytoStats::Well>& well, const RunParameters& runParameters)
    : name(well->name), cellCount(well->cellCount), percentConfluency(JsonUtils::percentage(well->percentConfluency)),
      percentNucleatedCells(JsonUtils::percentage(well->percentNucleatedCells)),
      assignedCountsPerMM2(
          JsonUtils::density(JsonUtils::ratio(well->assignedCountsPerMM2), runParameters->pixelPerMM2)),
      // A well without cells has the placeholder as its median area, whose
      // diameter is NaN and is written as null.
      medianCellDiameter(CytoStats::CellArea2DiameterMicrons(JsonUtils::median(well->cellAreas, well->cellAreasSorted),
                                                             *runParameters)),
      meanAssignedBarcodingCountPerCell(JsonUtils::ratio(well->meanAssignedBarcodingCountPerCell)) {
    for (const auto& [batchName, batch] : well->batches) {
        batches.emplace_back(batch, runParameters);
    }
}

CytoStatsJson::WellJson::WellJson(const ordered_json& json)
    : name(json.at("WellLocation").get<std::string>()), cellCount(json.at("CellCount").get<uint64_t>()),
      percentConfluency(JsonUtils::getDoubleOrNaN(json.at("PercentConfluency"))),
      medianCellDiameter(JsonUtils::getDoubleOrNaN(json.at("MedianCellDiameter"))),
      meanAssignedBarcodingCountPerCell(JsonUtils::getDoubleOrNaN(json.at("MeanAssignedBarcodingCountPerCell"))) {
    for (const auto& entry : json.at("Batches")) {
        batches.emplace_back(entry);
    }
}

ordered_json CytoStatsJson::WellJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["WellLocation"] = name;
    json["PercentConfluency"] = percentConfluency;
    json["PercentNucleatedCells"] = percentNucleatedCells;
    json["CellCount"] = cellCount;
    json["MeanAssignedBarcodingCountPerCell"] = meanAssignedBarcodingCountPerCell;
    json["AssignedCountsPerMM2"] = assignedCountsPerMM2;
    json["MedianCellDiameter"] = medianCellDiameter;
    json["Batches"] = ordered_json::array();
    for (const auto& batch : batches) {
        json["Batches"].push_back(batch.ToJson());
    }
    return json;
}

CytoStatsJson::CytoStatsJson(const std::shared_ptr<CytoStats::CytoStats>& tree, const RunParameters& runParameters)
    : percentConfluency(JsonUtils::percentage(tree->percentConfluency)),
      percentNucleatedCells(JsonUtils::percentage(tree->percentNucleatedCells)), cellCount(tree->cellCount),
      averageAssignedCountsPerMM2(tree->averageAssignedCountsPerMM2) {
    for (const auto& [name, well] : tree->wells) {
        wells.emplace_back(well, runParameters);
    }
}

CytoStatsJson::CytoStatsJson(const ordered_json& json)
    : percentConfluency(JsonUtils::getDoubleOrNaN(json.at("PercentConfluency"))),
      cellCount(json.at("CellCount").get<uint64_t>()) {
    for (const auto& entry : json.at("Wells")) {
        wells.emplace_back(entry);
    }
}

ordered_json CytoStatsJson::ToJson() const {
    ordered_json json = ordered_json::object();
    json["PercentConfluency"] = percentConfluency;
    json["PercentNucleatedCells"] = percentNucleatedCells;
    json["CellCount"] = cellCount;
    json["AverageAssignedCountsPerMM2"] = averageAssignedCountsPerMM2;
    json["Wells"] = ordered_json::array();
    for (const auto& well : wells) {
        json["Wells"].push_back(well.ToJson());
    }
    return json;
}
