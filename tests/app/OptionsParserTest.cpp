/*
 * Checks how command lines become option values, error messages and printed text. Most tests go
 * through one helper, which builds an argv from words, runs ParseOptions while stdout is captured,
 * and returns the parser, the error text and the output together. A thrown std::runtime_error is
 * turned into a string, so a failing parse can be compared by its message like any other result.
 * Tests that need a run folder use a temporary one, and the failing cases also check that it is
 * still empty afterwards.
 */
#include "app/OptionsParser.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Parses a command line given as words (the program name is added).
struct Parsed {
    // Held by shared pointer so the parser outlives parse() and can be inspected whether or not
    // parsing threw.
    std::shared_ptr<OptionsParser> options;
    // Message of the std::runtime_error that ParseOptions threw; it keeps its initial empty value
    // when parsing returns normally.
    std::string error;
    std::string stdoutText;
};

Parsed parse(std::vector<std::string> words) {
    // The program name goes in before any pointer is taken. Inserting later would move the strings
    // and leave argv pointing at stale characters.
    words.insert(words.begin(), "quillon");
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    // The array ends in a null pointer as main's argv does, and the count passed below leaves it
    // out: parse({run}) passes argc 2 with three pointers.
    argv.push_back(nullptr);
    Parsed parsed{std::make_shared<OptionsParser>(), "", ""};
    // The capture has to be closed before the helper returns, so the exception is caught here and
    // not in the tests. Only std::runtime_error is caught; another type would leave the helper
    // with the capture still open.
    testing::internal::CaptureStdout();
    try {
        parsed.options->ParseOptions(static_cast<int>(words.size()), argv.data());
    } catch (const std::runtime_error& e) {
        parsed.error = e.what();
    }
    parsed.stdoutText = testing::internal::GetCapturedStdout();
    return parsed;
}

} // namespace

TEST(OptionsParserTest, Defaults) {
    // ParseOptions is never called here, so these are the values set by construction alone, before
    // any command line has had an effect.
    OptionsParser options;
    EXPECT_EQ(options.versionLine, "quillon version 1.3.0.1952915092");
    EXPECT_TRUE(options.run);
    EXPECT_EQ(options.numThreads, 1u);
    EXPECT_EQ(options.logLevel, "info");
    EXPECT_EQ(options.python, "/usr/bin/python3");
    EXPECT_EQ(options.plinth, "plinth");
    EXPECT_EQ(options.bowtie, "bowtie");
    EXPECT_EQ(options.bowtieBuild, "bowtie-build");
    EXPECT_EQ(options.samtools, "samtools");
    EXPECT_TRUE(options.errorOnInvalid);
    EXPECT_FALSE(options.errorOnMissing);
    EXPECT_TRUE(options.runCellProfiler);
    EXPECT_EQ(options.maxUnassigned, 30);
    EXPECT_FLOAT_EQ(options.resolutionFactor, 2.0f);
    EXPECT_EQ(options.usage, OptionsParser::BASE_USAGE_STATEMENT);
}

