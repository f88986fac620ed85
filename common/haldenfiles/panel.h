#pragma once

#include "common/haldenfiles/cycle_mask.h"
#include "common/haldenfiles/run_manifest.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumora {

class RunParametersBase;

// The assay panel of a run, read from "Panel.json" against the run
// parameters: barcoding batches with their targets and barcode masks,
// imaging batches with their intensity targets, and the direct-in-sample
// sequencing (DISS) batches, of which those with cell assignment are the OPS
// batches. Holds only barcoding batches both files know. Built once, then
// only read.
class Panel {
public:
    static constexpr std::size_t STRING_LEN_LIMIT = 128;
    static constexpr const char* DEFAULT_FILENAME = "Panel.json";

    enum KitType {
        KitTypeCytoprofiling = 0,
        KitTypeAntibodyScreening = 1,
        KitTypeDirectInSampleSequencing = 2,
        Unknown = 3,
    };

    // Slot of a custom antibody target; indexes the run manifest's per-well
    // custom protein list.
    enum CustomAntibodyTargetID { NotCustomAntibody = 0, CustomTarget1 = 1, CustomTarget2 = 2 };

    enum DISSAssayType { ThreePrimeUntargeted = 0, TargetedTranscriptomeProfiling = 1, SpecializedTargeted = 2 };

    struct Target {
        Target(std::string batchID, std::string target, std::string targetType, std::string barcode,
               std::string controlType, CustomAntibodyTargetID customAntibodyTargetID)
            : batchID(std::move(batchID)), target(std::move(target)), targetType(std::move(targetType)),
              barcode(std::move(barcode)), controlType(std::move(controlType)),
              customAntibodyTargetID(customAntibodyTargetID) {}

        std::string batchID;
        std::string target; // the target's name
        std::string targetType;
        std::string barcode; // empty for imaging targets and the "Unassigned" placeholder
        std::string controlType;
        CustomAntibodyTargetID customAntibodyTargetID;
    };

    // A target site of a DISS batch.
    struct DISSTarget {
        std::string name;       // "TargetSiteName"
        std::string targetMask; // cycle text, unparsed
        bool doCellAssignment = false;
    };

    struct DISSBatch {
        DISSBatch(std::string name, DISSAssayType assayType, std::vector<DISSTarget> targets)
            : name(std::move(name)), assayType(assayType), targets(std::move(targets)) {}

        std::string name;
        DISSAssayType assayType;
        std::vector<DISSTarget> targets;
    };

    // Reads `analysisDir`/Panel.json; the run parameters supply the batches'
    // cycle counts and the cycle-mask parser.
    Panel(const std::filesystem::path& analysisDir, const std::shared_ptr<const RunParametersBase>& runParams);

    static std::filesystem::path defaultJSON(const std::filesystem::path& directory);

    // Whether an antibody screening kit's batch has exactly four targets with
    // one-base barcodes.
    bool isAntibodyScreenBatch(const std::string& batch) const;

    // The member `key` converted to T, for T = std::string, int32_t and bool;
    // fails with "Panel json missing key: <key>".
    template <typename T>
    T getJSONValue(const nlohmann::json& jsonObj, const std::string& key) const;

    KitType kitType = Unknown;
    // Barcoding batch to "Unassigned" then its target names; a target's
    // position is its demultiplexer sample number.
    std::map<std::string, std::vector<std::string>> batch2TargetNames;
    std::map<std::string, int32_t> batchID2BarcodeMaskSize; // barcode length in bases
    std::map<std::string, CycleMask> batchID2BarcodeMask;   // one entry, under the batch: the barcode cycles
    // One mask per barcoding batch: the cycles its base calls are loaded from, in order.
    std::map<std::string, std::vector<RunManifest::Mask>> batchID2RunManifestMask;
    // Barcoding batches: the "Unassigned" placeholder, then the targets in file
    // order. Imaging batches: the intensity targets in file order.
    std::map<std::string, std::vector<Target>> batch2Targets;
    std::map<std::string, int32_t> batchID2Mismatch; // barcode mismatches the demultiplexer tolerates
    std::set<std::string> imagingBatches;            // batches with an intensity-quantification target
    std::map<std::string, std::vector<std::string>> imagingBatch2TargetNames;
    std::map<std::string, DISSBatch> dissBatches; // every DISS primer tube; a repeated batch keeps the last
    // DISS batches with a target site under cell assignment, in file order,
    // each once (a repeated batch's last entry, at its first place).
    std::vector<DISSBatch> opsBatches;
    std::map<std::string, std::vector<std::string>> opsBatch2SpacerGroups; // OPS batch to those target sites
    // Cycles written out as reads: all but the last of a barcoding batch, the
    // "FastqMask" of a DISS batch.
    std::map<std::string, CycleMaskPtr> batch2FastqMask;
};

} // namespace lumora
