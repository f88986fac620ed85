/*
 * Checks panel validation at two levels: Validate over a whole panel, and the validators for
 * single records and masks. Most cases take the valid fixture, apply a small change and compare
 * the resulting messages in full, so both wording and order are part of the contract. Validate
 * gathers errors and warnings and also prints to standard output, which is why its calls run under
 * a stdout capture. The single-record validators instead stop at their first failure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/spatial/panel_validation.h"
#include "tests/manifest-tool/pkg/spatial/panel_fixtures.h"

namespace {

using namespace kestrel::spatial;
using quillon::test::makeValidPanel;
using Strings = std::vector<std::string>;

// With KitTypeUnknown as the expected kit there is no kit comparison: the valid panel passes
// without a warning, while naming a different kit produces one.
const PanelValidationOptions CLOUD{true, kestrel::models::KitTypeUnknown};

// Builds a target with only the fields that the uniqueness, collision and length checks read. The
// concentration of -999 lies outside the 0 to 2000 range, yet Validate adds no message about it
// when such a target is pushed into a panel.
std::shared_ptr<BarcodingTarget> barcodingTarget(const std::string& name, const std::string& barcode,
                                                 const std::string& batch = "BC1") {
    auto target = std::make_shared<BarcodingTarget>();
    target->BatchName = batch;
    target->Target = name;
    target->Barcode = barcode;
    target->ProbeConcentration = -999;
    return target;
}

// Swallows what Validate prints and hands back only its result. GoogleTest allows one stdout
// capture at a time, so this must not be called while another capture is open.
PanelValidation validateQuietly(const Panel* panel, const PanelValidationOptions& options = CLOUD) {
    testing::internal::CaptureStdout();
    PanelValidation result = Validate(panel, options);
    testing::internal::GetCapturedStdout();
    return result;
}

TEST(PanelValidationTest, ValidPanelPasses) {
    const auto panel = makeValidPanel();
    const PanelValidation result = validateQuietly(panel.get());
    EXPECT_EQ(result.errors, Strings{});
    EXPECT_EQ(result.warnings, Strings{});
    // The fixture's DISS site has cell assignment switched on, which also has to agree with the
    // panel's IncludesCellAssignment flag.
    EXPECT_TRUE(IsTargetCellAssignmentManifestRequired(panel.get()));
    EXPECT_EQ(validateQuietly(nullptr).errors, Strings{"Panel is nil"});

    // A kit other than the expected one is a warning only, so the panel still counts as free of
    // errors.
    const PanelValidation expectingAnotherKit =
        validateQuietly(panel.get(), {true, kestrel::models::KitTypeCytoprofiling});
    EXPECT_EQ(expectingAnotherKit.errors, Strings{});
    EXPECT_EQ(expectingAnotherKit.warnings, Strings{"KitType 'KitTypeDirectInSampleSequencing' does not match the "
                                                    "expected kit type 'KitTypeCytoprofiling'"});
}

// Calls Validate directly, because validateQuietly would discard the very output being checked.
TEST(PanelValidationTest, WarningsOfEmptyBatchesArePrintedAsFound) {
    auto panel = makeValidPanel();
    panel->BarcodingTargets->clear();
    const int level = kestrel::runcommon::GLevel;
    // Even at the error-only level the warning must reach the console, so its printing does not
    // depend on GLevel.
    kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_ERROR;
    testing::internal::CaptureStdout();
    Validate(panel.get(), CLOUD);
    // The level is a global shared by the whole test process, so it is put back before the
    // comparison, whatever that comparison's outcome.
    kestrel::runcommon::GLevel = level;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARN: BarcodingPrimerTube with BatchName 'BC1' does not have any targets defined\n");
}

// One row of the table below. The change is applied to a fresh valid panel, and both lists must
// then match completely, so an unexpected extra message fails the case just as a missing one does.
struct InvalidPanelCase {
    const char* name;
    std::function<void(Panel&)> change;
    Strings errors;
    Strings warnings;
};

// Validate does not stop at the first problem, so several faults in one panel show the order of
// its checks. The collision rows rest on the 2m rule: with mismatch 1, AAAAAA and CCAAAA differ in
// two positions and still collide.
TEST(PanelValidationTest, InvalidPanelsGiveTheirMessagesInOrder) {
    const std::vector<InvalidPanelCase> cases = {
        {"identity",
         [](Panel& p) {
             p.Name = "Bad Name";
             // An empty ID is merely a warning, whereas the next case shows that an ID that is too
             // long is an error.
             p.ID = "";
             // This text does name an enumerator, but the unknown kit is not accepted as a
             // supported one.
             p.KitType = "KitTypeUnknown";
             // Two numeric parts are too few; the version needs three, as in 3.3.0.
             p.MinSupportedPlatformVersion = "3.3";
         },
         {"KitType must be a supported kit type. 'KitTypeUnknown' is not recognized",
          "Panel name must consist of alphanumeric, dash and underscore characters",
          "MinSupportedPlatformVersion value '3.3' is not valid. Valid values are in the format of \"3.3.0\"."},
         {"WARN: Panel ID is not defined"}},
        {"long name and id",
         [](Panel& p) {
             // One character over the limit of 64. The characters themselves are allowed, so only
             // the length is reported.
             p.Name = std::string(65, 'a');
             // The 14 characters plus 60 make 74, and the text contains blanks, so the length
             // check and the character check both report the same ID.
             p.ID = "id with blanks" + std::string(60, 'x');
         },
         {"Panel name is required and must be between 1 and 64 characters",
          "Panel ID must be between 1 and 64 characters",
          "Panel ID must consist of alphanumeric, dash and underscore characters"},
         {}},
        {"collision at exactly 2m differing positions",
         [](Panel& p) { (*p.BarcodingTargets)[1]->Barcode = "CCAAAA"; },
         {"Barcoding target 'T1' for BatchName 'BC1' has a barcode collision with barcoding target 'T2' and "
          "mismatch=1. Barcode1=AAAAAA, Barcode2=CCAAAA"},
         {}},
        {"duplicates, control type, length and a shorter barcode",
         [](Panel& p) {
             // Five bases where the mask N4Y6 reads six. The shorter barcode is compared over the
             // positions it has, where it equals the start of AAAAAA, so it collides as well as
             // failing the length check.
             p.BarcodingTargets->push_back(barcodingTarget("T1", "AAAAA"));
             (*p.BarcodingTargets)[2]->ControlType = "Negative control";
         },
         {"Barcoding target name 'T1' has already been used in BatchName 'BC1' and cannot be used again",
          "Control 'Negative control' has already been used in BatchName 'BC1' and cannot be used again",
          "Barcoding target 'T1' for BatchName 'BC1' has a barcode collision with barcoding target 'T1' and "
          "mismatch=1. Barcode1=AAAAAA, Barcode2=AAAAA",
          "Barcoding target 'T1' for BatchName 'BC1' barcode is not consistent with BarcodeMask (N4Y6). Expected "
          "length 6 but was 5"},
         {}},
        {"mask longer than the cycles",
         [](Panel& p) {
             (*p.BarcodingPrimerTubes)[0]->MinCycles = 5;
             (*p.BarcodingPrimerTubes)[0]->DefaultMismatch = 0;
         },
         {"BarcodingPrimerTube with BatchName 'BC1' MinCycles (5) is smaller than expected barcode length (6)"},
         {}},
        {"run-order gap and maximum",
         [](Panel& p) { (*p.DISSPrimerTubes)[0]->RunOrder = 4; },
         {"Maximum RunOrder value 4 is greater than the total number of batches",
          "A gap in RunOrder values was found (3 is missing)"},
         {}},
        {"repeated run order and batch name",
         [](Panel& p) {
             (*p.DISSPrimerTubes)[0]->RunOrder = 2;
             (*p.DISSPrimerTubes)[0]->BatchName = "BC1";
         },
         {"RunOrder value 2 is used multiple times",
          "The name 'BC1' has already been used in another batch. All the batch names must be unique in the panel.",
          "A gap in RunOrder values was found (3 is missing)"},
         {}},
        {"pre-amplification after a barcoding batch",
         [](Panel& p) {
             (*p.ImagingPrimerTubes)[0]->RunOrder = 2;
             (*p.BarcodingPrimerTubes)[0]->RunOrder = 1;
         },
         {"Imaging batch 'IMG1' with type PreAmp has a RunOrder (2) that is greater than a PostAmp batch. All PreAmp "
          "batches must have run order values smaller than all PostAmp and barcode batches"},
         {}},
        {"imaging targets",
         [](Panel& p) {
             // Copying the record keeps the name CD3 and the batch, which is what triggers the
             // repeated-name error.
             auto second = std::make_shared<ImagingTarget>(*(*p.ImagingTargets)[0]);
             // A record copy shares its CycleBase objects with the original. Assigning a new list
             // leaves the original's entries untouched. Cycle 9 is chosen to lie beyond the
             // batch's MinCycles.
             second->CycleBases = RecordList<CycleBase>{
                 {std::make_shared<CycleBase>(CycleBase{1, "A"}), std::make_shared<CycleBase>(CycleBase{9, "C"})}};
             p.ImagingTargets->push_back(second);
             // With a second copy, 1/A and 9/C each occur more than once, yet each combination is
             // warned about once. The name and cycle errors, in contrast, repeat for both copies.
             p.ImagingTargets->push_back(std::make_shared<ImagingTarget>(*second));
             // Run order 4 extends the fixture's sequence without a gap, and PostAmp keeps the
             // amplification order valid, so the missing targets are the only thing reported about
             // this batch.
             p.ImagingPrimerTubes->push_back(
                 std::make_shared<ImagingPrimerTube>(ImagingPrimerTube{"IMG2", 4, 4, "PostAmp"}));
         },
         {"Imaging target name 'CD3' has already been used in batch 'IMG1' and cannot be used again",
          "Imaging target 'CD3' has a Cycle/Channel entry with cycles set to 9, which is > MinCycles value for batch "
          "name 'IMG1'",
          "Imaging target name 'CD3' has already been used in batch 'IMG1' and cannot be used again",
          "Imaging target 'CD3' has a Cycle/Channel entry with cycles set to 9, which is > MinCycles value for batch "
          "name 'IMG1'"},
         {"WARN: The Cycle/Base combination 1/A is used multiple times in batch 'IMG1'",
          "WARN: The Cycle/Base combination 9/C is used multiple times in batch 'IMG1'",
          "WARN: ImagingPrimerTube with batch name 'IMG2' does not have any targets defined"}},
        {"DISS batch",
         [](Panel& p) {
             // The reference reaches into the record that the panel owns, so the edits below
             // change the panel itself.
             DISSPrimerTube& tube = *(*p.DISSPrimerTubes)[0];
             tube.AssayType = "Other";
             // An empty mask fails twice: once for its length and once because it cannot be
             // parsed.
             tube.PMGMask = "";
             tube.FastqMask = "Q5";
             // U is outside the permitted letters, so an oligo written as RNA is refused.
             tube.RTOligos = Strings{"ACGU"};
             (*tube.Targets)[0]->TargetMask = "";
             (*tube.Targets)[0]->SequencingPrimer = "";
             // The copy is taken after the mask and primer were blanked, so it repeats both of
             // those errors. Its unchanged name Site1 then adds the uniqueness error, which comes
             // after the field errors.
             tube.Targets->push_back(std::make_shared<DISSTarget>(*(*tube.Targets)[0]));
             // A null target is reported as undefined and ends the list of messages without being
             // dereferenced.
             tube.Targets->push_back(nullptr);
         },
         {"DISSPrimerTube AssayType must one of 'ThreePrimeUntargeted', 'TargetedTranscriptomeProfiling', or "
          "'SpecializedTargeted'",
          "DISSPrimerTube:PMGMask '' must be between 1 and 64 characters",
          "Invalid DISSPrimerTube PMGMask: DISSPrimerTube PMGMask has invalid mask: ",
          "OPS1:FastqMask has invalid mask: Q5",
          "DISSPrimerTube:RTOligos 'ACGU' can only contain A,T,C,G,V, and N characters",
          "OPS1:Site1:TargetMask '' must be between 1 and 64 characters",
          "OPS1:Site1:SequencingPrimer '' must be between 1 and 256 characters",
          "OPS1:Site1:TargetMask '' must be between 1 and 64 characters",
          "OPS1:Site1:SequencingPrimer '' must be between 1 and 256 characters",
          "DISS target 'Site1' already used. DISS targets must be unique across all DISS batches",
          "DISSPrimerTube Target is undefined"},
         {}},
        {"cell assignment flag and an empty DISS batch",
         [](Panel& p) { (*p.DISSPrimerTubes)[0]->Targets->clear(); },
         {"DISSPrimerTube 'OPS1' must have at least one target defined",
          "Panel's IncludesCellAssignment field is true when one or more DISS targets have cell assignment; "
          "otherwise, it is false"},
         {}},
        {"barcoding batch without targets",
         [](Panel& p) { p.BarcodingTargets->clear(); },
         {},
         {"WARN: BarcodingPrimerTube with BatchName 'BC1' does not have any targets defined"}},
        {"analysis settings",
         [](Panel& p) {
             // RedDot and CD3 are both accepted as values, but they point at possibly different
             // batches, which is only a warning. The unknown supplementary name is the one error.
             p.AnalysisSettings->NuclearTarget = "RedDot";
             p.AnalysisSettings->CellBoundaryTarget = "CD3";
             p.AnalysisSettings->SupplementaryCellBoundaryTarget = "Nope";
         },
         {"AnalysisSettings SupplementaryCellBoundaryTarget value 'Nope' is not a valid imaging target (or CellBrite)"},
         {"AnalysisSettings: Detected possibly mismatched batches for Nuclear (RedDot) and Cell Membrane (CD3) "
          "targets"}},
        {"analysis settings blank and equal",
         [](Panel& p) {
             p.AnalysisSettings->NuclearTarget = "";
             p.AnalysisSettings->CellBoundaryTarget = "Other";
             // Using the same unknown name twice shows that the validity check and the must-differ
             // check are independent: the supplementary value gets a message from each.
             p.AnalysisSettings->SupplementaryCellBoundaryTarget = "Other";
         },
         {"AnalysisSettings NuclearTarget value cannot be blank",
          "AnalysisSettings CellBoundaryTarget value 'Other' is not a valid imaging target (or CellBrite)",
          "AnalysisSettings SupplementaryCellBoundaryTarget value 'Other' is not a valid imaging target (or "
          "CellBrite)",
          "AnalysisSettings SupplementaryCellBoundaryTarget value must be different from both NuclearTarget and "
          "CellBoundaryTarget"},
         {}},
        {"imaging control type used twice",
         [](Panel& p) {
             (*p.ImagingTargets)[0]->ControlType = "ctl";
             // The copy inherits the control type set just above. The new name and the 2/G
             // combination keep the name and cycle checks quiet, so the repeated control stands
             // alone.
             auto second = std::make_shared<ImagingTarget>(*(*p.ImagingTargets)[0]);
             second->Target = "CD4";
             second->CycleBases = RecordList<CycleBase>{{std::make_shared<CycleBase>(CycleBase{2, "G"})}};
             p.ImagingTargets->push_back(second);
         },
         {"Control 'ctl' has already been used in BatchName 'IMG1' and cannot be used again"},
         {}},
        {"cell assignment flag without assigned sites",
         [](Panel& p) { (*(*p.DISSPrimerTubes)[0]->Targets)[0]->CellAssignment = false; },
         {"Panel's IncludesCellAssignment field is true when one or more DISS targets have cell assignment; "
          "otherwise, it is false"},
         {}},
        {"absent entries are reported, not examined",
         [](Panel& p) {
             // Null records must be caught before their fields are read. Neither one sets off
             // further messages about names, run order or missing targets.
             p.BarcodingPrimerTubes->push_back(nullptr);
             p.ImagingTargets->push_back(nullptr);
         },
         {"BarcodingPrimerTube is undefined", "ImagingTarget is undefined"},
         {}},
    };
    for (const InvalidPanelCase& c : cases) {
        // The lambdas edit records through shared pointers, so a new panel is built per case;
        // reusing one would carry changes into the rows that follow.
        auto panel = makeValidPanel();
        c.change(*panel);
        const PanelValidation result = validateQuietly(panel.get());
        EXPECT_EQ(result.errors, c.errors) << c.name;
        EXPECT_EQ(result.warnings, c.warnings) << c.name;
    }
}

// Two barcodes collide when they differ in at most twice the mismatch tolerance. With tolerance 1,
// a distance of 2 collides and 3 does not; with tolerance 0, only identical barcodes collide.
TEST(PanelValidationTest, CollisionThresholds) {
    // The mask Y6 reads six bases, equal to the length of the barcodes below, so no length message
    // mixes with the collision messages.
    BarcodingPrimerTube tube{"B", "Y4N*", "Y6", 6, 1, 1};
    const auto a = barcodingTarget("A", "AAAAAA", "B");
    const auto twoApart = barcodingTarget("C", "CCAAAA", "B");
    const auto threeApart = barcodingTarget("G", "GGGAAA", "B");
    EXPECT_EQ(CheckForTargetBarcodeCollisions(tube, {a.get(), threeApart.get()}), Strings{});
    EXPECT_EQ(CheckForTargetBarcodeCollisions(tube, {a.get(), twoApart.get()}).size(), 1U);
    tube.DefaultMismatch = 0;
    // The temporary target is kept alive until the comparison is finished, so passing its raw
    // pointer is valid here.
    EXPECT_EQ(CheckForTargetBarcodeCollisions(tube, {a.get(), barcodingTarget("X", "AAAAAC", "B").get()}), Strings{});
    EXPECT_EQ(CheckForTargetBarcodeCollisions(tube, {a.get(), barcodingTarget("X", "AAAAAA", "B").get()}).size(), 1U);
    // A tolerance far outside 0..3 must not overflow the threshold.
    tube.DefaultMismatch = std::numeric_limits<int32_t>::max();
    // Doubling 2147483647 in 32 bits would wrap to -2, and a distance of 3 would then look like no
    // collision. The expected result is one collision, since the tolerance exceeds any possible
    // distance between six bases.
    EXPECT_EQ(CheckForTargetBarcodeCollisions(tube, {a.get(), threeApart.get()}).size(), 1U);
    EXPECT_EQ(CheckForTargetBarcodeCollisions(tube, {}), Strings{});
}

// Older panel files may leave out fields that newer ones must give, so the same blank text is
// accepted or refused depending on FileVersion.
TEST(PanelValidationTest, KitTypeAndPlatformVersion) {
    Panel panel;
    panel.FileVersion = "2.1.0";
    // At file version 2.1.0 a blank kit type falls back to cytoprofiling without an error. At
    // 2.2.0 the same blank is refused.
    EXPECT_EQ(ValidateKitType(panel, "").first, kestrel::models::KitTypeCytoprofiling);
    EXPECT_FALSE(ValidateKitType(panel, "").second);
    panel.FileVersion = "2.2.0";
    EXPECT_EQ(ValidateKitType(panel, "").second->message, "KitType '' is not recognized");
    EXPECT_EQ(ValidateKitType(panel, "kittypeantibodyscreening").first, kestrel::models::KitTypeAntibodyScreening);

    EXPECT_EQ(ValidateMinSupportedPlatformVersion("2.0.0", "").first, "v3.3.0");
    // The fallback covers the 2.0 line whatever its patch number, here 100. From 2.1.0 on, the
    // platform version must be given.
    EXPECT_EQ(ValidateMinSupportedPlatformVersion("2.0.100", "").first, "v3.3.0");
    EXPECT_EQ(ValidateMinSupportedPlatformVersion("2.1.0", "").second->message,
              "MinSupportedPlatformVersion value '' is not valid. Valid values are in the format of \"3.3.0\".");
    // Surrounding blanks are trimmed, while a single leading v and the pre-release and build parts
    // are kept in the result.
    EXPECT_EQ(ValidateMinSupportedPlatformVersion("2.2.0", " v3.4.1-rc.1+b7 ").first, "v3.4.1-rc.1+b7");
    // Only one leading v is allowed, and in the next check a dot within the build part is refused.
    EXPECT_TRUE(ValidateMinSupportedPlatformVersion("2.2.0", "vv3.4.1").second);
    EXPECT_TRUE(ValidateMinSupportedPlatformVersion("2.2.0", "3.4.1+a.b").second);
}

// These validators return a single optional error instead of a list, so a case must leave the
// other fields valid or an earlier check could answer first.
TEST(PanelValidationTest, SingleRecordValidatorsReturnTheFirstFailure) {
    // N4Y6 expands to 4 + 6 = 10 positions, exactly MinCycles, so the baseline sits on the limit.
    // N5Y6 at 11 and Y12 at 12 then exceed it.
    const BarcodingPrimerTube goodTube{"BC1", "Y4N*", "N4Y6", 10, 1, 1};
    const struct {
        std::function<void(BarcodingPrimerTube&)> change;
        std::string message;
    } tubes[] = {
        {[](BarcodingPrimerTube& t) { t.BatchName = "a b"; },
         "BatchName must consist of alphanumeric, dash and underscore characters"},
        {[](BarcodingPrimerTube& t) { t.DefaultMismatch = 4; }, "DefaultMismatch must be 0,1,2 or 3"},
        {[](BarcodingPrimerTube& t) { t.BarcodeMask = "*Y"; }, "Wildcard cannot be the first character in the mask"},
        {[](BarcodingPrimerTube& t) { t.PMGMask = "Y12"; }, "PMGMask length (12) must be <= minCycles (10)"},
        {[](BarcodingPrimerTube& t) { t.BarcodeMask = "N5Y6"; }, "BarcodeMask length (11) must be <= minCycles (10)"},
        // Checked before the masks are expanded over it.
        {[](BarcodingPrimerTube& t) { t.MinCycles = 2000000000; }, "MinCycles must be <= 300"},
        {[](BarcodingPrimerTube& t) { t.RunOrder = 0; }, "RunOrder must be > 0"},
    };
    // The unchanged record has to pass first; otherwise an error in the loop could not be put down
    // to the change.
    EXPECT_FALSE(ValidateBarcodingPrimerTube(&goodTube, CLOUD));
    EXPECT_EQ(ValidateBarcodingPrimerTube(nullptr, CLOUD)->message, "tube is nil");
    for (const auto& c : tubes) {
        // Working on a copy keeps the baseline valid for the next row.
        BarcodingPrimerTube tube = goodTube;
        c.change(tube);
        const auto error = ValidateBarcodingPrimerTube(&tube, CLOUD);
        // This has to be an assertion that ends the test, because the next line dereferences the
        // optional.
        ASSERT_TRUE(error) << c.message;
        EXPECT_EQ(error->message, c.message);
    }

    const auto panel = makeValidPanel();
    // The NaN row matters because NaN compares false against both bounds, so a test written as
    // "below 0 or above 2000" would let it pass. TargetType is matched with case, and a barcode
    // takes only A, C, G and T, without the N that oligos may contain.
    const struct {
        std::function<void(BarcodingTarget&)> change;
        std::string message;
    } targets[] = {
        {[](BarcodingTarget& t) { t.Barcode = ""; }, "Barcode/Circle is required"},
        {[](BarcodingTarget& t) { t.TargetType = "protein"; },
         "When non-empty, TargetType must be Protein or Transcript"},
        {[](BarcodingTarget& t) { t.Barcode = "ACGN"; },
         "BarcodingTarget barcode (ACGN) must consist of ACGT characters"},
        {[](BarcodingTarget& t) { t.ControlType = "a/b"; },
         "ControlType must consist of alphanumeric, dash, underscore characters, and spaces"},
        {[](BarcodingTarget& t) { t.ProbeConcentration = 2000.5F; },
         "ProbeConcentration must be between 0.0 and 2000.0"},
        // Not a number could not be written to the panel file.
        {[](BarcodingTarget& t) { t.ProbeConcentration = std::numeric_limits<float>::quiet_NaN(); },
         "ProbeConcentration must be between 0.0 and 2000.0"},
        {[](BarcodingTarget& t) { t.FocusArea = ""; }, "FocusArea is required when FocusName is provided"},
        {[](BarcodingTarget& t) { t.FocusArea = "Cell Biology"; },
         "FocusArea must be one of Immunology, Neuroscience, Cell Biology, Custom"},
    };
    EXPECT_FALSE(ValidateBarcodingTarget((*panel->BarcodingTargets)[0].get()));
    for (const auto& c : targets) {
        BarcodingTarget target = *(*panel->BarcodingTargets)[0];
        c.change(target);
        const auto error = ValidateBarcodingTarget(&target);
        ASSERT_TRUE(error) << c.message;
        EXPECT_EQ(error->message, c.message);
    }

    // A record copy still shares its CycleBase objects with the fixture. The row with base N
    // therefore replaces the pointer in the copied list; writing through it would spoil the
    // fixture for later rows.
    const struct {
        std::function<void(ImagingTarget&)> change;
        std::string message;
    } imaging[] = {
        {[](ImagingTarget& t) { t.TargetType = ""; }, "TargetType is required and must be either Protein or CellPaint"},
        {[](ImagingTarget& t) {
             // The valid entry comes first to show that the check goes on past the first analysis.
             t.Analyses = Strings{"Morphology", "Bogus"};
         },
         "Analysis 'Bogus' not recognized. Must be ImageSave, IntensityQuant or Morphology"},
        {[](ImagingTarget& t) { t.Analyses.reset(); },
         "Analyses cannot be blank. Must be one or more of ImageSave, IntensityQuant or Morphology"},
        {[](ImagingTarget& t) {
             (*t.CycleBases)[0] = std::make_shared<CycleBase>(CycleBase{1, "N"});
         },
         "Expected valid Cycle/Base combination (separated by / character) with base set to A, C, G or T"},
        {[](ImagingTarget& t) { t.CycleBases->clear(); }, "At least one Cycle/Channel value is required"},
    };
    EXPECT_FALSE(ValidateImagingTarget((*panel->ImagingTargets)[0].get()));
    for (const auto& c : imaging) {
        ImagingTarget target = *(*panel->ImagingTargets)[0];
        c.change(target);
        const auto error = ValidateImagingTarget(&target);
        ASSERT_TRUE(error) << c.message;
        EXPECT_EQ(error->message, c.message);
    }

    ImagingPrimerTube imagingTube{"IMG", 301, 1, "PreAmp"};
    EXPECT_EQ(ValidateImagingPrimerTube(&imagingTube)->message, "MinCycles must be > 0 and <= 300");
    // The cycle count is repaired first, since only the first failure is returned and it would
    // hide the check of the type.
    imagingTube.MinCycles = 4;
    // Validation insists on the exact spelling PreAmp, so the lower-case form is an error here.
    imagingTube.Type = "preamp";
    EXPECT_EQ(ValidateImagingPrimerTube(&imagingTube)->message, "Type must be PreAmp or PostAmp");
}

// With the flag false the mask must be Y4N*. With it true that fixed form is not demanded, and the
// mask is measured against the cycles instead.
TEST(PanelValidationTest, DissPmgMaskOnTheInstrument) {
    DISSPrimerTube tube;
    tube.BatchName = "OPS1";
    // The comparison with Y4N* ignores case.
    tube.PMGMask = "y4n*";
    tube.MinCycles = 10;
    EXPECT_EQ(ValidatePMGMask(tube, false), Strings{});
    tube.PMGMask = "Y5N*";
    EXPECT_EQ(ValidatePMGMask(tube, false),
              Strings{"DISSPrimerTube OPS1: PMGMask must be 'Y4N*' for batches. Found: 'Y5N*'"});
    tube.PMGMask = "Y11";
    // The upper limit of 300 is tested with a mask that fits easily, 11 positions in 301 cycles,
    // so only the limit can be the cause.
    tube.MinCycles = 301;
    EXPECT_EQ(ValidatePMGMask(tube, true), Strings{"DISSPrimerTube MinCycles must be <= 300"});
    // The same mask now fails by one position, 11 against 10 cycles.
    tube.MinCycles = 10;
    EXPECT_EQ(ValidatePMGMask(tube, true),
              Strings{"DISSPrimerTube expanded PMGMask length (11) must be <= minCycles (10)"});
}

} // namespace
