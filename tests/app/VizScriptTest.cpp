/*
 * Checks the object that writes a Python visualization script to a temporary directory, builds the
 * command line for it and runs it. Construction writes the script and destruction removes it, so
 * the object must live for as long as the script is needed. A failing script raises an exception
 * when visualization is the whole run and does not in an ordinary run. Shell commands take the
 * place of the interpreter, so the failures do not depend on Python.
 */
#include "app/VizScript.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using quillon::test::readFile;
using quillon::test::sourceDir;
using quillon::test::TempDir;

TEST(VizScriptTest, WritesItsScriptPrivatelyAndRemovesItWhenReleased) {
    TempDir tmp;
    std::filesystem::path script;
    {
        // The inner scope ends the object's life before the test does. The path is copied out
        // first, because the object can no longer be asked for it when the removal is checked.
        VizScript viz("/run", "/out", tmp.path(), "/out/Logs");
        script = viz.getScriptPath();
        EXPECT_EQ(script.parent_path(), tmp.path());
        EXPECT_TRUE(std::regex_match(script.filename().string(), std::regex("[0-9A-Za-z]{10}")));
        EXPECT_EQ(readFile(script), readFile(sourceDir() / "resources" / "scripts" / "visualization_preprocessing.py"));
        EXPECT_EQ(viz.getLogFile(), std::filesystem::path("/out/Logs/Visualization.log"));
    }
    EXPECT_FALSE(std::filesystem::exists(script));
}

TEST(VizScriptTest, CommandLineFollowsTheRunKindAndThreadCount) {
    TempDir tmp;
    // The space and the apostrophe must come through unchanged. Each path is a single element of
    // the argument list, so quoting or escaping it for a shell would alter it.
    VizScript viz("/runs/my run", "/out/it's here", tmp.path(), "/out/Logs");
    const struct {
        bool visualizationOnly;
        uint64_t processes;
        // An ordinary run points to its own output directory, while a visualization-only run
        // points to the results already stored under the run directory.
        std::string cytoprofilingDir;
        // The expected values follow a quarter of the process count, rounded down but at least 1:
        // 3 gives 1, 4 gives 1, 8 and 10 give 2.
        std::string pyramidProcesses;
    } cases[] = {
        {false, 1, "/out/it's here", "1"},
        {false, 3, "/out/it's here", "1"},
        {false, 4, "/out/it's here", "1"},
        {false, 10, "/out/it's here", "2"},
        {true, 8, "/runs/my run/Cytoprofiling/Instrument", "2"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> expected = {
            "/usr/bin/python3",
            viz.getScriptPath().string(),
            "/runs/my run",
            "/out/it's here/visualization",
            "--cytoprofiling-dir",
            c.cytoprofilingDir,
            "--analysis-dir",
            "/out/it's here",
            "--processes",
            std::to_string(c.processes),
            "--transcript-processes",
            std::to_string(c.processes),
            "--zarr-processes",
            c.pyramidProcesses,
        };
        EXPECT_EQ(viz.commandLine(c.visualizationOnly, c.processes, "/usr/bin/python3"), expected)
            << "visualization only " << c.visualizationOnly << ", processes " << c.processes;
    }
}

TEST(VizScriptTest, AFailingScriptIsAWarningUnlessTheRunIsVisualizationOnly) {
    TempDir tmp;
    TempDir logs;
    VizScript viz(tmp.path(), tmp.path(), tmp.path(), logs.path());
    const std::string expected =
        "Failed to generate visualization files. See log for details: " + viz.getLogFile().string();
    // An interpreter that always fails stands in for a script that fails.
    EXPECT_NO_THROW(viz.generateViz(false, 1, "/bin/false"));
    try {
        viz.generateViz(true, 1, "/bin/false");
        FAIL() << "a failed visualization-only run reported success";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
    }
    // The message sends the reader to this log, so it must exist even though /bin/false prints
    // nothing.
    EXPECT_TRUE(std::filesystem::exists(viz.getLogFile()));
}

// What a failed or stopped script wrote is removed in both kinds of run, so
// that no part of a visualization passes for the whole.
TEST(VizScriptTest, AFailedScriptLeavesNoVisualization) {
    for (const bool visualizationOnly : {false, true}) {
        TempDir tmp;
        TempDir logs;
        // Arguments: script, run directory, the visualization directory, ...
        quillon::test::writeFile(tmp / "python", "#!/bin/sh\n"
                                                 "mkdir -p \"$3/zarr\" && echo partial > \"$3/zarr/0\"\n"
                                                 "exit 1\n");
        std::filesystem::permissions(tmp / "python", std::filesystem::perms::owner_all);
        VizScript viz(tmp / "run", tmp / "out", tmp.path(), logs.path());
        try {
            viz.generateViz(visualizationOnly, 1, tmp / "python");
        } catch (const std::runtime_error&) {
            // Only the visualization-only run may throw; an ordinary run that gets here fails the
            // test.
            EXPECT_TRUE(visualizationOnly);
        }
        // The cleanup must stop at the visualization folder, since the output directory around it
        // also holds the other results of a run.
        EXPECT_TRUE(std::filesystem::exists(tmp / "out"));
        EXPECT_FALSE(std::filesystem::exists(tmp / "out" / VizScript::OUTPUT_DIRECTORY)) << visualizationOnly;
    }
}
