#include "common/haldenfiles/panel.h"

#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/run_record_json.h"
#include "common/utils/string_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace lumora {

namespace {

constexpr const char* MISSING_KEY = "Panel json missing key: ";
const std::string UNASSIGNED = "Unassigned";
constexpr std::size_t ANTIBODY_SCREEN_TARGETS = 4; // one per base, each with a one-base barcode

Panel::KitType kitTypeFromText(const std::string& text) {
    if (text == "KitTypeCytoprofiling") {
        return Panel::KitTypeCytoprofiling;
    }
    if (text == "KitTypeAntibodyScreening") {
        return Panel::KitTypeAntibodyScreening;
    }
    if (text == "KitTypeDirectInSampleSequencing") {
        return Panel::KitTypeDirectInSampleSequencing;
    }
    return Panel::Unknown;
}

Panel::DISSAssayType assayTypeFromText(const std::string& text) {
    if (text == "ThreePrimeUntargeted") {
        return Panel::ThreePrimeUntargeted;
    }
    if (text == "TargetedTranscriptomeProfiling") {
        return Panel::TargetedTranscriptomeProfiling;
    }
    if (text == "SpecializedTargeted") {
        return Panel::SpecializedTargeted;
    }
    throw std::runtime_error("Unrecognized assay type in panel " + text);
}

Panel::CustomAntibodyTargetID customSlot(const std::string& target) {
    if (target == "Custom_Protein_1") {
        return Panel::CustomTarget1;
    }
    if (target == "Custom_Protein_2") {
        return Panel::CustomTarget2;
    }
    return Panel::NotCustomAntibody;
}

bool selectsIntensityQuantification(const nlohmann::json& imagingTarget) {
    bool selected = false;
    for (const auto& analysis : optionalJsonArray(imagingTarget, "Analyses")) {
        // Every value is converted, so a non-text entry is a type error even after a match.
        if (to_lower(analysis.get<std::string>()) == "intensityquant") {
            selected = true;
        }
    }
    return selected;
}

} // namespace

template <typename T>
T Panel::getJSONValue(const nlohmann::json& jsonObj, const std::string& key) const {
    return requireJsonMember<T>(jsonObj, key, MISSING_KEY);
}

template std::string Panel::getJSONValue<std::string>(const nlohmann::json&, const std::string&) const;
template int32_t Panel::getJSONValue<int32_t>(const nlohmann::json&, const std::string&) const;
template bool Panel::getJSONValue<bool>(const nlohmann::json&, const std::string&) const;

