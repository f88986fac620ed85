#include "common/haldenfiles/run_parameters.h"

#include "tests/common/haldenfiles/run_record_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

using namespace lumora;
using quillon::test::edited;
using quillon::test::expectFailure;
using quillon::test::Failure;
using quillon::test::JsonEdit;
using quillon::test::LineLogCapture;
using quillon::test::runParametersJson;
using quillon::test::TempDir;
using quillon::test::writeJson;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

namespace {

std::shared_ptr<SpatialRunParameters> readRunParameters(const TempDir& dir, const nlohmann::json& document,
                                                        const std::string& batchID = "ALL") {
    writeJson(dir / "RunParameters.json", document);
    return std::make_shared<SpatialRunParameters>(dir.path(), batchID);
}

// Every field that the file fills, in one comparable value.
std::string describe(const SpatialRunParameters& p) {
    nlohmann::json d;
    d["ids"] = {p.runID, p.runName, p.flowCellID, p.instrumentName};
    d["tiles"] = p.tiles;
    d["batches"] = {p.batches, p.barcodingBatches, p.dissBatches};
    d["wells"] = p.wells;
    d["tile2WellIdx"] = p.tile2WellIdx;
    d["tile2Well"] = p.tile2Well;
    d["read2NumCycles"] = p.read2NumCycles;
    d["z"] = {p.zNames(), p.zPositions()};
    d["image"] = {p.imageHeight, p.imageWidth, p.umPerPixel, p.pixelPerMM2, static_cast<int>(p.wellLayout)};
    return d.dump();
}

} // namespace

TEST(RunParametersTest, ReadsTheRunRecord) {
    TempDir dir;
    const auto params = readRunParameters(dir, runParametersJson());

    EXPECT_EQ(params->runID, "R1");
    EXPECT_EQ(params->runName, "MyRun");
    EXPECT_EQ(params->instrumentName, "Inst01");
    EXPECT_EQ(params->flowCellID, "FC123");
    // Run tiles in well order; a top-level tile without a well is dropped and a
    // well tile missing from the top level is not a run tile but has a well.
    EXPECT_THAT(params->tiles, ElementsAre("L1R02C03S1", "L1R01C02S1", "L1R01C01S1"));
    EXPECT_THAT(params->wells, ElementsAre("A2", "A1"));
    EXPECT_THAT(params->tile2WellIdx, ElementsAre(Pair("L1R01C01S1", 1), Pair("L1R01C02S1", 1), Pair("L1R02C03S1", 0),
                                                  Pair("L9R99C99S9", 1)));
    EXPECT_EQ(params->getWell("L9R99C99S9"), "A1");
    EXPECT_EQ(params->getWell("L1R02C03S1"), "A2");
    EXPECT_THAT(params->batches, ElementsAre("B1", "D1", "B2"));
    EXPECT_THAT(params->barcodingBatches, ElementsAre("B1", "B2"));
    EXPECT_THAT(params->dissBatches, ElementsAre("D1"));
    EXPECT_THAT(params->read2NumCycles, ElementsAre(Pair("B1", 12), Pair("B2", 9), Pair("D1", 20)));
    EXPECT_THAT(params->channel2Nucleotide, ElementsAre('C', 'A', 'G', 'T'));
    EXPECT_THAT(params->zNames(), ElementsAre("0", "1", "2"));
    EXPECT_THAT(params->zPositions(), ElementsAre(0.0, -0.5, 1.0));
    EXPECT_TRUE(std::signbit(params->zPositions()[0])); // -(z0 - z0)
    EXPECT_EQ(params->imageHeight, 3648u);
    EXPECT_EQ(params->imageWidth, 5472u);
    EXPECT_DOUBLE_EQ(params->umPerPixel, 0.5);
    EXPECT_DOUBLE_EQ(params->pixelPerMM2, 4000000.0);
    EXPECT_EQ(params->wellLayout, SpatialRunParameters::TWELVE_WELL_STANDARD);
    EXPECT_EQ(params->customFilterMask, nullptr);

    const RunParametersBase& base = *params;
    EXPECT_EQ(base.getWell("L1R01C01S1"), "A1"); // virtual dispatch
}

TEST(RunParametersTest, BaseRecordHasNoSpatialLookups) {
    TempDir dir;
    quillon::test::writeJson(dir / "RunParameters.json", runParametersJson());
    const RunParametersBase base(dir.path());
    EXPECT_THAT(base.tiles, ElementsAre("L1R01C01S1", "L1R01C02S1", "L1R02C03S1", "L1R09C09S1"));
    EXPECT_THAT(base.zNames(), IsEmpty());
    EXPECT_EQ(base.getWell("L1R01C01S1"), "");
    EXPECT_EQ(base.flowCellID, "");
}