TEST(OptionsParserTest, ErrorMessages) {
    quillon::test::TempDir dir;
    const std::string run = dir.path().string();
    // The numbers sit at the edges of the accepted ranges: 1025 is one above the thread limit, and
    // 0 and 10001 lie just outside 1-10000. 4294967297 is 2^32 + 1, which would turn into a valid
    // 1 if it were cut to 32 bits, so it has to be refused before any narrowing.
    const struct {
        std::vector<std::string> words;
        std::string message;
        // True for the three cases with a wrong or empty positional argument, which print the
        // usage text as well as throwing. A bad option or option value prints nothing.
        bool usagePrinted;
    } cases[] = {
        {{run, "-j", "x"}, "Num threads must be an integer", false},
        {{run, "-j", "4294967297"}, "Num threads must be an integer", false},
        {{run, "-j", "-2"}, "Num threads must not be negative", false},
        {{run, "-j", "1025"}, "Num threads must be at most 1024", false},
        {{run, "-j", "100000"}, "Num threads must be at most 1024", false},
        {{run, "-u", "5x"}, "Max unassigned must be an integer", false},
        {{run, "-u", "0"}, "Max unassigned must be an integer from 1-10000", false},
        {{run, "-u", "10001"}, "Max unassigned must be an integer from 1-10000", false},
        {{run, "-u", "99999999999999999999"}, "Max unassigned must be an integer from 1-10000", false},
        {{run, "-R", "manifest.txt"}, "Custom run manifest must have extension .csv or .json", false},
        {{run, "-M", "tca"}, "Custom TCA manifest must have extension .csv or .json", false},
        {{run, "-P", (dir / "no-python").string()},
         "Python executable does not exist " + (dir / "no-python").string(),
         false},
        {{run, "--resolution-factor", "3"}, "Invalid command line option: 3", false},
        {{run, "-f3"}, "Invalid command line option: -f3", false},
        {{run, "--bogus"}, "Invalid command line option: --bogus", false},
        {{run, "-x"}, "Invalid command line option: -x", false},
        {{run, "--tile"}, "Command line option requires an argument: --tile", false},
        {{run, "-t"}, "Command line option requires an argument: -t", false},
        {{}, "Invalid number of positional args", true},
        {{run, run}, "Invalid number of positional args", true},
        {{""}, "Undefined run folder", true},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.words);
        EXPECT_EQ(parsed.error, c.message) << testing::PrintToString(c.words);
        EXPECT_EQ(parsed.stdoutText, c.usagePrinted ? OptionsParser::BASE_USAGE_STATEMENT : "")
            << testing::PrintToString(c.words);
    }
    // Nothing was created in the run directory by any failed parse.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(OptionsParserTest, AnInvalidFilterNamesTheOptionAndWhatWasGiven) {
    quillon::test::TempDir dir;
    const std::string run = dir.path().string();
    // The wording of a std::regex_error belongs to the standard library and differs between
    // implementations. Compiling the same pattern here yields the expected text without tying the
    // test to one library.
    const auto regexLibraryText = [](const std::string& pattern) -> std::string {
        try {
            std::regex compiled(pattern, std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            return e.what();
        }
        // Reached only if the pattern turns out to be valid, which would make its table entry
        // pointless. ADD_FAILURE marks the test failed but lets it go on.
        ADD_FAILURE() << pattern << " compiles";
        return "";
    };
    // A tile message quotes the pattern and adds the library's explanation. A list message repeats
    // the whole list and not just the bad item: "A1,[" is reported in full although A1 alone is
    // fine.
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{run, "--tile", "["}, "Invalid --tile pattern '[': " + regexLibraryText("[")},
        {{"-t", "L1R0(1", run}, "Invalid --tile pattern 'L1R0(1': " + regexLibraryText("L1R0(1")},
        // Lists of names, not patterns: their message names the list and what was given.
        {{run, "--well", "A-1"}, "Invalid characters in well list: A-1"},
        {{run, "-w", "A1,["}, "Invalid characters in well list: A1,["},
        {{run, "--batch", "B01,B_2"}, "Invalid characters in batch list: B01,B_2"},
        {{run, "-b", "["}, "Invalid characters in batch list: ["},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.words);
        EXPECT_EQ(parsed.error, c.message) << testing::PrintToString(c.words);
        EXPECT_EQ(parsed.stdoutText, "") << testing::PrintToString(c.words);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(OptionsParserTest, ValuesAndPositionalAnywhere) {
    quillon::test::TempDir dir;
    const std::string run = dir.path().string();
    // The run folder is the first word here and the last word in the second parse below, so
    // positional arguments are tried on both sides of the options.
    const Parsed first = parse({run,
                                "--num-threads",
                                "4",
                                "-w",
                                "a1, b2,,A1",
                                "-b",
                                ",, ,",
                                "-o",
                                "out",
                                "-R",
                                "manifest.CSV",
                                "-M",
                                "tca.json",
                                "-O",
                                "-I",
                                "/opt/bb",
                                "-u",
                                "10000",
                                "-n",
                                "-m",
                                "-s",
                                "-H",
                                "-T",
                                "-l",
                                "Debug",
                                "-t",
                                "A1.*",
                                "-P",
                                "/bin/sh"});
    ASSERT_EQ(first.error, "");
    const OptionsParser& o = *first.options;
    EXPECT_EQ(o.numThreads, 4u);
    // "a1, b2,,A1" splits at the commas into a1, b2, an empty item and A1. Spaces are trimmed,
    // letters become upper case, the empty item is dropped and the two spellings of A1 merge in
    // the set, which leaves A1 and B2.
    EXPECT_EQ(o.wells, (std::set<std::string>{"A1", "B2"}));
    // A list made only of commas and spaces yields an empty set and no error.
    EXPECT_TRUE(o.batches.empty());
    EXPECT_EQ(o.runFolder, run);
    EXPECT_EQ(o.output, "out");
    // The extension is matched without regard to case, so manifest.CSV counts as CSV.
    EXPECT_TRUE(o.runManifestIsCsv);
    EXPECT_FALSE(o.tcaManifestIsCsv);
    EXPECT_TRUE(o.visualization);
    // The first parse gives -O and no -V, yet both flags are set. The second parse gives -V and
    // sets only the first of them.
    EXPECT_TRUE(o.visualizationOnly);
    EXPECT_EQ(o.bowtieBuild, "/opt/bb");
    // Setting the build tool with -I leaves the aligner at its default; neither path is derived
    // from the other.
    EXPECT_EQ(o.bowtie, "bowtie");
    EXPECT_FALSE(o.skipHtmlReport == false);
    EXPECT_EQ(o.maxUnassigned, 10000);
    EXPECT_FALSE(o.errorOnInvalid);
    EXPECT_TRUE(o.errorOnMissing);
    EXPECT_FALSE(o.runCellProfiler);
    EXPECT_TRUE(o.verboseTransfer);
    EXPECT_EQ(o.logLevel, "Debug"); // checked later, when the logger is made
    EXPECT_EQ(o.tileRegex, "A1.*");
    // An assertion and not an expectation, because the next lines dereference the optional.
    // std::regex_match needs the whole name to fit, so B1R02 fails on its first character.
    ASSERT_TRUE(o.tilePattern.has_value());
    EXPECT_TRUE(std::regex_match("A1R02", *o.tilePattern));
    EXPECT_FALSE(std::regex_match("B1R02", *o.tilePattern));

    // The long and the short form set the same field and the later one wins: 4 is replaced by 0.
    const Parsed before = parse({"--num-threads", "4", "-V", "-j", "0", run});
    ASSERT_EQ(before.error, "");
    EXPECT_EQ(before.options->numThreads, 0u); // accepted here, fails when the first job is queued
    EXPECT_TRUE(before.options->visualization);
    EXPECT_FALSE(before.options->visualizationOnly);
}

