#include "common/haldenfiles/run_parameters.h"

#include "common/haldenfiles/run_record_json.h"
#include "common/utils/errors.h"
#include "common/utils/format_utils.h"
#include "common/utils/logger.h"
#include "common/utils/string_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>
#include <stdexcept>

namespace lumora {

namespace {

constexpr const char* MISSING_KEY = "Run parameters missing key: ";
constexpr const char* FILE_KIND = "RunParameters";
const std::string ALL_BATCHES = "all";

// Digit runs and their sums saturate here, far above any real cycle count,
// so that an absurd mask fails with the count message instead of overflowing.
constexpr int64_t CYCLE_COUNT_CEILING = int64_t{1} << 40;

constexpr double UINT64_LIMIT = 18446744073709551616.0; // 2^64

bool isMaskLetter(char upper) {
    return upper == 'Y' || upper == 'N';
}

void trimToLimit(std::string& value, const char* what) {
    if (value.size() > RunParametersBase::STRING_LEN_LIMIT) {
        Logger::debug(string_format("Trimming %s to max length %zu.", what, RunParametersBase::STRING_LEN_LIMIT));
        value.resize(RunParametersBase::STRING_LEN_LIMIT);
    }
}

// Splits at every separator; n separators always give n + 1 parts.
std::vector<std::string> splitAll(const std::string& text, const std::string& separators) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (separators.find(c) != std::string::npos) {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    return parts;
}

int32_t readCycleCount(const nlohmann::json& batch, const std::string& name) {
    const auto cycles = requireJsonMember<nlohmann::json>(batch, "Cycles", MISSING_KEY);
    if (!cycles.is_number()) {
        return cycles.get<int32_t>(); // the JSON library's conversion and type error
    }
    // A negative count has no meaning, and one beyond 32 bits would wrap when narrowed.
    const double value = cycles.get<double>();
    if (!(value >= 0 && value <= std::numeric_limits<int32_t>::max())) {
        throw InvalidFileError(
            string_format("Invalid Cycles %s for batch %s in RunParameters.json", cycles.dump().c_str(), name.c_str()));
    }
    return cycles.get<int32_t>();
}

uint64_t readImageSize(const nlohmann::json& imageInfo, const std::string& key, const RunParametersBase& reader) {
    const auto value = reader.getJSONValue<double>(imageInfo, key); // type error for non-numbers
    // At least one pixel, and small enough to convert without overflow.
    if (!(value >= 1 && value < UINT64_LIMIT)) {
        throw InvalidFileError(
            string_format("Invalid %s %s in RunParameters.json: the image must be at least one pixel", key.c_str(),
                          imageInfo.at(key).dump().c_str()));
    }
    return reader.getJSONValue<uint64_t>(imageInfo, key);
}

} // namespace

template <typename T>
T RunParametersBase::getJSONValue(const nlohmann::json& jsonObj, const std::string& key) const {
    return requireJsonMember<T>(jsonObj, key, MISSING_KEY);
}

template std::string RunParametersBase::getJSONValue<std::string>(const nlohmann::json&, const std::string&) const;
template std::vector<std::string> RunParametersBase::getJSONValue<std::vector<std::string>>(const nlohmann::json&,
                                                                                            const std::string&) const;
template std::vector<double> RunParametersBase::getJSONValue<std::vector<double>>(const nlohmann::json&,
                                                                                  const std::string&) const;
template int32_t RunParametersBase::getJSONValue<int32_t>(const nlohmann::json&, const std::string&) const;
template uint64_t RunParametersBase::getJSONValue<uint64_t>(const nlohmann::json&, const std::string&) const;
template double RunParametersBase::getJSONValue<double>(const nlohmann::json&, const std::string&) const;

RunParametersBase::RunParametersBase(const std::filesystem::path& analysisDir)
    : channel2Nucleotide{'C', 'A', 'G', 'T'} {
    const auto document = readJsonRecordFile(analysisDir / DEFAULT_FILENAME, FILE_KIND);

    instrumentName = getJSONValue<std::string>(document, "InstrumentName");
    runID = getJSONValue<std::string>(document, "RunID");
    runName = getJSONValue<std::string>(document, "RunName");
    instrumentName = removeAllWhiteSpace(instrumentName);
    runID = removeAllWhiteSpace(runID);
    runName = removeAllWhiteSpace(runName);

    if (runID.empty()) {
        Logger::debug("Empty RunID in RunParameters.json");
    }
    if (runName.empty()) {
        Logger::debug("Empty RunName in RunParameters.json, using RunID instead.");
        runName = runID.empty() ? "UNKNOWN_RUN_NAME" : runID;
    }
    trimToLimit(runName, "RunName");
    trimToLimit(instrumentName, "InstrumentName");

    tiles = getJSONValue<std::vector<std::string>>(document, "Tiles");
    for (const auto& tile : tiles) {
        checkRecordName(DEFAULT_FILENAME, "Tiles", tile);
    }
    std::sort(tiles.begin(), tiles.end());
}

std::filesystem::path RunParametersBase::defaultJSON(const std::filesystem::path& directory) {
    return directory / DEFAULT_FILENAME;
}

std::vector<std::string> RunParametersBase::zNames() const {
    return {};
}

std::string RunParametersBase::getWell(const std::string& /*tile*/) const {
    return {};
}

CycleMaskPtr RunParametersBase::parseCycleMask(const std::string& maskStr) const {
    return parseFullCycleMask(maskStr);
}

CycleMaskPtr RunParametersBase::parseCycleMask(const std::string& maskStr, const std::string& defaultRead) const {
    if (defaultRead.empty()) {
        return parseFullCycleMask(maskStr);
    }
    if (maskStr.empty() || !isMaskLetter(maskStr.front())) {
        throw std::runtime_error("Invalid cycle mask");
    }
    const auto found = read2NumCycles.find(defaultRead);
    const int32_t numCycles = found == read2NumCycles.end() ? 0 : found->second;
    auto result = std::make_shared<CycleMask>();
    (*result)[defaultRead] = parseCyclesFromMask(maskStr, numCycles);
    return result;
}

CycleMaskPtr RunParametersBase::parseFullCycleMask(const std::string& maskStr) const {
    auto result = std::make_shared<CycleMask>();
    for (const auto& readMask : splitAll(removeAllWhiteSpace(maskStr), "+-")) {
        const auto parts = splitAll(readMask, ":");
        if (parts.size() != 2) {
            throw std::runtime_error("Cycle mask must contain both read and cycle specification.");
        }
        const std::string read = to_upper(parts[0]);
        const auto numCycles = read2NumCycles.find(read);
        if (numCycles == read2NumCycles.end()) {
            throw std::runtime_error("Invalid read in cycle mask: " + read);
        }
        if (result->count(read) != 0) {
            throw std::runtime_error("Cannot repeat reads in cycle mask");
        }
        const std::string& cycleText = parts[1];
        if (cycleText.empty() || !isMaskLetter(cycleText.front())) {
            throw std::runtime_error("Invalid cycle mask");
        }
        auto cycles = parseCyclesFromMask(cycleText, numCycles->second);
        if (!cycles.empty()) {
            (*result)[read] = std::move(cycles);
        }
    }
    return result;
}

std::vector<int32_t> RunParametersBase::parseCyclesFromMask(const std::string& cycleMask, int32_t numCyclesRead) {
    struct Segment {
        bool use;
        int64_t count;
        bool fillsRest;
    };
    enum class Previous { Nothing, Letter, Digit, Star };

    std::vector<Segment> segments;
    Previous previous = Previous::Nothing;
    bool starSeen = false;
    int64_t digits = 0;

    for (const char written : cycleMask) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(written)));
        const bool isDigit = c >= '0' && c <= '9';
        if (previous == Previous::Digit && !isDigit) {
            segments.back().count = digits;
        }
        if (isMaskLetter(c)) {
            if (previous == Previous::Letter) {
                segments.back().count = 1;
            }
            segments.push_back({c == 'Y', 0, false});
            previous = Previous::Letter;
        } else if (c == '*') {
            if (starSeen) {
                throw std::runtime_error("Cannot have more than 1 '*' in cycle mask");
            }
            if (previous != Previous::Letter) {
                throw std::runtime_error("Invalid cycle mask. '*' must be preceded by 'N' or 'Y'");
            }
            starSeen = true;
            segments.back().fillsRest = true;
            previous = Previous::Star;
        } else if (isDigit) {
            if (previous == Previous::Letter) {
                digits = 0;
            } else if (previous != Previous::Digit) {
                throw std::runtime_error("Invalid cycle mask. A number must be preceded by 'N' or 'Y'");
            }
            digits = std::min(digits * 10 + (c - '0'), CYCLE_COUNT_CEILING);
            previous = Previous::Digit;
        } else {
            throw std::runtime_error(std::string("Invalid character in cycle mask: ") + written);
        }
    }
    if (previous == Previous::Digit) {
        segments.back().count = digits;
    } else if (previous == Previous::Letter) {
        segments.back().count = 1;
    }

    int64_t fixedCycles = 0;
    for (const auto& segment : segments) {
        if (!segment.fillsRest) {
            fixedCycles = std::min(fixedCycles + segment.count, CYCLE_COUNT_CEILING);
        }
    }
    const int64_t remaining = int64_t{numCyclesRead} - fixedCycles;
    if (remaining < 0 || (!starSeen && remaining != 0)) {
        throw std::runtime_error("Num cycles in cycle mask doesn't match num cycles on instrument.");
    }

    std::vector<int32_t> cycles;
    int32_t cycle = 1;
    for (const auto& segment : segments) {
        const auto count = static_cast<int32_t>(segment.fillsRest ? remaining : segment.count);
        if (segment.use) {
            for (int32_t i = 0; i < count; ++i) {
                cycles.push_back(cycle + i);
            }
        }
        cycle += count;
    }
    return cycles;
}