Panel::Panel(const std::filesystem::path& analysisDir, const std::shared_ptr<const RunParametersBase>& runParams) {
    const auto document = readJsonRecordFile(defaultJSON(analysisDir), "Panel");
    const auto& read2NumCycles = runParams->read2NumCycles;

    if (document.is_object() && document.contains("KitType")) {
        kitType = kitTypeFromText(getJSONValue<std::string>(document, "KitType"));
    }

    for (const auto& tube : optionalJsonArray(document, "BarcodingPrimerTubes")) {
        const auto batch = getJSONValue<std::string>(tube, "BatchName");
        if (read2NumCycles.count(batch) == 0) {
            continue; // a batch this run did not image
        }
        // Every cycle but the last goes out as reads.
        batch2FastqMask[batch] = runParams->parseCycleMask(batch + ":Y*N");
        const auto barcodeMask = runParams->parseCycleMask(getJSONValue<std::string>(tube, "BarcodeMask"), batch);
        batchID2BarcodeMask[batch] = *barcodeMask;
        batchID2RunManifestMask[batch] = {RunManifest::Mask(batch, barcodeMask->at(batch))};
        batchID2BarcodeMaskSize[batch] = RunParametersBase::getCycleMaskSize(barcodeMask);
        batchID2Mismatch[batch] = getJSONValue<int32_t>(tube, "DefaultMismatch");
    }

    if (document.is_object() && document.contains("DISSPrimerTubes")) {
        for (const auto& tube : optionalJsonArray(document, "DISSPrimerTubes")) {
            const auto batch = getJSONValue<std::string>(tube, "BatchName");
            checkRecordName(DEFAULT_FILENAME, "BatchName", batch);
            const auto assayText = getJSONValue<std::string>(tube, "AssayType");
            const auto fastqMask = getJSONValue<std::string>(tube, "FastqMask");
            // Looking the batch up in the run parameters happens here: an
            // unknown DISS batch fails as an invalid read.
            batch2FastqMask[batch] = runParams->parseCycleMask(batch + ":" + fastqMask);
            const auto assayType = assayTypeFromText(assayText);

            std::vector<DISSTarget> targets;
            for (const auto& entry : optionalJsonArray(tube, "DISSTargets")) {
                DISSTarget target;
                target.name = getJSONValue<std::string>(entry, "TargetSiteName");
                checkRecordName(DEFAULT_FILENAME, "TargetSiteName", target.name);
                target.targetMask = getJSONValue<std::string>(entry, "TargetMask");
                target.doCellAssignment = getJSONValue<bool>(entry, "CellAssignment");
                targets.push_back(std::move(target));
            }
            const DISSBatch dissBatch(batch, assayType, targets);
            dissBatches.insert_or_assign(batch, dissBatch);

            std::vector<std::string> assignedSites;
            for (const auto& target : targets) {
                if (target.doCellAssignment) {
                    assignedSites.push_back(target.name);
                }
            }
            // A batch listed again replaces its earlier entry in its place:
            // each OPS batch is processed once, or its outputs would be
            // written twice at once.
            auto place = std::find_if(opsBatches.begin(), opsBatches.end(),
                                      [&](const DISSBatch& earlier) { return earlier.name == batch; });
            if (place != opsBatches.end()) {
                place = opsBatches.erase(place);
            }
            opsBatch2SpacerGroups.erase(batch);
            if (!assignedSites.empty()) {
                opsBatch2SpacerGroups[batch] = assignedSites;
                opsBatches.insert(place, dissBatch);
            }
        }
    }

    // Sample 0 of every barcoding batch is the unassigned polony.
    for (const auto& [batch, size] : batchID2BarcodeMaskSize) {
        batch2TargetNames[batch].push_back(UNASSIGNED);
        batch2Targets[batch].emplace_back(batch, UNASSIGNED, "", "", "", NotCustomAntibody);
    }

    for (const auto& entry : optionalJsonArray(document, "BarcodingTargets")) {
        const auto batch = getJSONValue<std::string>(entry, "BatchName");
        if (read2NumCycles.count(batch) == 0) {
            continue; // a batch this run did not image
        }
        const auto name = getJSONValue<std::string>(entry, "Target");
        checkRecordName(DEFAULT_FILENAME, "Target", name);
        const auto targetType = getJSONValue<std::string>(entry, "TargetType");
        const auto barcode = getJSONValue<std::string>(entry, "Barcode");
        const auto controlType = getJSONValue<std::string>(entry, "ControlType");

        const auto size = batchID2BarcodeMaskSize.find(batch);
        const int32_t expectedSize = size == batchID2BarcodeMaskSize.end() ? 0 : size->second;
        if (barcode.size() != static_cast<std::size_t>(expectedSize)) {
            throw std::runtime_error("Invalid barcode " + barcode + ". Expected size " + std::to_string(expectedSize));
        }
        batch2TargetNames[batch].push_back(name);
        batch2Targets[batch].emplace_back(batch, name, targetType, barcode, controlType, customSlot(name));
    }

    for (const auto& entry : optionalJsonArray(document, "ImagingTargets")) {
        if (!selectsIntensityQuantification(entry)) {
            continue;
        }
        const auto batch = getJSONValue<std::string>(entry, "BatchName");
        checkRecordName(DEFAULT_FILENAME, "BatchName", batch);
        const auto name = getJSONValue<std::string>(entry, "Target");
        checkRecordName(DEFAULT_FILENAME, "Target", name);
        const auto targetType = getJSONValue<std::string>(entry, "TargetType");
        const auto controlType = getJSONValue<std::string>(entry, "ControlType");
        imagingBatches.insert(batch);
        imagingBatch2TargetNames[batch].push_back(name);
        batch2Targets[batch].emplace_back(batch, name, targetType, "", controlType, NotCustomAntibody);
    }
}

std::filesystem::path Panel::defaultJSON(const std::filesystem::path& directory) {
    return directory / DEFAULT_FILENAME;
}

bool Panel::isAntibodyScreenBatch(const std::string& batch) const {
    if (kitType != KitTypeAntibodyScreening || batch2TargetNames.count(batch) == 0) {
        return false;
    }
    const auto targets = batch2Targets.find(batch);
    if (targets == batch2Targets.end() || targets->second.size() != ANTIBODY_SCREEN_TARGETS + 1) {
        return false;
    }
    for (std::size_t i = 1; i < targets->second.size(); ++i) {
        if (targets->second[i].barcode.size() != 1) {
            return false;
        }
    }
    return true;
}

} // namespace lumora
