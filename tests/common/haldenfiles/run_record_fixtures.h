#pragma once

// Small JSON run records for the reader tests, and helpers to vary them.

#include "common/utils/errors.h"
#include "tests/support/line_log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quillon::test {

// Three run tiles in two wells; one top-level tile no well lists and one well
// tile the top level lacks. Batches B1 (12 cycles), D1 (DISS, 20) and B2 (9),
// and an imaging batch without name or cycles.
inline nlohmann::json runParametersJson() {
    return nlohmann::json::parse(R"({
        "InstrumentName": "Inst 01",
        "RunID": "R 1",
        "RunName": "My Run",
        "Tiles": ["L1R02C03S1", "L1R01C01S1", "L1R01C02S1", "L1R09C09S1"],
        "Consumables": {"Flowcell": {"SerialNumber": "FC123"}},
        "WellLayout": "TwelveWellStandard",
        "Zs": ["0", "1", "2"],
        "ZPositions": [5.0, 5.5, 4.0],
        "Batches": [
            {"Type": "BarcodingBatch", "Name": "B1", "Cycles": 12},
            {"Type": "ImagingBatch"},
            {"Type": "DirectInSampleSequencingBatch", "Name": "D1", "Cycles": 20},
            {"Type": "barcodingbatch", "Name": "B2", "Cycles": 9}
        ],
        "Wells": [
            {"WellLocation": "A2", "Tiles": [{"Name": "L1R02C03S1"}]},
            {"WellLocation": "A1", "Tiles": [{"Name": "L1R01C02S1"}, {"Name": "L1R01C01S1"}, {"Name": "L9R99C99S9"}]}
        ],
        "ImageInfo": {"ImageHeight": 3648, "ImageWidth": 5472, "PixelSizeUm": 0.5}
    })");
}

inline void writeJson(const std::filesystem::path& path, const nlohmann::json& document) {
    writeFile(path, document.dump(2));
}

// One change to a fixture: the value at a JSON pointer is replaced (or
// added), or removed when no value is given.
struct JsonEdit {
    JsonEdit(std::string pointer) : pointer(std::move(pointer)) {} // removes the value
    JsonEdit(std::string pointer, nlohmann::json value) : pointer(std::move(pointer)), value(std::move(value)) {}

    std::string pointer;
    std::optional<nlohmann::json> value;
};

inline nlohmann::json edited(nlohmann::json document, const std::vector<JsonEdit>& edits) {
    for (const auto& edit : edits) {
        const nlohmann::json::json_pointer pointer(edit.pointer);
        if (edit.value) {
            document[pointer] = *edit.value;
        } else {
            document.at(pointer.parent_pointer()).erase(pointer.back());
        }
    }
    return document;
}

enum class Failure { Runtime, Missing, Invalid, JsonType };

inline std::ostream& operator<<(std::ostream& out, Failure kind) {
    static const char* names[] = {"Runtime", "Missing", "Invalid", "JsonType"};
    return out << names[static_cast<int>(kind)];
}

// Expects `action` to fail with the kind given and, unless `message` is empty,
// exactly that message.
inline void expectFailure(const std::function<void()>& action, Failure kind, const std::string& message) {
    try {
        action();
    } catch (const std::exception& error) {
        switch (kind) {
        case Failure::Runtime:
            EXPECT_NE(dynamic_cast<const std::runtime_error*>(&error), nullptr);
            EXPECT_EQ(dynamic_cast<const lumora::InvalidFileError*>(&error), nullptr);
            EXPECT_EQ(dynamic_cast<const lumora::MissingFileError*>(&error), nullptr);
            break;
        case Failure::Missing:
            EXPECT_NE(dynamic_cast<const lumora::MissingFileError*>(&error), nullptr);
            break;
        case Failure::Invalid:
            EXPECT_NE(dynamic_cast<const lumora::InvalidFileError*>(&error), nullptr);
            break;
        case Failure::JsonType:
            EXPECT_NE(dynamic_cast<const nlohmann::json::type_error*>(&error), nullptr) << error.what();
            break;
        }
        if (!message.empty()) {
            EXPECT_EQ(error.what(), message);
        }
        return;
    }
    ADD_FAILURE() << "no failure, expected " << kind << ": " << message;
}

} // namespace quillon::test

namespace quillon::test {

// Against runParametersJson: barcoding batches B1 and B2 with targets (two of
// them custom protein slots), tubes and targets of a batch B7 the run lacks,
// DISS batch D1 with two of three target sites under cell assignment, and
// intensity targets in I1 and I2 beside a morphology-only one.
inline nlohmann::json panelJson() {
    return nlohmann::json::parse(R"({
        "KitType": "KitTypeCytoprofiling",
        "BarcodingPrimerTubes": [
            {"BatchName": "B1", "BarcodeMask": "Y8N*", "DefaultMismatch": 1},
            {"BatchName": "B7", "BarcodeMask": "not read"},
            {"BatchName": "B2", "BarcodeMask": "N2Y*", "DefaultMismatch": 0}
        ],
        "DISSPrimerTubes": [
            {"BatchName": "D1", "AssayType": "SpecializedTargeted", "FastqMask": "Y10N*",
             "DISSTargets": [
                {"TargetSiteName": "Site1", "TargetMask": "Y20", "CellAssignment": true},
                {"TargetSiteName": "Site2", "TargetMask": "Y20", "CellAssignment": false},
                {"TargetSiteName": "Site3", "TargetMask": "N*", "CellAssignment": true}
             ]}
        ],
        "BarcodingTargets": [
            {"BatchName": "B1", "Target": "CD4", "TargetType": "Protein", "Barcode": "ACGTACGT", "ControlType": "NA"},
            {"BatchName": "B2", "Target": "Custom_Protein_1", "TargetType": "Protein", "Barcode": "ACGTACG", "ControlType": "NA"},
            {"BatchName": "B7", "Target": "../not read"},
            {"BatchName": "B1", "Target": "Custom_Protein_2", "TargetType": "Protein", "Barcode": "TTTTAAAA", "ControlType": "Negative"}
        ],
        "ImagingTargets": [
            {"BatchName": "I1", "Target": "DAPI", "TargetType": "Stain", "ControlType": "NA", "Analyses": ["IntensityQuant", "Morphology"]},
            {"Analyses": ["Morphology"]},
            {"BatchName": "I2", "Target": "Actin", "TargetType": "Stain", "ControlType": "NA", "Analyses": ["intensityquant"]},
            {"BatchName": "I1", "Target": "Tubulin", "TargetType": "Stain", "ControlType": "NA", "Analyses": ["INTENSITYQUANT"]},
            {"BatchName": "I3", "Target": "Skipped"}
        ]
    })");
}

} // namespace quillon::test