TEST(RunParametersTest, NamesDefaultsAndTrims) {
    struct Case {
        std::vector<JsonEdit> edits;
        std::string runID, runName, flowCellID, instrumentName;
    };
    const std::string longName(200, 'x');
    const std::vector<Case> cases = {
        {{{"/RunName", ""}}, "R1", "R1", "FC123", "Inst01"},
        {{{"/RunName", ""}, {"/RunID", " \t"}, {"/Consumables"}}, "", "UNKNOWN_RUN_NAME", "UNKNOWN_FLOWCELL", "Inst01"},
        {{{"/Consumables"}}, "R1", "MyRun", "FC-R1", "Inst01"},
        {{{"/Consumables", "FC"}}, "R1", "MyRun", "FC-R1", "Inst01"},
        {{{"/Consumables/Flowcell/SerialNumber", 42}}, "R1", "MyRun", "FC-R1", "Inst01"},
        {{{"/Consumables/Flowcell/SerialNumber", ""}}, "R1", "MyRun", "FC-R1", "Inst01"},
        // The serial number keeps its blanks; the other names lose theirs.
        {{{"/Consumables/Flowcell/SerialNumber", " F C "}}, "R1", "MyRun", " F C ", "Inst01"},
        {{{"/InstrumentName", longName},
          {"/RunName", longName + "y"},
          {"/Consumables/Flowcell/SerialNumber", longName}},
         "R1",
         std::string(128, 'x'),
         std::string(128, 'x'),
         std::string(128, 'x')},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto params = readRunParameters(dir, edited(runParametersJson(), c.edits));
        EXPECT_EQ(params->runID, c.runID);
        EXPECT_EQ(params->runName, c.runName);
        EXPECT_EQ(params->flowCellID, c.flowCellID);
        EXPECT_EQ(params->instrumentName, c.instrumentName);
    }
}

TEST(RunParametersTest, LogsFlowcellFallbacks) {
    struct Case {
        std::vector<JsonEdit> edits;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{{"/Consumables", "FC"}},
         {"[warning] Unable to parse flowcell serial number from RunParameters.json",
          "[warning] Empty flowcell ID in RunParameters.json. Setting flowcell ID to \"FC-<RunID>\""}},
        {{{"/RunID", ""}, {"/Consumables/Flowcell"}},
         {"[debug] Empty RunID in RunParameters.json",
          "[warning] Unable to parse flowcell serial number from RunParameters.json",
          "[warning] Empty flowcell ID and RunID in RunParameters.json. Setting flowcell ID to \"UNKNOWN_FLOWCELL\""}},
        {{{"/RunName", ""}}, {"[debug] Empty RunName in RunParameters.json, using RunID instead."}},
        {{{"/InstrumentName", std::string(129, 'i')}}, {"[debug] Trimming InstrumentName to max length 128."}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeJson(dir / "RunParameters.json", edited(runParametersJson(), c.edits));
        LineLogCapture capture;
        SpatialRunParameters params(dir.path());
        EXPECT_EQ(capture.lines(), c.expected);
    }
}

TEST(RunParametersTest, WellLayouts) {
    const std::vector<std::pair<std::string, SpatialRunParameters::WellLayout>> cases = {
        {"TwelveWellStandard", SpatialRunParameters::TWELVE_WELL_STANDARD},
        {"OneWell", SpatialRunParameters::MEGAWELL},
        {"ONEWELL", SpatialRunParameters::MEGAWELL},
        {"twelve", SpatialRunParameters::UNKNOWN},
        {"", SpatialRunParameters::UNKNOWN},
    };
    for (const auto& [text, layout] : cases) {
        TempDir dir;
        EXPECT_EQ(readRunParameters(dir, edited(runParametersJson(), {{"/WellLayout", text}}))->wellLayout, layout)
            << text;
    }
}

TEST(RunParametersTest, BatchFilterAndRepeatedBatches) {
    TempDir dir;
    auto document = runParametersJson();
    document["Batches"].push_back({{"Type", "BarcodingBatch"}, {"Name", "B1"}, {"Cycles", 7}});
    writeJson(dir / "RunParameters.json", document);

    const SpatialRunParameters d1(dir.path(), "d1");
    EXPECT_THAT(d1.batches, ElementsAre("D1"));
    // A repeated batch keeps its first place and takes the last count.
    EXPECT_THAT(d1.barcodingBatches, ElementsAre("B1", "B2"));
    EXPECT_EQ(d1.read2NumCycles.at("B1"), 7);

    const SpatialRunParameters all(dir.path(), "All");
    EXPECT_THAT(all.batches, ElementsAre("B1", "D1", "B2"));

    expectFailure([&] { SpatialRunParameters(dir.path(), "B9"); }, Failure::Runtime,
                  "Batch ID does not match any in run parameters with type BarcodingBatch: B9");
}

