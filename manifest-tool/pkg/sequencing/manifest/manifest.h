#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/json/json_value.h"
#include "manifest-tool/pkg/runcommon/manifest/issues.h"
#include "manifest-tool/pkg/sequencing/kits/kit_defaults.h"

// The records of a sequencing run manifest and their JSON form.
namespace kestrel::sequencing::manifest {

struct RunParameters {
    std::string PreparationWorkflow;
    std::string KitConfiguration;
    std::string ChemistryVersion;
    bool LowDiversity = false;
    std::string TargetedReads; // never written, never read
    int64_t I1Cycles = 0;
    int64_t I2Cycles = 0;
    int64_t R1Cycles = 0;
    int64_t R2Cycles = 0;
    int64_t ShiftPMGBy = 0;
};

// The kit's limits and defaults as the manifest carries them.
struct KitConfigurationForManifest : kits::KitDefaults {
    std::string DefaultTargetedReads; // never written, never read
};

// One segment of an expanded read mask.
struct Mask {
    std::string Read;
    std::optional<std::vector<int64_t>> Cycles;
};

using MaskList = std::optional<std::vector<Mask>>;

struct LaneSettings {
    int64_t Lane = 0;
    int64_t I1MismatchThreshold = 0;
    int64_t I2MismatchThreshold = 0;
    std::optional<std::vector<std::string>> R1Adapter;
    std::optional<std::vector<std::string>> R2Adapter;
    std::string I1MaskManifest;
    MaskList I1Mask;
    std::optional<bool> I1FastQ;
    std::string I2MaskManifest;
    MaskList I2Mask;
    std::optional<bool> I2FastQ;
    std::string UmiMaskManifest;
    MaskList UmiMask;
    std::optional<bool> UmiFastQ;
    std::string R1FastQMaskManifest;
    MaskList R1FastQMask;
    std::string R2FastQMaskManifest;
    MaskList R2FastQMask;
    std::optional<bool> SpikeInAsUnassigned;
    std::optional<bool> R1AdapterTrim;
    std::optional<bool> R2AdapterTrim;
    std::optional<bool> R1AdapterNMask;
    std::optional<bool> R2AdapterNMask;
    std::optional<int64_t> R1AdapterMinimumTrimmedLength;
    std::optional<int64_t> R2AdapterMinimumTrimmedLength;
    std::optional<double> R1AdapterMinimumStringency;
    std::optional<double> R2AdapterMinimumStringency;
    std::optional<int64_t> R1AdapterMinimumOverlap;
    std::optional<int64_t> R2AdapterMinimumOverlap;
    std::optional<std::string> AdapterTrimType;
};

struct SampleIndex {
    int64_t Lane = 0;
    std::string Index1;
    std::string Index2;
};

struct Sample {
    std::string SampleName;
    int64_t SampleNumber = 0;
    std::string ExternalId;
    std::vector<SampleIndex> Indexes;
    std::map<std::string, std::string> CustomMetadata;
    std::string Project;
};

// A run value: a text, a list of texts under the key "Tags", or whatever JSON
// value a JSON manifest held.
using RunValue = json::Value;
using RunValueMap = std::map<std::string, RunValue>;

struct Manifest {
    std::optional<KitConfigurationForManifest> KitConfiguration;
    // Shared with whoever passed the run parameters in: raised cycle counts show there too.
    std::shared_ptr<RunParameters> runParameters;
    std::optional<RunValueMap> RunValues;
    std::optional<std::vector<LaneSettings>> Settings;
    std::optional<std::vector<Sample>> Samples;
};

// The manifest's JSON form with the given indent unit; throws
// json::EncodeError for a number JSON cannot hold.
std::string MarshalManifest(const Manifest& manifest, const std::string& indentUnit);

// Fills a manifest from a parsed JSON document (members matched without
// regard to case, unknown members ignored); type errors go to the decoder.
void DecodeManifest(const json::Value& document, Manifest& manifest, json::Decoder& decoder);

// Decodes a JSON integer (64-bit signed): a fraction, an out-of-range number or
// another kind is a type error; null leaves the value, or clears the optional one.
void decodeInt(json::Decoder& decoder, const json::Value& value, int64_t& out);
void decodeOptionalInt(json::Decoder& decoder, const json::Value& value, std::optional<int64_t>& out);

// The manifest as the verbose log shows it (compact JSON).
std::string describeManifest(const Manifest& manifest);

// "{<lane> <index1> <index2>}", the message form of an index entry.
std::string formatSampleIndex(const SampleIndex& index);

} // namespace kestrel::sequencing::manifest
