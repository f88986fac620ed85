#include "common/haldenfiles/run_parameters.h"

#include "tests/common/haldenfiles/run_record_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace lumora;
using quillon::test::expectFailure;
using quillon::test::Failure;
using quillon::test::TempDir;
using testing::ElementsAre;

namespace {

std::vector<int32_t> range(int32_t first, int32_t last) {
    std::vector<int32_t> cycles;
    for (int32_t c = first; c <= last; ++c) {
        cycles.push_back(c);
    }
    return cycles;
}

// Batches B1 (8 cycles), B2 (3), B5 (5), B12 (12), Z0 (0) and b3 (4),
// the last written in lower case.
class CycleMaskTest : public testing::Test {
protected:
    void SetUp() override {
        auto document = quillon::test::runParametersJson();
        document["Batches"] = nlohmann::json::array();
        for (const auto& [name, cycles] : std::vector<std::pair<std::string, int>>{
                 {"B1", 8}, {"B2", 3}, {"B5", 5}, {"B12", 12}, {"Z0", 0}, {"b3", 4}}) {
            document["Batches"].push_back({{"Type", "BarcodingBatch"}, {"Name", name}, {"Cycles", cycles}});
        }
        quillon::test::writeJson(dir / "RunParameters.json", document);
        params = std::make_shared<SpatialRunParameters>(dir.path());
    }

    TempDir dir;
    std::shared_ptr<SpatialRunParameters> params;
};

} // namespace

TEST_F(CycleMaskTest, CycleTexts) {
    struct Case {
        std::string text;
        int32_t numCycles;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"Y3N2Y*", 10, {1, 2, 3, 6, 7, 8, 9, 10}},
        {"N*Y2", 10, {9, 10}},
        {"y*n", 10, range(1, 9)},
        {"YNY", 3, {1, 3}},
        {"Y5N*", 5, range(1, 5)},
        {"Y0N*", 4, {}},
        {"N8Y", 9, {9}},
        {"Y10N0", 10, range(1, 10)},
        {"", 0, {}},
        {"Y*", 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunParametersBase::parseCyclesFromMask(c.text, c.numCycles), c.expected) << c.text;
    }
}

TEST_F(CycleMaskTest, BadCycleTexts) {
    const std::string mismatch = "Num cycles in cycle mask doesn't match num cycles on instrument.";
    const std::vector<std::tuple<std::string, int32_t, std::string>> cases = {
        {"Y*N*", 10, "Cannot have more than 1 '*' in cycle mask"},
        {"Y**", 10, "Cannot have more than 1 '*' in cycle mask"},
        {"*Y", 10, "Invalid cycle mask. '*' must be preceded by 'N' or 'Y'"},
        {"Y2*", 10, "Invalid cycle mask. '*' must be preceded by 'N' or 'Y'"},
        {"3Y", 10, "Invalid cycle mask. A number must be preceded by 'N' or 'Y'"},
        {"Y*3", 10, "Invalid cycle mask. A number must be preceded by 'N' or 'Y'"},
        {"Y3x", 10, "Invalid character in cycle mask: x"},
        {"Y 3", 10, "Invalid character in cycle mask:  "},
        {"Y5", 8, mismatch},
        {"Y9N*", 8, mismatch},
        {"YNY", 4, mismatch},
        {"", 1, mismatch},
        {"Y99999999999999999999", 8, mismatch},
        {"Y2147483647Y2147483647N*", 8, mismatch},
    };
    for (const auto& [text, numCycles, message] : cases) {
        SCOPED_TRACE(text);
        expectFailure([&] { RunParametersBase::parseCyclesFromMask(text, numCycles); }, Failure::Runtime, message);
    }
}