TEST(RunParametersTest, TileListedTwiceIsOneRunTileInItsLastWell) {
    auto document = runParametersJson();
    document["Wells"][1]["Tiles"].push_back({{"Name", "L1R02C03S1"}});
    document["Wells"][0]["Tiles"].push_back({{"Name", "L1R02C03S1"}});
    TempDir dir;
    const auto params = readRunParameters(dir, document);
    EXPECT_THAT(params->tiles, ElementsAre("L1R02C03S1", "L1R01C02S1", "L1R01C01S1"));
    EXPECT_EQ(params->getWell("L1R02C03S1"), "A1");
    EXPECT_EQ(params->tile2WellIdx.at("L1R02C03S1"), 1);
}

TEST(RunParametersTest, OptionalListsMayBeAbsent) {
    TempDir dir;
    const auto params = readRunParameters(dir, edited(runParametersJson(), {{"/Batches"}, {"/Wells"}}));
    EXPECT_THAT(params->batches, IsEmpty());
    EXPECT_THAT(params->tiles, IsEmpty());
    EXPECT_THAT(params->wells, IsEmpty());

    TempDir noTiles;
    const auto wellsOnly = readRunParameters(noTiles, edited(runParametersJson(), {{"/Wells/0/Tiles"}}));
    EXPECT_THAT(wellsOnly->wells, ElementsAre("A2", "A1"));
    EXPECT_THAT(wellsOnly->tiles, ElementsAre("L1R01C02S1", "L1R01C01S1"));
}

TEST(RunParametersTest, RejectsBadFiles) {
    struct Case {
        std::vector<JsonEdit> edits;
        Failure kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"/InstrumentName"}}, Failure::Runtime, "Run parameters missing key: InstrumentName"},
        {{{"/RunID"}}, Failure::Runtime, "Run parameters missing key: RunID"},
        {{{"/RunName"}}, Failure::Runtime, "Run parameters missing key: RunName"},
        {{{"/Tiles"}}, Failure::Runtime, "Run parameters missing key: Tiles"},
        {{{"/WellLayout"}}, Failure::Runtime, "Run parameters missing key: WellLayout"},
        {{{"/Zs"}}, Failure::Runtime, "Run parameters missing key: Zs"},
        {{{"/ZPositions"}}, Failure::Runtime, "Run parameters missing key: ZPositions"},
        {{{"/Batches/0/Type"}}, Failure::Runtime, "Run parameters missing key: Type"},
        {{{"/Batches/0/Name"}}, Failure::Runtime, "Run parameters missing key: Name"},
        {{{"/Batches/2/Cycles"}}, Failure::Runtime, "Run parameters missing key: Cycles"},
        {{{"/Wells/1/WellLocation"}}, Failure::Runtime, "Run parameters missing key: WellLocation"},
        {{{"/Wells/1/Tiles/1/Name"}}, Failure::Runtime, "Run parameters missing key: Name"},
        {{{"/ImageInfo"}}, Failure::Runtime, "Run parameters missing key: ImageInfo"},
        {{{"/ImageInfo", "big"}}, Failure::Runtime, "Run parameters missing key: ImageHeight"},
        {{{"/ImageInfo/ImageWidth"}}, Failure::Runtime, "Run parameters missing key: ImageWidth"},
        {{{"/ImageInfo/PixelSizeUm"}}, Failure::Runtime, "Run parameters missing key: PixelSizeUm"},
        {{{"/RunID", 7}}, Failure::JsonType, ""},
        {{{"/Tiles", "L1"}}, Failure::JsonType, ""},
        {{{"/Batches", nlohmann::json::object({{"Type", "BarcodingBatch"}})}}, Failure::JsonType, ""},
        {{{"/Batches/0/Cycles", "12"}}, Failure::JsonType, ""},
        {{{"/ImageInfo/ImageHeight", "3648"}}, Failure::JsonType, ""},
        {{{"/ZPositions", nlohmann::json::array()}},
         Failure::Invalid,
         "Invalid ZPositions in RunParameters.json: at least one Z position is required"},
        {{{"/ZPositions", nlohmann::json::array({1.0, 2.0})}},
         Failure::Invalid,
         "Invalid ZPositions in RunParameters.json: 2 positions for 3 Z planes"},
        {{{"/ImageInfo/PixelSizeUm", 0}},
         Failure::Invalid,
         "Invalid PixelSizeUm 0 in RunParameters.json: it must be greater than 0"},
        {{{"/ImageInfo/PixelSizeUm", -0.5}},
         Failure::Invalid,
         "Invalid PixelSizeUm -0.5 in RunParameters.json: it must be greater than 0"},
        {{{"/ImageInfo/ImageHeight", 0}},
         Failure::Invalid,
         "Invalid ImageHeight 0 in RunParameters.json: the image must be at least one pixel"},
        {{{"/ImageInfo/ImageWidth", -5}},
         Failure::Invalid,
         "Invalid ImageWidth -5 in RunParameters.json: the image must be at least one pixel"},
        {{{"/Batches/0/Cycles", -1}}, Failure::Invalid, "Invalid Cycles -1 for batch B1 in RunParameters.json"},
        {{{"/Batches/0/Cycles", 4294967296LL}},
         Failure::Invalid,
         "Invalid Cycles 4294967296 for batch B1 in RunParameters.json"},
        // Names that would escape a directory or read as an option.
        {{{"/Tiles/3", "../L1"}}, Failure::Invalid, "Invalid name '../L1' for key Tiles in RunParameters.json"},
        {{{"/Wells/0/Tiles/0/Name", "-rf"}}, Failure::Invalid, "Invalid name '-rf' for key Name in RunParameters.json"},
        {{{"/Wells/0/WellLocation", ".."}},
         Failure::Invalid,
         "Invalid name '..' for key WellLocation in RunParameters.json"},
        {{{"/Batches/2/Name", "/tmp"}}, Failure::Invalid, "Invalid name '/tmp' for key Name in RunParameters.json"},
        {{{"/Zs/1", "a\\b"}}, Failure::Invalid, "Invalid name 'a\\b' for key Zs in RunParameters.json"},
        {{{"/Zs/1", ""}}, Failure::Invalid, "Invalid name '' for key Zs in RunParameters.json"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SCOPED_TRACE(c.edits.front().pointer);
        writeJson(dir / "RunParameters.json", edited(runParametersJson(), c.edits));
        expectFailure([&] { SpatialRunParameters params(dir.path()); }, c.kind, c.message);
    }
}

