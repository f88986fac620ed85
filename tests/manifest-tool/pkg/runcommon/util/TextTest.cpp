#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "manifest-tool/pkg/runcommon/util/text.h"

using namespace kestrel::util;

TEST(TextTest, CompareVersion) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"2.1.0-beta", "v2.1.0", 0}, {"1.10.0", "1.9.3", 1}, {"abc", "1.0.0", -1},    {"abc", "x", 0},
        {"2", "2.0.0", 0},           {"2.1", "2.0.9", 1},    {"01.0.0", "0.0.1", -1}, {"1.0.0+b7", "1.0.1", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersion(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(TextTest, NormalizeSpaces) {
    EXPECT_EQ(normalizeSpaces("two\t  words\n"), "two words");
    EXPECT_EQ(normalizeSpaces("  "), "");
}

TEST(TextTest, NumberForms) {
    const struct {
        double value;
        const char* json;
        const char* general;
    } cases[] = {{25, "25", "25"},
                 {25.5, "25.5", "25.5"},
                 {1e6, "1000000", "1e+06"},
                 {350, "350", "350"},
                 {1e21, "1e+21", "1e+21"},
                 {1e-7, "1e-7", "1e-07"},
                 {0.000001, "0.000001", "1e-06"},
                 {-0.5, "-0.5", "-0.5"},
                 {123456, "123456", "123456"}};
    for (const auto& c : cases) {
        EXPECT_EQ(formatJsonFloat(c.value), c.json) << c.value;
        EXPECT_EQ(formatGeneralFloat(c.value), c.general) << c.value;
    }
    EXPECT_EQ(formatJsonFloat(0.1, true), "0.1");
    EXPECT_EQ(formatGeneralFloat(std::nan("")), "NaN");
}

TEST(TextTest, SinglePrecisionFormsSwitchToExponentsAtTheSinglePrecisionBounds) {
    const struct {
        float value;
        const char* json;
    } cases[] = {{1e-6f, "0.000001"},
                 {-1e-6f, "-0.000001"},
                 {1.0000001e-6f, "0.0000010000001"},
                 {9.999999e-7f, "9.999999e-7"},
                 {1e21f, "1e+21"},
                 {9.999999e20f, "999999900000000000000"},
                 {std::numeric_limits<float>::denorm_min(), "1e-45"},
                 {std::numeric_limits<float>::max(), "3.4028235e+38"},
                 {std::numeric_limits<float>::lowest(), "-3.4028235e+38"}};
    for (const auto& c : cases) {
        EXPECT_EQ(formatJsonFloat(c.value, true), c.json) << c.value;
    }
}

TEST(TextTest, TrimAndExtensions) {
    EXPECT_EQ(trimSpace("\xc2\xa0 x y\t\xe3\x80\x80"), "x y");
    EXPECT_EQ(pathExtension("/a.b/c"), "");
    EXPECT_EQ(pathExtension("dir/file.tar.csv"), ".csv");
    EXPECT_EQ(quote("a\"b\n"), "\"a\\\"b\\n\"");
}
