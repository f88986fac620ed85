#include <gtest/gtest.h>

#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/runcommon/manifest/issues.h"

using namespace kestrel::runcommon;
using kestrel::errors::AggregateError;
using kestrel::errors::Error;
using kestrel::errors::wrap;

TEST(IssuesTest, TextForm) {
    EXPECT_EQ(makeIssue("warning", std::vector<int64_t>{3, 7}, "m").Error(), "warning on line(s) [3 7], m");
    EXPECT_EQ(makeIssue("error", std::nullopt, "m").Error(), "error on line(s) [], m");
    EXPECT_EQ(makeIssue("default", std::vector<int64_t>{1}, "m").Error(), "m");
}

TEST(IssuesTest, AddIssuesFilesByTypeAndDropsOthers) {
    Issues issues;
    issues.AddIssues({makeIssue("warning", std::nullopt, "w"), makeIssue("Error", std::nullopt, "dropped"),
                      makeIssue("error", std::nullopt, "e")});
    EXPECT_FALSE(issues.Defaults);
    ASSERT_TRUE(issues.Warnings && issues.Errors);
    EXPECT_EQ(issues.Warnings->size(), 1u);
    EXPECT_EQ(issues.Errors->size(), 1u);
    EXPECT_TRUE(Issues().GetErrors().empty());
}

TEST(IssuesTest, JsonFormKeepsNullApartFromEmpty) {
    Issues issues;
    issues.Errors.emplace();
    issues.Errors->push_back(makeIssue("error", std::nullopt, "a<b>&c\xe2\x80\xa8"));
    issues.Warnings.emplace();
    EXPECT_EQ(issues.MarshalJSON("\t"), "{\n"
                                        "\t\"Defaults\": null,\n"
                                        "\t\"Warnings\": [],\n"
                                        "\t\"Errors\": [\n"
                                        "\t\t{\n"
                                        "\t\t\t\"Type\": \"error\",\n"
                                        "\t\t\t\"Lines\": null,\n"
                                        "\t\t\t\"Message\": \"a\\u003cb\\u003e\\u0026c\\u2028\"\n"
                                        "\t\t}\n"
                                        "\t]\n"
                                        "}");
}

TEST(IssuesTest, WrapAndAggregate) {
    EXPECT_EQ(wrap("msg", {Error{"a"}, Error{"b"}}).message, "msg: a: b");
    EXPECT_EQ(wrap("msg").message, "msg: ");
    EXPECT_EQ(AggregateError({Error{"a"}, std::nullopt, Error{""}, Error{"b"}}).text(), "a: : b");
}

TEST(IssuesTest, NewGivesNothingForNoErrors) {
    EXPECT_FALSE(kestrel::errors::New({}));
    const auto joined = kestrel::errors::New({Error{"a"}, Error{"b"}});
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->len(), 2u);
    EXPECT_EQ(joined->text(), "a: b");
}