int32_t RunParametersBase::getCycleMaskSize(CycleMaskPtr cycleMask) {
    int32_t size = 0;
    if (cycleMask) {
        for (const auto& [read, cycles] : *cycleMask) {
            size += static_cast<int32_t>(cycles.size());
        }
    }
    return size;
}

int32_t RunParametersBase::findLane(const std::string& tile) const {
    if (!tile.empty() && tile[0] == 'L' && tile.size() == 10) {
        const char lane = tile[1];
        return lane >= '0' && lane <= '9' ? lane - '0' : 0;
    }
    if (!tile.empty() && tile[0] == 'A' && tile.size() == 2) {
        return 1;
    }
    throw std::runtime_error("Cannot get lane from tile name " + tile);
}

SpatialRunParameters::SpatialRunParameters(const std::filesystem::path& analysisDir)
    : SpatialRunParameters(analysisDir, "ALL") {}

SpatialRunParameters::SpatialRunParameters(const std::filesystem::path& analysisDir, const std::string& batchID)
    : RunParametersBase(analysisDir) {
    const auto document = readJsonRecordFile(analysisDir / DEFAULT_FILENAME, FILE_KIND);

    const auto consumables = document.is_object() ? document.find("Consumables") : document.end();
    bool serialRead = false;
    if (consumables != document.end() && consumables->is_object()) {
        const auto flowcell = consumables->find("Flowcell");
        if (flowcell != consumables->end() && flowcell->is_object()) {
            const auto serial = flowcell->find("SerialNumber");
            if (serial != flowcell->end() && serial->is_string()) {
                flowCellID = serial->get<std::string>();
                serialRead = true;
            }
        }
    }
    if (!serialRead) {
        Logger::warning("Unable to parse flowcell serial number from RunParameters.json");
    }
    if (flowCellID.empty()) {
        if (runID.empty()) {
            flowCellID = "UNKNOWN_FLOWCELL";
            Logger::warning(
                "Empty flowcell ID and RunID in RunParameters.json. Setting flowcell ID to \"UNKNOWN_FLOWCELL\"");
        } else {
            flowCellID = "FC-" + runID;
            Logger::warning("Empty flowcell ID in RunParameters.json. Setting flowcell ID to \"FC-<RunID>\"");
        }
    }
    trimToLimit(flowCellID, "FlowcellID");

    const std::string layout = to_lower(getJSONValue<std::string>(document, "WellLayout"));
    if (layout == "twelvewellstandard") {
        wellLayout = TWELVE_WELL_STANDARD;
    } else if (layout == "onewell") {
        wellLayout = MEGAWELL;
    }

    zNames_ = getJSONValue<std::vector<std::string>>(document, "Zs");
    for (const auto& z : zNames_) {
        checkRecordName(DEFAULT_FILENAME, "Zs", z);
    }

    const auto positions = getJSONValue<std::vector<double>>(document, "ZPositions");
    if (positions.empty()) {
        // Positions are taken relative to the first plane, so there must be one.
        throw InvalidFileError("Invalid ZPositions in RunParameters.json: at least one Z position is required");
    }
    if (positions.size() < zNames_.size()) {
        // Every Z plane's position is looked up by the plane's index.
        throw InvalidFileError(string_format("Invalid ZPositions in RunParameters.json: %zu positions for %zu Z planes",
                                             positions.size(), zNames_.size()));
    }
    for (const double z : positions) {
        zPositions_.push_back(-(z - positions.front()));
    }

    const std::string wantedBatch = to_lower(batchID);
    for (const auto& batch : optionalJsonArray(document, "Batches")) {
        const std::string type = to_lower(getJSONValue<std::string>(batch, "Type"));
        const bool isBarcoding = type == "barcodingbatch";
        if (!isBarcoding && type != "directinsamplesequencingbatch") {
            continue;
        }
        const auto name = getJSONValue<std::string>(batch, "Name");
        checkRecordName(DEFAULT_FILENAME, "Name", name);
        const int32_t cycles = readCycleCount(batch, name);
        // A batch listed again keeps its first place and takes the last
        // count: each batch is processed once, or its outputs would be
        // written twice at once.
        const bool repeated = read2NumCycles.count(name) != 0;
        read2NumCycles[name] = cycles;
        if (repeated) {
            continue;
        }
        (isBarcoding ? barcodingBatches : dissBatches).push_back(name);
        if (wantedBatch == ALL_BATCHES || to_lower(name) == wantedBatch) {
            batches.push_back(name);
        }
    }

    std::set<std::string> runTiles(tiles.begin(), tiles.end());
    tiles.clear();
    const auto& wellEntries = optionalJsonArray(document, "Wells");
    for (std::size_t i = 0; i < wellEntries.size(); ++i) {
        const auto location = getJSONValue<std::string>(wellEntries[i], "WellLocation");
        checkRecordName(DEFAULT_FILENAME, "WellLocation", location);
        for (const auto& tileEntry : optionalJsonArray(wellEntries[i], "Tiles")) {
            const auto tile = getJSONValue<std::string>(tileEntry, "Name");
            checkRecordName(DEFAULT_FILENAME, "Name", tile);
            tile2Well[tile] = location;
            tile2WellIdx[tile] = static_cast<int32_t>(i);
            // A tile listed again keeps its first place: each run tile is
            // processed once, or its outputs would be written twice at once.
            if (runTiles.erase(tile) != 0) {
                tiles.push_back(tile);
            }
        }
        wells.push_back(location);
    }

    if (batches.empty() && wantedBatch != ALL_BATCHES) {
        throw std::runtime_error("Batch ID does not match any in run parameters with type BarcodingBatch: " + batchID);
    }

    const auto imageInfo = getJSONValue<nlohmann::json>(document, "ImageInfo");
    imageHeight = readImageSize(imageInfo, "ImageHeight", *this);
    imageWidth = readImageSize(imageInfo, "ImageWidth", *this);
    umPerPixel = getJSONValue<double>(imageInfo, "PixelSizeUm");
    if (!(umPerPixel > 0)) {
        throw InvalidFileError(string_format("Invalid PixelSizeUm %s in RunParameters.json: it must be greater than 0",
                                             imageInfo.at("PixelSizeUm").dump().c_str()));
    }
    pixelPerMM2 = 1000000.0 / (umPerPixel * umPerPixel);
}

std::vector<std::string> SpatialRunParameters::zNames() const {
    return zNames_;
}

std::vector<double> SpatialRunParameters::zPositions() const {
    return zPositions_;
}

std::string SpatialRunParameters::getWell(const std::string& tile) const {
    const auto found = tile2Well.find(tile);
    if (found == tile2Well.end()) {
        throw std::runtime_error("Run parameters missing well lookup for tile " + tile);
    }
    return found->second;
}

} // namespace lumora
