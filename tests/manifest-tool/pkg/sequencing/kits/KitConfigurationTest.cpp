#include <gtest/gtest.h>

#include <string>

#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/sequencing/kits/enums.h"
#include "manifest-tool/pkg/sequencing/kits/kit_configuration.h"
#include "manifest-tool/pkg/sequencing/panels/panels.h"

namespace {

using namespace kestrel::sequencing::kits;

class KitCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(LoadCatalogues().has_value()); }
};

std::string cycleKitOf(CycleCount count) {
    switch (count) {
    case CycleCount::OneHundredFiftyCycles:
        return "150cycles";
    case CycleCount::ThreeHundredCycles:
        return "300cycles";
    case CycleCount::SixHundredCycles:
        return "600cycles";
    default:
        return "?";
    }
}

TEST_F(KitCatalogueTest, EveryRecordIsFiledUnderTheKeyItsOwnFieldsMake) {
    const auto& kits = kitConfigurationLibrary().KitConfigurations;
    ASSERT_EQ(kits.size(), 35u);
    for (const auto& [key, kit] : kits) {
        std::string expected = cycleKitOf(kit.cycleCount) + "-" +
                               kestrel::util::toLower(String(kit.PreparationWorkflow)) + "-" +
                               kestrel::util::toLower(kit.ChemistryVersion);
        if (kit.ChemistryVersion != "Quorrel") {
            expected += "-" + kestrel::util::toLower(String(kit.targetedReads));
        }
        EXPECT_EQ(key, expected);
        EXPECT_EQ(kestrel::util::toLower(kit.Name), key);
        EXPECT_EQ(kit.ReadOrder, "I1,I2,R1,R2");
        EXPECT_DOUBLE_EQ(kit.DefaultR1AdapterMinimumStringency, 0.9);
        EXPECT_EQ(kit.SingleLane, kit.cycleCount == CycleCount::SixHundredCycles) << key;
    }
}

struct KitValues {
    const char* key;
    int64_t maxCycles;
    int64_t minimumI1;
    int64_t defaultI1;
    const char* i1Mask;
    const char* i1MaskRead;
    bool allowLowDiversity;
    const char* tiles;
};

TEST_F(KitCatalogueTest, RecordsCarryTheirGroupsValues) {
    const KitValues cases[] = {
        {"300cycles-brisken-vantorpx-high", 334, 4, 12, "I1:N3Y9N*", "I1", false, "High.txt"},
        {"300cycles-brisken-vantormk-high", 323, 4, 12, "I1:N3Y9N*", "I1", false, "High.txt"},
        {"150cycles-thirdparty-quorrel", 184, 4, -1, "I1:Y*", "I1", false, "High.txt"},
        {"300cycles-thirdparty-quorrel", 334, 0, -1, "I1:Y*", "I1:Y*", false, "High.txt"},
        {"600cycles-solvane-vantor-med", 634, 0, -1, "I1:Y*", "I1", true, "Med-L1.txt"},
        {"150cycles-brisken-vantorpx-low", 184, 4, 12, "I1:N3Y9N*", "I1", false, "UltraLow.txt"},
    };
    for (const KitValues& c : cases) {
        const auto [kit, found] = GetKitConfigurationFromKey(c.key);
        ASSERT_TRUE(found) << c.key;
        EXPECT_EQ(kit->MaxCycles, c.maxCycles) << c.key;
        EXPECT_EQ(kit->MinimumI1Cycles, c.minimumI1) << c.key;
        EXPECT_EQ(kit->DefaultI1Cycles, c.defaultI1) << c.key;
        EXPECT_EQ(kit->DefaultI1Mask, c.i1Mask) << c.key;
        EXPECT_EQ(kit->DefaultI1MaskRead, c.i1MaskRead) << c.key;
        EXPECT_EQ(kit->lowDiversityConfig.AllowLowDiversity, c.allowLowDiversity) << c.key;
        EXPECT_EQ(kit->TileSelection, c.tiles) << c.key;
    }
}

