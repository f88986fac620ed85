#pragma once

// A run directory with a small cell mask and projection image, and a
// recording `cellprofiler` on PATH that hands over to the installed
// CellProfiler, or copies canned spreadsheets, or fails, as told.

#include "results/CellProfilerStats.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillon::test {

// The CellProfiler that scripts/setup.sh installs; tests that need its
// measurements are skipped where it is absent.
inline constexpr const char* INSTALLED_CELLPROFILER = "/opt/quillon-cellprofiler/bin/cellprofiler";

inline bool cellProfilerInstalled() {
    return ::access(INSTALLED_CELLPROFILER, X_OK) == 0;
}

// Records its parent's command line (to show the `timeout` wrapper), its
// arguments and its input list, then acts on CELLPROFILER_BEHAVIOUR:
// "exit:N" exits with N, "kill" kills itself, "canned" copies the canned
// spreadsheets of its project (CELLPROFILER_CANNED/sizeshape or /morphology)
// into the output folder, "drop:NAME" does the same without the spreadsheet
// NAME, anything else runs the installed CellProfiler.
inline constexpr const char* RECORDING_CELLPROFILER = R"sh(#!/bin/sh
record="$CELLPROFILER_RECORD"
{
  printf 'parent:'; /usr/bin/tr '\000' ' ' < /proc/$PPID/cmdline; printf '\n'
  for arg in "$@"; do printf 'arg:%s\n' "$arg"; done
} >> "$record"
previous=""
for arg in "$@"; do
  case "$previous" in
    -i) input="$arg" ;;
    -o) output="$arg" ;;
    -p) project="$arg" ;;
  esac
  previous="$arg"
done
/bin/cp "$input/input.csv" "$record.input.csv"
canned="$CELLPROFILER_CANNED/$(/usr/bin/basename "$project" .cpproj)"
case "$CELLPROFILER_BEHAVIOUR" in
  exit:*) exit "${CELLPROFILER_BEHAVIOUR#exit:}" ;;
  kill) kill -9 $$ ;;
  canned) exec /bin/cp "$canned"/*.csv "$output/" ;;
  drop:*)
    /bin/cp "$canned"/*.csv "$output/" || exit $?
    exec /bin/rm -f "$output/${CELLPROFILER_BEHAVIOUR#drop:}" ;;
esac
exec "$CELLPROFILER_INSTALLED" "$@"
)sh";

// A spreadsheet with the expected header and `rows` lines of values.
template <typename Kind>
std::string cannedSpreadsheet(int rows) {
    std::string text;
    for (const auto& column : Kind::COLUMNS) {
        text += (text.empty() ? "" : ",") + std::string(column);
    }
    for (int row = 1; row <= rows; ++row) {
        text += "\n";
        for (size_t column = 0; column < Kind::COLUMNS.size(); ++column) {
            text += (column == 0 ? "" : ",") + std::to_string(row);
        }
    }
    return text + "\n";
}

// Three square cells of 4x4, 6x6 and 8x8 pixels (labels 1 to 3), each in the
// middle of a 32x32 block whose projection value is 40 * 257 times the label
// (grey level 40 times the label once read as a fraction of the 16-bit
// range), so that resampling leaves the cell's intensity unchanged.
inline constexpr const char* WRITE_IMAGES = R"(
import sys, pathlib, numpy as np, tifffile
mask_path, projection_path = map(pathlib.Path, sys.argv[1:3])
mask = np.zeros((32, 96), dtype=np.uint16)
projection = np.zeros((32, 96), dtype=np.uint16)
for label, side in ((1, 4), (2, 6), (3, 8)):
    left = 32 * (label - 1)
    top = 16 - side // 2
    mask[top:top + side, left + top:left + top + side] = label
    projection[:, left:left + 32] = 40 * 257 * label
for path, image in ((mask_path, mask), (projection_path, projection)):
    path.parent.mkdir(parents=True, exist_ok=True)
    tifffile.imwrite(path, image)
)";

inline constexpr int FIXTURE_CELLS = 3;

class CellProfilerFixture : public ::testing::Test {
protected:
    TempDir root;
    std::filesystem::path bin = root / "bin";
    std::filesystem::path runDirectory = root / "run";
    std::filesystem::path temporaryDirectory = root / "tmp";
    std::filesystem::path record = root / "record";
    std::filesystem::path canned = root / "canned";
    std::filesystem::path maskPath = runDirectory / "CellSegmentation/WellA1/T1_Cell.tif";
    std::filesystem::path projectionPath = runDirectory / "Projection/WellA1/I01_T1_CD3.tif";
    ScopedEnvironment environment;
    LogCapture log;

    void SetUp() override {
        writeFile(bin / "cellprofiler", RECORDING_CELLPROFILER);
        std::filesystem::permissions(bin / "cellprofiler", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(temporaryDirectory);
        usePath(bin.string() + ":/usr/bin:/bin");
        environment.set("CELLPROFILER_RECORD", record.string());
        environment.set("CELLPROFILER_INSTALLED", INSTALLED_CELLPROFILER);
        environment.set("CELLPROFILER_CANNED", canned.string());
        writeFile(canned / "sizeshape/CellMaskObjects.csv",
                  cannedSpreadsheet<CellProfilerStats::SizeShape>(FIXTURE_CELLS));
        writeFile(canned / "morphology/CellMaskObjects.csv",
                  cannedSpreadsheet<CellProfilerStats::Morphology>(FIXTURE_CELLS));
        writeFile(canned / "morphology/CellMaskObjectsReducedResolution.csv",
                  cannedSpreadsheet<CellProfilerStats::MorphologyMinRes>(FIXTURE_CELLS));
        environment.set("CELLPROFILER_BEHAVIOUR", std::nullopt);
        const auto result = runPython(WRITE_IMAGES, {maskPath.string(), projectionPath.string()});
        ASSERT_EQ(result.exitStatus, 0) << result.output;
    }

    void usePath(const std::string& path) { environment.set("PATH", path); }
    void behave(const std::string& behaviour) { environment.set("CELLPROFILER_BEHAVIOUR", behaviour); }

    bool logged(const std::string& text) const { return log.text().find(text) != std::string::npos; }

    // The recorded lines that start with `prefix`, without it.
    std::vector<std::string> recorded(const std::string& prefix) const {
        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line.substr(prefix.size()));
            }
        }
        return lines;
    }
};

} // namespace quillon::test
