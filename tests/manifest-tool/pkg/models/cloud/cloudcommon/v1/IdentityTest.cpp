#include "manifest-tool/pkg/models/cloud/cloudcommon/v1/messages.h"

#include <gtest/gtest.h>

namespace kestrel::models::cloud::cloudcommon::v1 {
namespace {

Identity identity(std::string organization, std::string tenant) {
    Identity result;
    result.OrganizationID = std::move(organization);
    result.TenantID = std::move(tenant);
    return result;
}

TEST(CloudIdentityTest, ValidityFollowsTheIdentifierPatterns) {
    const std::string org56 = "org_" + std::string(56, 'a');
    const std::string org57 = "org_" + std::string(57, 'a');
    const struct {
        std::string organization;
        std::string tenant;
        bool valid;
    } cases[] = {
        {org56, "ten_x", true},        {org57, "ten_x", false},          {"org_", "ten_x", false},
        {"org_a-b", "ten_x", false},   {"org_A1b2", "ten-x", true},      {"org_abc", "ten--", true},
        {"org_abc", "tenx", false},    {"org_abc", "ten_", false},       {"org_abc\n", "ten_x", false},
        {"org_abc", "ten_x\n", false}, {"xorg_abc", "ten_x", false},     {"", "ten_x", false},
        {"org_abc", "", false},        {"org_\xc3\xa9", "ten_x", false},
    };
    for (const auto& c : cases) {
        const Identity candidate = identity(c.organization, c.tenant);
        EXPECT_EQ(IsValid(&candidate), c.valid) << c.organization << " / " << c.tenant;
        EXPECT_EQ(EnsureValid(&candidate).has_value(), !c.valid) << c.organization << " / " << c.tenant;
    }
}

TEST(CloudIdentityTest, AbsentIdentityIsInvalid) {
    EXPECT_FALSE(IsValid(nullptr));
    const errors::MaybeError error = EnsureValid(nullptr);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "valid identity required");
    EXPECT_FALSE(HasPermission(nullptr, "runs.read"));
}

TEST(CloudIdentityTest, PermissionsMatchExactly) {
    Identity caller = identity("org_a", "ten_b");
    caller.WithPermissions({"runs.read", "runs.write"}).WithPermissions({"runs.read"});
    EXPECT_EQ(caller.Permissions, (std::vector<std::string>{"runs.read", "runs.write", "runs.read"}));
    EXPECT_TRUE(HasPermission(&caller, "runs.write"));
    EXPECT_FALSE(HasPermission(&caller, "Runs.Write"));
    EXPECT_FALSE(HasPermission(&caller, "runs"));
    EXPECT_FALSE(HasPermission(&caller, ""));
}

TEST(CloudIdentityTest, OrganizationContextIgnoresAnEmptyIdentifier) {
    Identity caller = identity("org_a", "ten_b");
    EXPECT_EQ(caller.WithOrganizationContext("").OrganizationID, "org_a");
    EXPECT_EQ(caller.WithOrganizationContext("org_c").OrganizationID, "org_c");
}

TEST(CloudIdentityTest, ToRequestCarriesIdentityButNotPermissionsOrNames) {
    Identity caller = identity("org_a", "ten_b");
    caller.SubjectID = "sub-1";
    caller.Subject = "user@example.com";
    caller.Roles = {"admin", "viewer"};
    caller.Permissions = {"runs.read"};
    caller.FirstName = "Ada";
    caller.LastName = "Byron";

    Identity expected = identity("org_a", "ten_b");
    expected.SubjectID = "sub-1";
    expected.Subject = "user@example.com";
    EXPECT_EQ(caller.ToRequest(false), expected);
    expected.Roles = {"admin", "viewer"};
    EXPECT_EQ(caller.ToRequest(true), expected);
}

} // namespace
} // namespace kestrel::models::cloud::cloudcommon::v1