TEST(RunParametersTest, MissingAndMalformedFiles) {
    TempDir dir;
    const auto path = (dir / "RunParameters.json").string();
    expectFailure([&] { SpatialRunParameters params(dir.path()); }, Failure::Missing,
                  "RunParameters file doesn't exist: " + path);
    quillon::test::writeFile(path, "{\"RunID\": ");
    expectFailure([&] { SpatialRunParameters params(dir.path()); }, Failure::Invalid,
                  "Failed to parse " + path +
                      ": [json.exception.parse_error.101] parse error at line 1, column 11: syntax error while parsing "
                      "value - unexpected end of input; expected '[', '{', or a literal");
    EXPECT_EQ(RunParametersBase::defaultJSON("/run/out"), std::filesystem::path("/run/out/RunParameters.json"));
}

TEST(RunParametersTest, GetWellAndFindLane) {
    TempDir dir;
    const auto params = readRunParameters(dir, runParametersJson());
    expectFailure([&] { params->getWell("L1R09C09S1"); }, Failure::Runtime,
                  "Run parameters missing well lookup for tile L1R09C09S1");

    const std::vector<std::pair<std::string, int>> lanes = {{"L2R01C01S1", 2}, {"LxR01C01S1", 0}, {"A1", 1}};
    for (const auto& [tile, lane] : lanes) {
        EXPECT_EQ(params->findLane(tile), lane) << tile;
    }
    for (const std::string tile : {"L1R01C01S", "B1", "A12", ""}) {
        expectFailure([&] { params->findLane(tile); }, Failure::Runtime, "Cannot get lane from tile name " + tile);
    }
}

TEST(RunParametersTest, RereadAndConcurrentReadsAgree) {
    TempDir dir;
    const auto first = readRunParameters(dir, runParametersJson());
    const auto second = std::make_shared<SpatialRunParameters>(dir.path());
    const std::string expected = describe(*first);
    EXPECT_EQ(describe(*second), expected);

    std::vector<std::future<std::string>> readers;
    for (int i = 0; i < 8; ++i) {
        readers.push_back(std::async(std::launch::async, [first] {
            std::string seen;
            for (int round = 0; round < 50; ++round) {
                seen = describe(*first);
                for (const auto& tile : first->tiles) {
                    seen += first->getWell(tile);
                }
                seen += std::to_string(RunParametersBase::getCycleMaskSize(first->parseCycleMask("B1:Y8N*")));
            }
            return seen;
        }));
    }
    for (auto& reader : readers) {
        EXPECT_EQ(reader.get(), expected + "A2A1A18");
    }
}
