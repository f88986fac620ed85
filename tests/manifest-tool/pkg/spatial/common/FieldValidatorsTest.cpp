/*
 * Runs the field validators through one table of values and expected messages. The validators
 * share a signature, so a row can hold any of them, and the loop calls each with the field name
 * "F", which then opens the expected message. Lengths are tested just past their limits, and
 * characters with control and non-ASCII bytes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "manifest-tool/pkg/spatial/common/field_validators.h"

using namespace kestrel::spatial::common;

TEST(FieldValidatorsTest, Table) {
    using Validator = std::function<kestrel::errors::MaybeError(const std::string&, const std::string&)>;
    // The values of 65 and 257 characters are one over their limits. An empty value passes just
    // for the optional name, and lower-case letters are accepted in an RT oligo. A byte such as
    // 0xFF must be refused as a character and still appear unchanged in the message.
    const struct {
        Validator validate;
        std::string value;
        std::string message; // empty: passes
    } cases[] = {
        {ValidateFieldName64, "ok_name-1", ""},
        {ValidateFieldName64, "", "F '' must be between 1 and 64 alphanumeric, dash and underscore characters"},
        {ValidateFieldName64, std::string(65, 'a'),
         "F '" + std::string(65, 'a') + "' must be between 1 and 64 alphanumeric, dash and underscore characters"},
        {ValidateOptionalFieldName64, "", ""},
        {ValidateOptionalFieldName64, "a b",
         "F 'a b' must be between 0 and 64 alphanumeric, dash and underscore characters"},
        {ValidateFieldText255, "Text, with (punctuation) & \"quotes\" 'too' ~`|", ""},
        {ValidateFieldText255, "tab\there", "F 'tab\there' must be between 1 and 255 text characters"},
        {ValidateFieldName64, "a\xFF",
         "F 'a\xFF' must be between 1 and 64 alphanumeric, dash and underscore characters"},
        {ValidateFieldText255, "t\xFE", "F 't\xFE' must be between 1 and 255 text characters"},
        {ValidateMaskLength64, "", "F '' must be between 1 and 64 characters"},
        {ValidateRTOligo, "acgtvn", ""},
        {ValidateRTOligo, "", "F '' must be between 1 and 256 characters"},
        {ValidateRTOligo, "ACGU", "F 'ACGU' can only contain A,T,C,G,V, and N characters"},
        {ValidateRTOligo, "AC\xFF", "F 'AC\xFF' can only contain A,T,C,G,V, and N characters"},
        {ValidateSequencingPrimer, "ACGTN", "F 'ACGTN' can only contain A,T,C, and G characters"},
        {ValidateSequencingPrimer, std::string(257, 'A'),
         "F '" + std::string(257, 'A') + "' must be between 1 and 256 characters"},
    };
    for (const auto& c : cases) {
        const auto error = c.validate("F", c.value);
        if (c.message.empty()) {
            EXPECT_FALSE(error) << c.value;
        } else {
            // Must stop the test here, since the next line reads the message through the error.
            ASSERT_TRUE(error) << c.value;
            EXPECT_EQ(error->message, c.message);
        }
    }
}