TEST(KitKeyTest, KeysAreBuiltFromTrimmedKitAndTargetedReadsButUntrimmedWorkflowAndChemistry) {
    struct Case {
        const char *workflow, *kit, *chemistry, *targeted, *key;
    } cases[] = {
        {"Brisken", " 300Cycles ", "VantorPX", " High", "300cycles-brisken-vantorpx-high"},
        {"ThirdParty", "150Cycles", "quorrel", "anything", "150cycles-thirdparty-quorrel"},
        {"Solvane", "600cycles", "2", "med", "600cycles-solvane-vantor-med"},
        {"Brisken ", "300Cycles", "Vantor", "High", "300cycles-brisken -vantor-high"},
        {"Brisken", "300Cycles", "2", "Low", "300cycles-brisken-vantor-low"},
        {"Brisken", "300Cycles", "Quorrel", "", "300cycles-brisken-quorrel"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetKitConfigurationKey(c.workflow, c.kit, c.chemistry, c.targeted), c.key);
    }
}

TEST(KitCatalogueLoadTest, DuplicateKeysAndUnknownEnumerationTextsFailTheCatalogue) {
    const std::string record = "- Key: a\n  CycleCount: ThreeHundredCycles\n";
    auto [duplicated, duplicateError] = loadKitConfigurationLibrary(record + record);
    ASSERT_TRUE(duplicateError.has_value());
    EXPECT_EQ(duplicateError->message, "Found duplicate kit key 'a'");

    auto [bad, enumError] = loadKitConfigurationLibrary("- Key: b\n  CycleCount: 2x75\n");
    ASSERT_TRUE(enumError.has_value());
    EXPECT_EQ(enumError->message, "Invalid CycleCount string value '2x75'");

    auto [fine, noError] = loadKitConfigurationLibrary("- Key: c\n  Unknown: 1\n  MaxCycles: 12\n");
    ASSERT_FALSE(noError.has_value());
    EXPECT_EQ(fine.KitConfigurations.at("c").MaxCycles, 12);
}

TEST_F(KitCatalogueTest, ACatalogueThatDoesNotDecodeKeepsTheInstalledOneAndNamesTheLibrary) {
    const auto failure = decodeCatalogues("- Key: a\n- Key: a\n", kestrel::sequencing::panels::panelData);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message, "Failed to load kit configuration library: Found duplicate kit key 'a'");
    const auto panelFailure = decodeCatalogues(kitConfigurationsData, "- ID: x\n- ID: x\n");
    ASSERT_TRUE(panelFailure.has_value());
    EXPECT_EQ(panelFailure->message, "Failed to load panel library: Found duplicate panel ID 'x'");
    EXPECT_EQ(kitConfigurationLibrary().KitConfigurations.size(), 35u);
}

TEST(SequencingEnumsTest, TextsReadAndPrintThroughTheirTables) {
    CycleCount count = CycleCount::TwoBy75;
    auto error = Parse("1x50", count);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "Invalid CycleCount string value '1x50'");
    EXPECT_EQ(count, CycleCount::NotSelected);
    EXPECT_EQ(String(CycleCount::OneBy50), "1x50");
    EXPECT_FALSE(Parse("OneBy50", count).has_value());
    EXPECT_EQ(count, CycleCount::OneBy50);

    TargetedReads reads = TargetedReads::High;
    error = Parse("high", reads);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(reads, TargetedReads::None);
    EXPECT_EQ(error->message, "Invalid TargetedReads string value 'high'");

    ChemistryType chemistry = ChemistryType::Vantor;
    error = Parse("Vantor", chemistry);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "Invalid ChemistryType string value : Vantor");
    EXPECT_EQ(chemistry, ChemistryType::Undefined);

    EXPECT_EQ(String(static_cast<PrepType>(7)), "");
    EXPECT_EQ(String(LibraryType::Circular), "Circular");
    EXPECT_EQ(String(TargetedReads::None), "None");
}

TEST(ChemistryTestsTest, CompareWithoutCaseAndWithoutTrimming) {
    EXPECT_TRUE(IsVantorChemistry("2"));
    EXPECT_TRUE(IsVantorChemistry("vantor"));
    EXPECT_FALSE(IsVantorChemistry(" Vantor"));
    EXPECT_TRUE(IsVantorPXChemistry("vantorv1.5"));
    EXPECT_FALSE(IsVantorPXChemistry(" VantorPX"));
    EXPECT_TRUE(IsVantorMKChemistry("VANTORMK"));
    EXPECT_TRUE(IsQuorrelChemistry("quorrel"));
}

} // namespace