TEST_F(CycleMaskTest, FullForm) {
    struct Case {
        std::string mask;
        CycleMask expected;
    };
    const std::vector<Case> cases = {
        {"B1:Y*+B2:Y*", {{"B1", range(1, 8)}, {"B2", range(1, 3)}}},
        {"B1:Y4N*-B2:NY2", {{"B1", range(1, 4)}, {"B2", {2, 3}}}},
        {" b1 : Y 8 ", {{"B1", range(1, 8)}}}, // whitespace removed, read upper-cased
        {"B12:Y*N", {{"B12", range(1, 11)}}},
        {"B5:Y5N*", {{"B5", range(1, 5)}}},
        {"B1:N*+B2:Y*", {{"B2", range(1, 3)}}}, // an empty selection is left out
        {"B1:N*+B1:Y*", {{"B1", range(1, 8)}}}, // so it does not count as a repeat
    };
    for (const auto& c : cases) {
        EXPECT_EQ(*params->parseCycleMask(c.mask), c.expected) << c.mask;
        EXPECT_EQ(*params->parseCycleMask(c.mask, ""), c.expected) << c.mask;
    }
}

TEST_F(CycleMaskTest, BadFullForms) {
    const std::string bothParts = "Cycle mask must contain both read and cycle specification.";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"B1", bothParts},
        {"", bothParts},
        {"B1:Y*:", bothParts},
        {"B1:Y*+", bothParts},
        {"B1:Y*+B2", bothParts},
        {"B9:Y*", "Invalid read in cycle mask: B9"},
        // Batch names written in lower case in the run parameters cannot be addressed.
        {"b3:Y*", "Invalid read in cycle mask: B3"},
        {"B1:Y*+B1:Y*", "Cannot repeat reads in cycle mask"},
        {"B1:y*", "Invalid cycle mask"},
        {"B1:", "Invalid cycle mask"},
        {"B1:*Y", "Invalid cycle mask"},
        {"B1:Y5", "Num cycles in cycle mask doesn't match num cycles on instrument."},
        {"Z0:Y*N", "Num cycles in cycle mask doesn't match num cycles on instrument."},
    };
    for (const auto& [mask, message] : cases) {
        SCOPED_TRACE(mask);
        expectFailure([&] { params->parseCycleMask(mask); }, Failure::Runtime, message);
    }
}

TEST_F(CycleMaskTest, ShortForm) {
    EXPECT_EQ(*params->parseCycleMask("Y8N*", "B12"), (CycleMask{{"B12", range(1, 8)}}));
    // The read is looked up and kept as written, and stays even when nothing is selected.
    EXPECT_EQ(*params->parseCycleMask("Y*", "b3"), (CycleMask{{"b3", range(1, 4)}}));
    EXPECT_EQ(*params->parseCycleMask("N*", "B1"), (CycleMask{{"B1", {}}}));
    // A read without a cycle count counts 0 cycles, and the record is not changed.
    EXPECT_EQ(*params->parseCycleMask("Y0", "Q7"), (CycleMask{{"Q7", {}}}));
    EXPECT_EQ(params->read2NumCycles.count("Q7"), 0u);

    const std::vector<std::tuple<std::string, std::string, std::string>> failures = {
        {"y8n*", "B12", "Invalid cycle mask"},
        {" Y8N*", "B12", "Invalid cycle mask"},
        {"", "B12", "Invalid cycle mask"},
        {"Y8 N*", "B12", "Invalid character in cycle mask:  "},
        {"Y8", "B12", "Num cycles in cycle mask doesn't match num cycles on instrument."},
        {"Y1", "Q7", "Num cycles in cycle mask doesn't match num cycles on instrument."},
    };
    for (const auto& [mask, read, message] : failures) {
        SCOPED_TRACE(mask);
        expectFailure([&] { params->parseCycleMask(mask, read); }, Failure::Runtime, message);
    }
}

TEST_F(CycleMaskTest, MaskSize) {
    auto mask = std::make_shared<CycleMask>(CycleMask{{"B1", range(1, 8)}, {"B2", range(1, 3)}});
    EXPECT_EQ(RunParametersBase::getCycleMaskSize(mask), 11);
    EXPECT_EQ(RunParametersBase::getCycleMaskSize(std::make_shared<CycleMask>()), 0);
    EXPECT_EQ(RunParametersBase::getCycleMaskSize(nullptr), 0);
}
