#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest-tool/cmd/command.h"

using namespace kestrel::cmd;

namespace {

struct Tree {
    std::unique_ptr<Command> root = std::make_unique<Command>("tool", "a tool");
    Command* group = nullptr;
    Command* leaf = nullptr;
    bool flag = false;
    bool other = false;
    std::string text;
    int64_t number = 0;
    std::vector<std::string> seen;

    Tree() {
        root->run = [](Command&, const std::vector<std::string>&) -> MaybeError { return std::nullopt; };
        auto g = std::make_unique<Command>("grp", "a group");
        g->aliases = {"g"};
        auto l = std::make_unique<Command>("leaf [one file]", "a leaf");
        l->args = ExactArgs(1);
        l->run = [this](Command&, const std::vector<std::string>& args) -> MaybeError {
            seen = args;
            return std::nullopt;
        };
        l->flags().boolVar(&flag, "flag", "f", false, "a switch");
        l->flags().boolVar(&other, "other", "o", true, "another switch");
        l->flags().stringVar(&text, "text", "t", "dflt", "some text");
        l->flags().intVar(&number, "num", "n", 7, "a number");
        leaf = &g->addCommand(std::move(l));
        group = &root->addCommand(std::move(g));
    }

    MaybeError run(const std::vector<std::string>& words) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        MaybeError error = root->execute(words);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return error;
    }
    std::string out;
    std::string err;
};

} // namespace

TEST(CommandTest, DeclaringStoresDefaults) {
    Tree tree;
    EXPECT_FALSE(tree.flag);
    EXPECT_TRUE(tree.other);
    EXPECT_EQ(tree.text, "dflt");
    EXPECT_EQ(tree.number, 7);
}

TEST(CommandTest, OptionsMixedWithArguments) {
    Tree tree;
    ASSERT_FALSE(tree.run({"g", "-t", "x", "leaf", "file", "-fn", "0x10", "--other=false"}));
    EXPECT_EQ(tree.seen, (std::vector<std::string>{"file"}));
    EXPECT_TRUE(tree.flag);
    EXPECT_FALSE(tree.other);
    EXPECT_EQ(tree.text, "x");
    EXPECT_EQ(tree.number, 16);

    ASSERT_FALSE(tree.run({"grp", "leaf", "--", "-f"}));
    EXPECT_EQ(tree.seen, (std::vector<std::string>{"-f"}));
    EXPECT_EQ(tree.text, "x") << "values persist between runs";

    ASSERT_FALSE(tree.run({"grp", "leaf", "a", "-t=y"}));
    EXPECT_EQ(tree.text, "y");
}

TEST(CommandTest, ExactCountAndUsage) {
    Tree tree;
    const MaybeError error = tree.run({"grp", "leaf"});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "accepts 1 arg(s), received 0");
    EXPECT_EQ(tree.out, "");
    EXPECT_EQ(tree.err, "Error: accepts 1 arg(s), received 0\n"
                        "Usage:\n"
                        "  tool grp leaf [one file] [flags]\n\n"
                        "Flags:\n"
                        "  -f, --flag          a switch\n"
                        "  -h, --help          help for leaf\n"
                        "  -n, --num int       a number (default 7)\n"
                        "  -o, --other         another switch (default true)\n"
                        "  -t, --text string   some text (default \"dflt\")\n\n");
    EXPECT_EQ(tree.run({"g", "leaf", "a", "b"})->message, "accepts 1 arg(s), received 2");
    EXPECT_EQ(tree.run({"g", "leaf", "a", "-f=maybe"})->message,
              "invalid argument \"maybe\" for \"-f, --flag\" flag: parsing \"maybe\": invalid syntax");
    EXPECT_EQ(tree.run({"g", "leaf", "a", "-t"})->message, "flag needs an argument: 't' in -t");
}

TEST(CommandTest, RootHelpListsCommandsAndHelp) {
    Tree tree;
    ASSERT_FALSE(tree.run({"--help"}));
    EXPECT_EQ(tree.out, "a tool\n\n"
                        "Usage:\n"
                        "  tool [flags]\n"
                        "  tool [command]\n\n"
                        "Available Commands:\n"
                        "  grp         a group\n"
                        "  help        Help about any command\n\n"
                        "Flags:\n"
                        "  -h, --help   help for tool\n\n"
                        "Use \"tool [command] --help\" for more information about a command.\n");
    ASSERT_FALSE(tree.run({"help", "grp", "leaf"}));
    EXPECT_EQ(tree.out.rfind("a leaf\n\nUsage:\n  tool grp leaf [one file] [flags]\n", 0), 0u) << tree.out;
}
