/*
 * Exercises the panel's JSON reader and writers, its conversion to and from message form, and the
 * text parsers that feed them. The shared fixture text serves as both input and expected output,
 * so decoding, encoding and converting must agree on a single canonical form. Other cases start
 * from sparse or odd panels and pin down what is normalised, what stays null and what counts as an
 * error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/json/json_writer.h"
#include "manifest-tool/pkg/spatial/panel.h"
#include "tests/manifest-tool/pkg/spatial/panel_fixtures.h"

namespace {

using namespace kestrel::spatial;
namespace models = kestrel::models;
using quillon::test::makeValidPanel;
using quillon::test::VALID_PANEL_JSON;

// Comparing whole strings fixes key order, indentation and number formatting as well as values, so
// a change to the writer's layout fails here even if the data survives.
TEST(PanelTest, ValidPanelRoundTripsByteForByte) {
    const PanelDecodeResult decoded = decodePanel(VALID_PANEL_JSON);
    ASSERT_FALSE(decoded.error) << decoded.error->message;
    ASSERT_TRUE(decoded.panel);
    EXPECT_EQ(ToJsonIndented(decoded.panel.get()), VALID_PANEL_JSON);

    // Through the message form and back nothing of a canonical panel changes.
    const auto message = ToPanelPb(decoded.panel.get());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->KitType, models::KitTypeDirectInSampleSequencing);
    EXPECT_EQ(message->BarcodingTargets[0]->FocusName, models::TCellActivation);
    EXPECT_EQ(message->BarcodingTargets[0]->FocusArea, models::Immunology);
    EXPECT_EQ(message->ImagingPrimerTubes[0]->Type, models::PreAmp);
    EXPECT_EQ(message->DISSPrimerTubes[0]->AssayType, models::SpecializedTargeted);
    // Both temporaries live until the end of the full expression, so the raw pointers stay valid
    // while the text is built.
    EXPECT_EQ(ToJsonIndented(PanelFromPb(message.get()).get()), VALID_PANEL_JSON);
}

TEST(PanelTest, CompactFormAndOmittedKeys) {
    // The lower-case "name" key still fills Name, and the key the panel does not have is skipped
    // without an error.
    const auto panel = decodePanel(R"({"name":"P","ImagingTargets":null,"BarcodingTargets":[)"
                                   R"({"Target":"a&b<c>","ProbeConcentration":0.1}],"Unknown":1})")
                           .panel;
    ASSERT_TRUE(panel);
    EXPECT_EQ(ToJson(panel.get()),
              R"({"FileVersion":"","ID":"","Name":"P","KitType":"","IncludesCellAssignment":false,)"
              R"("ImagingPrimerTubes":null,"BarcodingPrimerTubes":null,"DISSPrimerTubes":null,"ImagingTargets":null,)"
              R"("BarcodingTargets":[{"BatchName":"","Target":"a\u0026b\u003cc\u003e","TargetType":"","Barcode":"",)"
              R"("ControlType":"","ProbeConcentration":0.1}],"PanelCartridgePartNumbers":null,)"
              R"("AnalysisSettings":null,"CloudReleased":false,"MinSupportedPlatformVersion":""})");
    panel->SpikeInID = "add-on";
    panel->SpikeInName = "Add On";
    // The cast selects the writer for the base part. There the spike-in fields close the object
    // right after AnalysisSettings, and CloudReleased, which belongs to the full panel, is left
    // out.
    const std::string base = ToJsonIndented(static_cast<const BasePanel*>(panel.get()));
    EXPECT_NE(
        base.find("\"AnalysisSettings\": null,\n    \"SpikeInID\": \"add-on\",\n    \"SpikeInName\": \"Add On\"\n}"),
        std::string::npos)
        << base;
    EXPECT_EQ(base.find("CloudReleased"), std::string::npos);
}

TEST(PanelTest, ReadFailuresAndNull) {
    // A JSON null gives neither a panel nor an error, so a caller that checks only the error could
    // still dereference an empty pointer.
    EXPECT_FALSE(decodePanel("null").panel);
    EXPECT_FALSE(decodePanel("null").error);
    // Types are not coerced: a quoted number is no integer and a number is no string. 4294967308
    // is 2^32 + 12, so it must be refused rather than truncated to 12.
    for (const char* text : {R"({"ImagingPrimerTubes":[{"MinCycles":"4"}]})", R"({"ID":5})",
                             R"({"ImagingPrimerTubes":[{"RunOrder":4294967308}]})", "{"}) {
        EXPECT_TRUE(decodePanel(text).error) << text;
    }
}

TEST(PanelTest, ConcentrationThatIsNotANumberCannotBeEncoded) {
    auto panel = makeValidPanel();
    (*panel->BarcodingTargets)[0]->ProbeConcentration = std::numeric_limits<float>::quiet_NaN();
    // JSON has no notation for NaN. The ToJson functions turn that failure into an empty string,
    // while encodePanel lets the exception through.
    EXPECT_EQ(ToJsonIndented(panel.get()), "");
    EXPECT_EQ(ToJson(panel.get()), "");
    EXPECT_THROW(encodePanel(*panel, "    "), kestrel::json::EncodeError);
    EXPECT_EQ(ToJsonIndented(static_cast<const Panel*>(nullptr)), "");
}

TEST(PanelTest, MessageFormNormalisesEnumeratorsAndLists) {
    Panel panel;
    panel.KitType = "";
    // emplace makes the list present but empty, which is a different state from an optional that
    // was never set.
    panel.ImagingPrimerTubes.emplace();
    panel.ImagingPrimerTubes->push_back(std::make_shared<ImagingPrimerTube>(ImagingPrimerTube{"I", 1, 1, "preamp"}));
    panel.DISSPrimerTubes.emplace();
    auto tube = std::make_shared<DISSPrimerTube>();
    tube->AssayType = "Bogus";
    tube->Targets.emplace();
    auto target = std::make_shared<DISSTarget>();
    target->RTOligos = std::vector<std::string>{"", "ACG", ""};
    tube->Targets->push_back(target);
    tube->Targets->push_back(nullptr);
    panel.DISSPrimerTubes->push_back(tube);
    panel.BarcodingTargets.emplace();
    auto barcoding = std::make_shared<BarcodingTarget>();
    barcoding->FocusName = "nonsense";
    barcoding->FocusArea = " immunology ";
    panel.BarcodingTargets->push_back(barcoding);

    // The trip through the message form is lossy by design of the mapping: blank or unknown texts
    // come back as the name of the enumerator they fell to, or as an empty string for FocusName.
    const auto back = PanelFromPb(ToPanelPb(&panel).get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->KitType, "KitTypeCytoprofiling");
    // The imaging tube type is matched with case, so "preamp" is not taken for PreAmp.
    EXPECT_EQ((*back->ImagingPrimerTubes)[0]->Type, "Unknown");
    EXPECT_EQ((*back->DISSPrimerTubes)[0]->AssayType, "AssayTypeUnknown");
    EXPECT_EQ(*(*(*back->DISSPrimerTubes)[0]->Targets)[0]->RTOligos, std::vector<std::string>{"ACG"});
    // A null entry keeps its place in the list, so the positions of its neighbours do not shift,
    // whereas the empty oligos above are dropped.
    EXPECT_EQ((*(*back->DISSPrimerTubes)[0]->Targets)[1], nullptr);
    EXPECT_EQ((*back->BarcodingTargets)[0]->FocusName, "");
    EXPECT_EQ((*back->BarcodingTargets)[0]->FocusArea, "Immunology");
    // These two lists were never set on the input, yet they return present and empty. The part
    // numbers and settings below stay absent.
    EXPECT_TRUE(back->BarcodingPrimerTubes && back->BarcodingPrimerTubes->empty());
    EXPECT_TRUE(back->ImagingTargets && back->ImagingTargets->empty());
    EXPECT_FALSE(back->PanelCartridgePartNumbers);
    EXPECT_FALSE(back->AnalysisSettings);

    models::spatialpb::Panel unnamed;
    // A value without an enumerator name is written as its decimal number.
    unnamed.KitType = static_cast<models::SpatialKitType>(7);
    EXPECT_EQ(PanelFromPb(&unnamed)->KitType, "7");
    EXPECT_FALSE(PanelFromPb(nullptr));
    EXPECT_FALSE(ToPanelPb(nullptr));
}

TEST(PanelTest, EnumeratorTexts) {
    EXPECT_EQ(MapSpatialKitTypeToPb("kittypedirectinsamplesequencing"), models::KitTypeDirectInSampleSequencing);
    EXPECT_EQ(MapSpatialKitTypeToPb(""), models::KitTypeCytoprofiling);
    EXPECT_EQ(MapSpatialKitTypeToPb("KitTypeUnknown"), models::KitTypeUnknown);
    EXPECT_EQ(MapFocusAreaToPb("  immunology "), models::Immunology);
    // Only blanks around the text are trimmed. The inner blank makes this a different word, so it
    // falls to the unknown value.
    EXPECT_EQ(MapFocusAreaToPb("Cell Biology"), models::FocusAreaUnknown);
    EXPECT_EQ(MapFocusAreaToPb("CellBiology"), models::CellBiology);
    EXPECT_EQ(MapFocusNameToPb(" generegulation "), models::GeneRegulation);
    EXPECT_EQ(mapAssayTypeToPb("threeprimeuntargeted"), models::ThreePrimeUntargeted);
    // Assay types ignore case like the others but are not trimmed, so a leading blank is enough to
    // miss.
    EXPECT_EQ(mapAssayTypeToPb(" ThreePrimeUntargeted"), models::AssayTypeUnknown);
}

TEST(PanelTest, JoinWithAndAndVersionError) {
    EXPECT_EQ(joinWithAnd({}), "");
    EXPECT_EQ(joinWithAnd({"a"}), "a");
    EXPECT_EQ(joinWithAnd({"a", "b"}), "a and b");
    EXPECT_EQ(joinWithAnd({"a", "b", "c"}), "a, b, and c");
    EXPECT_EQ(UnSupportedPanelVersionError("1.0.0").message,
              "panel version (1.0.0) is not supported. Supported panel FileVersion are 2.0.0, 2.1.0, and 2.2.0");
}

// The second argument is the result for empty text, hence 5 in the first row. The value 0 in
// failing rows is a filler that is not compared. The limits sit at 2^31 - 1, which passes, and
// 2^31, which fails.
TEST(PanelTest, NumbersFromText) {
    const struct {
        std::string text;
        bool ok;
        int32_t value;
    } ints[] = {{"", true, 5},
                {"12", true, 12},
                {"-3", true, -3},
                {"+7", true, 7},
                {"1a", false, 0},
                {" 1", false, 0},
                {"2147483647", true, 2147483647},
                {"2147483648", false, 0},
                {"4294967308", false, 0},
                {"-", false, 0}};
    for (const auto& c : ints) {
        const auto parsed = intFromStr(c.text, 5);
        EXPECT_EQ(!parsed.error, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parsed.value, c.value) << c.text;
        }
    }
    EXPECT_EQ(floatFromStr("", -999).value, -999);
    EXPECT_FLOAT_EQ(floatFromStr("0.1", -999).value, 0.1F);
    EXPECT_TRUE(floatFromStr("abc", 0).error);
    // The largest finite float is about 3.4e38, so 1e39 must be an error and not infinity.
    EXPECT_TRUE(floatFromStr("1e39", 0).error);
    EXPECT_TRUE(std::isnan(floatFromStr("NaN", 0).value));
}

} // namespace
