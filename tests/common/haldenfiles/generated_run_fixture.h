#pragma once

// Sample runs made by the project's generator (tools/make_sample_run.py) and
// readers of the truth it writes beside them, for the tests that check the
// run-file readers and the demultiplexer against that truth.

#include "common/utils/process_utils.h"
#include "tests/support/test_support.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::test {

// Writes a run of the tiny preset into `runDirectory`; `options` are further
// generator options ("--base-form", "zip", ...).
inline void generateTinyRun(const std::filesystem::path& runDirectory, const std::vector<std::string>& options = {}) {
    std::vector<std::string> command = {venvPython(), (sourceDir() / "tools" / "make_sample_run.py").string(),
                                        runDirectory.string(), "--preset", "tiny"};
    command.insert(command.end(), options.begin(), options.end());
    lumora::ProcessOptions processOptions;
    processOptions.output = lumora::ChildOutput::Capture;
    processOptions.mergeStderr = true;
    const lumora::ProcessResult result = lumora::runProcess(command, processOptions);
    if (!result.success()) {
        throw std::runtime_error("sample run generator failed: " + result.output);
    }
}

inline nlohmann::json readTruthIndex(const std::filesystem::path& runDirectory) {
    return nlohmann::json::parse(readFile(runDirectory / "truth" / "truth.json"));
}

inline std::filesystem::path polonyTruthPath(const std::filesystem::path& runDirectory, const std::string& batch,
                                             const std::string& tile, const std::string& z) {
    return runDirectory / "truth" / "polonies" / batch / (tile + "Z" + z + ".npy");
}

// One polony of truth/polonies/<batch>/<tile>Z<z>.npy, in file order.
struct PolonyTruth {
    int32_t px;
    int32_t py;
    uint32_t cell;
    int16_t trueTarget;
    uint16_t expectedSample;
    uint8_t kind; // 0 exact, 1 substitution, 2 no-call, 3 unmatchable
    bool passesFilter;
    bool inNucleus;
};

enum PolonyKind : uint8_t { Exact = 0, Substitution = 1, NoCall = 2, Unmatchable = 3 };

// The generator stores the truth as a packed little-endian NumPy record array;
// the header must name exactly the fields read here.
inline std::vector<PolonyTruth> readPolonyTruth(const std::filesystem::path& path) {
    static const std::string DESCR = "'descr': [('px', '<i4'), ('py', '<i4'), ('cell', '<u4'), "
                                     "('true_target', '<i2'), ('expected_sample', '<u2'), ('kind', '|u1'), "
                                     "('passes_filter', '|u1'), ('in_nucleus', '|u1')]";
    static constexpr size_t RECORD_SIZE = 19;
    const std::string bytes = readFile(path);
    if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0) {
        throw std::runtime_error("not a NumPy file: " + path.string());
    }
    size_t headerLength = 0;
    size_t start = 0;
    if (bytes[6] == 1) {
        headerLength = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
        start = 10;
    } else {
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + 8, 4);
        headerLength = length;
        start = 12;
    }
    const std::string header = bytes.substr(start, headerLength);
    if (header.find(DESCR) == std::string::npos || header.find("'fortran_order': False") == std::string::npos) {
        throw std::runtime_error("unexpected truth layout in " + path.string() + ": " + header);
    }
    const size_t dataStart = start + headerLength;
    if ((bytes.size() - dataStart) % RECORD_SIZE != 0) {
        throw std::runtime_error("truncated truth file " + path.string());
    }
    std::vector<PolonyTruth> polonies((bytes.size() - dataStart) / RECORD_SIZE);
    const char* record = bytes.data() + dataStart;
    for (PolonyTruth& p : polonies) {
        std::memcpy(&p.px, record, 4);
        std::memcpy(&p.py, record + 4, 4);
        std::memcpy(&p.cell, record + 8, 4);
        std::memcpy(&p.trueTarget, record + 12, 2);
        std::memcpy(&p.expectedSample, record + 14, 2);
        p.kind = static_cast<uint8_t>(record[16]);
        p.passesFilter = record[17] != 0;
        p.inNucleus = record[18] != 0;
        record += RECORD_SIZE;
    }
    return polonies;
}

// A comma-separated truth table: the header row, then the rows, as text.
inline std::vector<std::vector<std::string>> readCsv(const std::filesystem::path& path) {
    std::istringstream in(readFile(path));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream fieldStream(line);
        std::string field;
        while (std::getline(fieldStream, field, ',')) {
            fields.push_back(field);
        }
        rows.push_back(fields);
    }
    return rows;
}

} // namespace quillon::test
