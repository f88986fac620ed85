/*
 * Tests the expansion of cycle masks into one letter per cycle, the refusal of malformed or
 * oversized masks, and the splitting of bracketed CSV lists. Two expansion functions whose names
 * differ in the case of the first letter are covered; the one outside the common namespace puts no
 * field name in its messages.
 */
#include <gtest/gtest.h>

#include "manifest-tool/pkg/spatial/common/masks.h"

using namespace kestrel::spatial::common;

TEST(MasksTest, Expansion) {
    // A wildcard stretches the letter before it over the cycles the rest leaves free. Y4N* with 10
    // cycles gives four Y and six N; YY*NN with 3 has no cycle left, so the second Y disappears. A
    // count of zero still yields one letter, and masks without a wildcard expand even with a cycle
    // number of 0.
    const struct {
        const char* mask;
        int64_t cycles;
        const char* expanded;
    } cases[] = {{"y3n2", 0, "YYYNN"}, {"Y4N*", 10, "YYYYNNNNNN"}, {"YY*NN", 3, "YNN"}, {"Y*NN", 2, "NN"},
                 {"YYY*", 3, "YYY"},   {"YYYN*", 3, "YYY"},        {"Y0", 0, "Y"},      {"N2Y10", 0, "NNYYYYYYYYYY"}};
    for (const auto& c : cases) {
        const MaskResult result = ExpandMask(c.mask, c.cycles, "Mask");
        ASSERT_FALSE(result.error) << c.mask << ": " << result.error->message;
        EXPECT_EQ(result.mask, c.expanded) << c.mask;
    }
}

TEST(MasksTest, Refusals) {
    const struct {
        const char* mask;
        const char* message;
    } cases[] = {
        {"*Y", "TargetMask: wildcard cannot be the first character in the mask"},
        {"Y**", "TargetMask: mask must contain at most one * (wildcard) character"},
        {"3Y", "invalid mask (3Y), mask can't start with a number"},
        {"Y.3", "invalid mask (Y.3), numbers must follow Y or N characters"},
        {"ABC", "TargetMask has invalid mask: ABC"},
        {"A*", "TargetMask: wildcard * must appear after Y or N"},
        // Counts are bounded before anything is built.
        {"Y99999999", "invalid mask (Y99999999), mask expands to more than 10000 cycles"},
        {"Y184467440737095516160", "invalid mask (Y184467440737095516160), mask expands to more than 10000 cycles"},
    };
    for (const auto& c : cases) {
        // The longest count does not fit in 64 bits and would wrap round to 0, so it must be
        // refused as too large before any arithmetic can hide it.
        const MaskResult result = BasicMaskValidation(c.mask, "TargetMask");
        ASSERT_TRUE(result.error) << c.mask;
        EXPECT_EQ(result.error->message, c.message);
    }
    EXPECT_FALSE(BasicMaskValidation("AYC", "TargetMask").error) << "any Y, N, 1, 9, '.', ',' or '*' passes";

    // The cycle number is bounded as well, because a short mask such as Y* would otherwise expand
    // to two billion letters.
    const MaskResult manyCycles = ExpandMask("Y*", 2000000000, "TargetMask");
    ASSERT_TRUE(manyCycles.error);
    EXPECT_EQ(manyCycles.error->message, "TargetMask: cycle count 2000000000 is more than 10000");
}

TEST(MasksTest, BarcodingVariantNamesNoField) {
    // The mask is turned to upper case first, so the message shows ABC for the input abc.
    EXPECT_EQ(kestrel::spatial::expandMask("abc", 5).error->message, "Invalid mask: ABC");
    EXPECT_EQ(kestrel::spatial::expandMask("*Y", 5).error->message,
              "Wildcard cannot be the first character in the mask");
    EXPECT_EQ(kestrel::spatial::expandMask("y2n*", 5).mask, "YYNNN");
}

TEST(MasksTest, UnpackCsvFieldArray) {
    // Brackets are optional and blanks round an item are trimmed. Empty brackets give no items,
    // but an empty place between two separators is kept as an empty string.
    EXPECT_EQ(UnpackCsvFieldArray("[a + b]", "+"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(UnpackCsvFieldArray("[]", "+"), (std::vector<std::string>{}));
    EXPECT_EQ(UnpackCsvFieldArray("a++b", "+"), (std::vector<std::string>{"a", "", "b"}));
}