TEST(OptionsParserTest, DefaultOutputIsTimestampedAndMustNotExist) {
    quillon::test::TempDir dir;
    const Parsed parsed = parse({dir.path().string()});
    ASSERT_EQ(parsed.error, "");
    const std::string name = parsed.options->output.filename().string();
    EXPECT_EQ(parsed.options->output.parent_path(), dir / "Cytoprofiling");
    // Sixteen characters with T at index 8 and Z at index 15 fit the form YYYYMMDDTHHMMSSZ: eight
    // for the date, T, six for the time, Z.
    ASSERT_EQ(name.size(), 16u);
    EXPECT_EQ(name[8], 'T');
    EXPECT_EQ(name[15], 'Z');

    // Two runs in the same second collide.
    std::filesystem::create_directories(parsed.options->output);
    // The clash needs both parses to arrive at the same second. If the clock ticks in between, the
    // new name is free and no error comes, so the test is skipped and not failed.
    const Parsed again = parse({dir.path().string()});
    if (again.error.empty()) {
        GTEST_SKIP() << "the clock moved to the next second";
    }
    EXPECT_EQ(again.error, "Output directory exists " + parsed.options->output.string() +
                               ". Did you attempt two executions in the same second?");
}

TEST(OptionsParserTest, HelpAndVersionStopParsing) {
    // "-j x" is an error in the ErrorMessages test and so is a missing run folder, yet neither is
    // reported here: -h ends parsing before the later words are looked at. The cleared run flag
    // tells the caller not to start a run.
    const Parsed help = parse({"-h", "-j", "x"});
    EXPECT_EQ(help.error, "");
    EXPECT_FALSE(help.options->run);
    EXPECT_EQ(help.stdoutText, OptionsParser::BASE_USAGE_STATEMENT);

    const Parsed version = parse({"--version", "--bogus"});
    EXPECT_EQ(version.error, "");
    EXPECT_FALSE(version.options->run);
    EXPECT_EQ(version.stdoutText, "quillon version 1.3.0.1952915092\n");

    const Parsed kestrel = parse({"--kestrel-version"});
    EXPECT_EQ(kestrel.error, "");
    EXPECT_FALSE(kestrel.options->run);
    EXPECT_EQ(kestrel.stdoutText, "kestrel version 2.16.0.1894967288\n\n");
}
