/*
 * Drives the kestrel command tree through runKestrel, which takes the words after the program name
 * and hands back a result code with the captured out and err texts. Normal output and help are
 * expected on out with result 0, while word and option errors give -1 and put the message on err.
 * Option values outlive a call, so the calls inside a case depend on their order, and a case that
 * changes the version switch or the log level sets it back at its end.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/manifest-tool/kestrel_test_support.h"
#include "tests/support/test_support.h"

using quillon::test::runKestrel;

namespace {

// Searching backwards from position 0 can match only at the very start, so the rest of a long
// output is not scanned. A text shorter than the prefix gives false, and an empty prefix gives
// true.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

TEST(KestrelTest, VersionLineAndItsPersistence) {
    const auto run = runKestrel({"--version"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "kestrel version 2.16.0.1894967288\n");
    EXPECT_EQ(run.err, "");

    // The option keeps its value: the bare root prints the version again.
    const auto bare = runKestrel({});
    EXPECT_EQ(bare.result, 0);
    EXPECT_EQ(bare.out, "kestrel version 2.16.0.1894967288\n");

    // Clears the kept switch. Without this call, the later cases in the same process would start
    // with the version option still on.
    EXPECT_EQ(runKestrel({"--version=false"}).out, "");
}

// A group has no work of its own, so it answers with its help on out and result 0. The comparison
// is exact, which means that adding a subcommand or rewording a description has to be repeated
// here.
TEST(KestrelTest, GroupWithoutSubcommandPrintsItsHelp) {
    const std::string help = "Interact with the spatial service\n\n"
                             "Usage:\n"
                             "  kestrel spatial [command]\n\n"
                             "Aliases:\n"
                             "  spatial, spa\n\n"
                             "Available Commands:\n"
                             "  export               recreates the manifest file from json file\n"
                             "  import               process the indicated manifest file\n"
                             "  merge                Merge custom add-on protein panel with existing library panel\n"
                             "  panel                process the indicated panel.csv file\n"
                             "  targetcellassignment Parse target cell assignment manifest csv file to json\n\n"
                             "Flags:\n"
                             "  -h, --help   help for spatial\n\n"
                             "Use \"kestrel spatial [command] --help\" for more information about a command.\n";
    // Three ways lead to the same text: the bare group, its alias followed by a word that is no
    // subcommand, and the help command. An unknown word below a group is thus no error, unlike an
    // unknown word at the root, and the help names spatial even when spa was typed.
    for (const auto& words : {std::vector<std::string>{"spatial"}, std::vector<std::string>{"spa", "nosuch"},
                              std::vector<std::string>{"help", "spatial"}}) {
        const auto run = runKestrel(words);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.out, help) << words.back();
        EXPECT_EQ(run.err, "");
    }
}

TEST(KestrelTest, UnknownCommand) {
    const auto run = runKestrel({"spatail"});
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out, "");
    // The swapped letters in spatail are close enough to spatial to earn a suggestion, which
    // stands in a block of its own between the error and the closing hint.
    EXPECT_EQ(run.err, "Error: unknown command \"spatail\" for \"kestrel\"\n\n"
                       "Did you mean this?\n\tspatial\n\n"
                       "Run 'kestrel --help' for usage.\n");

    // A word unlike the known commands gets no suggestion block. The version option beside it does
    // not rescue the call, because the unknown word still decides the result.
    const auto unrelated = runKestrel({"frobnicate", "--version"});
    EXPECT_EQ(unrelated.result, -1);
    EXPECT_EQ(unrelated.err, "Error: unknown command \"frobnicate\" for \"kestrel\"\n"
                             "Run 'kestrel --help' for usage.\n");
}

TEST(KestrelTest, ArgumentCountAndOptionErrorsShowTheUsage) {
    // Each row fails while the words are being parsed or counted, so x.csv does not have to exist.
    // The message holds only the part between "Error: " and the usage text.
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"spatial", "import"}, "requires at least 1 arg(s), only received 0"},
        {{"spa", "import", "--logLevel", "quiet"}, "requires at least 1 arg(s), only received 0"},
        {{"spatial", "import", "x.csv", "--nosuch"}, "unknown flag: --nosuch"},
        {{"spatial", "import", "x.csv", "-q"}, "unknown shorthand flag: 'q' in -q"},
        {{"spatial", "import", "x.csv", "--wells", "many"},
         "invalid argument \"many\" for \"-w, --wells\" flag: parsing \"many\": invalid syntax"},
        {{"spatial", "import", "x.csv", "--output"}, "flag needs an argument: --output"},
    };
    for (const auto& c : cases) {
        const auto run = runKestrel(c.words);
        EXPECT_EQ(run.result, -1);
        // The usage line spells out spatial even for the row that typed the alias spa. Only the
        // start is compared, since the option list follows.
        EXPECT_TRUE(
            startsWith(run.err, "Error: " + c.message + "\nUsage:\n  kestrel spatial import [file name] [flags]\n"))
            << run.err;
        // The blank line at the end of the searched text pins the wells option as the last one in
        // the list. Its default reads 12 also after the row that passed the unusable value many.
        EXPECT_NE(run.err.find("  -w, --wells int              indicates the number of wells in the well layout "
                               "(default 12)\n\n"),
                  std::string::npos)
            << run.err;
    }
}

TEST(KestrelTest, HelpOptionPrintsTheCommandHelp) {
    // No file name is given although import needs at least one, so help has to be answered before
    // the arguments are counted.
    const auto run = runKestrel({"spatial", "import", "--help"});
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(startsWith(run.out, "process the indicated manifest file\n\nUsage:\n"
                                    "  kestrel spatial import [file name] [flags]\n\nFlags:\n"
                                    "  -e, --errorFile string       overrides the default name of the warnings and "
                                    "errors file (default \"errors.json\")\n"))
        << run.out;
    // The help option does not stick to later calls.
    EXPECT_EQ(runKestrel({"spatial", "import"}).result, -1);
}

// The three calls form a chain in which each starts with the level and option values left by the
// one before. Reordering them or running one alone changes the expected texts.
TEST(KestrelTest, LogLevelWords) {
    // Capitals select quiet; an unknown word is reported in the level in force and selects debug.
    const auto quiet = runKestrel({"spatial", "import", "missing.csv", "--logLevel", "QUIET", "--kittype",
                                   "cytoprofiling", "--panelJsonFile", "", "--runParamsFile", "", "--wells", "1",
                                   "--output", "", "--errorFile", "/nonexistent-dir/errors.json"});
    EXPECT_EQ(quiet.result, -1);
    // The missing input fails the command, yet at the quiet level nothing about it reaches out.
    EXPECT_EQ(quiet.out, "");

    // Only the level is named here. The error file path in the missing directory is still the one
    // from the first call, which is why a write failure for it is expected on err below.
    const auto unknown = runKestrel({"spatial", "import", "missing.csv", "--logLevel", "loud"});
    EXPECT_EQ(unknown.result, -1);
    // The unknown-level line is judged by the quiet level left by the last
    // call; the issues that follow are printed at debug.
    EXPECT_TRUE(startsWith(unknown.out, "errors processing file: \n \nerror on line(s) [], error finding file to "
                                        "parse, open missing.csv: no such file or directory\n"))
        << unknown.out;
    EXPECT_NE(unknown.err.find("Error: An error ocurred writing the warnings/errors file: open "
                               "/nonexistent-dir/errors.json: no such file or directory\n"),
              std::string::npos)
        << unknown.err;

    // The same words as before now give another first line: the previous call ended at debug, so
    // the complaint about the word loud is let through.
    const auto again = runKestrel({"spatial", "import", "missing.csv", "--logLevel", "loud"});
    EXPECT_TRUE(startsWith(again.out, "unknown log level (loud), must be one of debug/error/quiet, default assumed "
                                      "(debug)\n"))
        << again.out;
    // Leaves the process at debug, the level that an unknown word would have selected as well.
    runKestrel({"spatial", "import", "missing.csv", "--logLevel", "debug"});
}

TEST(KestrelTest, ImportUsesOnlyTheFirstFile) {
    quillon::test::TempDir dir;
    quillon::test::writeFile(dir / "first.csv", "[Wells]\nWellLocation,WellLabel\nA1,L\n");
    // All these options are spelled out because earlier cases leave values behind, among them an
    // error file path that cannot be written.
    const auto run =
        runKestrel({"spa", "import", (dir / "first.csv").string(), (dir / "second-missing.csv").string(), "--logLevel",
                    "quiet", "--output", (dir / "out.json").string(), "--errorFile", (dir / "e.json").string(),
                    "--runParamsFile", "", "--kittype", "cytoprofiling", "--panelJsonFile", "", "--wells", "1"});
    // The second path is never created, so a result of 0 depends on import leaving it alone.
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_NE(quillon::test::readFile(dir / "out.json").find("\"WellLabel\": \"L\""), std::string::npos);
}
