// Every run-file reader against every truncation and single-byte corruption
// of a small valid file: it either reads the file or fails with one of the
// readers' own error kinds, never with anything else or a sanitizer report.

#include "common/haldenfiles/affine_xform.h"
#include "common/haldenfiles/bases.h"
#include "common/haldenfiles/filter.h"
#include "common/haldenfiles/locations.h"
#include "common/haldenfiles/zip_archive_stat.h"
#include "common/utils/errors.h"
#include "tests/common/haldenfiles/run_file_builder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> CODES = {0, 1, 2, 3, 1, 1, 2, 0, 3};
const std::vector<uint8_t> SCORES = {30, 0, 64, 12, 40, 41, 42, 43, 35};
const std::vector<uint8_t> FLIPS = {0xFF, 0x80, 0x01};

// Calls `read` with the valid bytes, every prefix, and every byte flipped by
// each of FLIPS; returns how many variants were read without error.
size_t readEveryVariant(const std::string& valid, const std::function<void(const std::string&)>& read) {
    std::vector<std::pair<std::string, std::string>> variants = {{"valid", valid}};
    for (size_t length = 0; length < valid.size(); ++length) {
        variants.emplace_back("cut at " + std::to_string(length), valid.substr(0, length));
    }
    for (size_t offset = 0; offset < valid.size(); ++offset) {
        for (const uint8_t flip : FLIPS) {
            std::string bytes = valid;
            bytes[offset] = static_cast<char>(bytes[offset] ^ flip);
            variants.emplace_back("flip " + std::to_string(flip) + " at " + std::to_string(offset), bytes);
        }
    }
    size_t accepted = 0;
    for (const auto& [label, bytes] : variants) {
        try {
            read(bytes);
            ++accepted;
        } catch (const lumora::InvalidFileError&) {
        } catch (const lumora::InvalidRegistrationError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << label << ": unexpected error: " << e.what();
        }
    }
    return accepted;
}

class RunFileFuzzTest : public testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        // A new file rather than a truncated one: rewriting a truncated file
        // makes some file systems flush it to disk every time.
        fs::remove(dir / name);
        writeFile(dir / name, bytes);
        return dir / name;
    }

    // Arrays sized for the expected polonies, as the barcoding job sizes them.
    void loadBases(const fs::path& file, uint64_t offset = 0, uint64_t size = 0) {
        std::vector<uint8_t> calls(CODES.size() * 2);
        std::vector<uint8_t> scores(CODES.size() * 2);
        lumora::Bases bases;
        bases.load(file, calls.data(), scores.data(), 2, 1, 2, false, offset, size, CODES.size());
        bases.load(file, calls.data(), scores.data(), 2, 0, 1, true, offset, size, CODES.size());
        bases.load(file, calls.data(), scores.data(), 2, 1, 1, true, offset, size, CODES.size());
    }

    TempDir dir;
};

TEST_F(RunFileFuzzTest, LooseBaseCalls) {
    EXPECT_GT(readEveryVariant(basesFile(CODES, SCORES, {4, 0, 5}),
                               [this](const std::string& bytes) { loadBases(write("b.bases", bytes)); }),
              0u);
}

TEST_F(RunFileFuzzTest, CompressedBaseCalls) {
    const std::string container = basesFile(CODES, SCORES, {4, 0, 5});
    // Corrupt the container itself, so that the damage reaches the parser.
    readEveryVariant(container, [this](const std::string& bytes) { loadBases(write("b.bases.gz", gzip(bytes))); });
    // Corrupt the gzip stream.
    readEveryVariant(gzip(container), [this](const std::string& bytes) { loadBases(write("b.bases.gz", bytes)); });
}

TEST_F(RunFileFuzzTest, ZipArchivesAndTheirMembers) {
    ZipBuilder zip;
    zip.add("TZ1/B_TZ1_C001.bases.gz", gzip(basesFile(CODES, SCORES)));
    zip.add({"TZ1/B_TZ1_C002.bases.gz", gzip(basesFile(CODES, SCORES)), 0, 0, std::nullopt, "ex"});
    const size_t accepted = readEveryVariant(zip.build(), [this](const std::string& bytes) {
        const fs::path archive = write("A01_C001.zip", bytes);
        const lumora::ZipArchiveStat stat(archive.string());
        for (const auto& [name, offset] : stat.filename2DataOffset) {
            loadBases(archive, offset, stat.filename2DataSize.at(name));
        }
    });
    EXPECT_GT(accepted, 0u);
}

TEST_F(RunFileFuzzTest, PassFilter) {
    EXPECT_GT(readEveryVariant(filterFile({1, 0, 1, 1, 0}, {2, 3}),
                               [this](const std::string& bytes) { lumora::Filter filter(write("f.filter", bytes)); }),
              0u);
}

TEST_F(RunFileFuzzTest, LocationsOfBothVersionsAndTheirTransform) {
    const std::vector<SubtileGeometry> geometry = {{0, 0, 10, 20, 5, 5}, {0, 0, 30, 40, 5, 5}};
    const fs::path xform = write("t.xform", xformFile(translation(1, 2)));
    for (const int version : {1, 2}) {
        SCOPED_TRACE(version);
        const std::string locations = locationsFile(version, geometry, {1, 2}, {4096, 4100, 4200, 4300, 1, 65535});
        EXPECT_GT(readEveryVariant(locations,
                                   [&](const std::string& bytes) {
                                       lumora::Locations loc(write("t.loc", bytes), xform, true, 2.0f);
                                       lumora::Locations untransformed(dir / "t.loc", false);
                                   }),
                  0u);
    }
    const fs::path locations = write("t.loc", locationsFile(2, geometry, {1, 2}, {1, 2, 3, 4, 5, 6}));
    EXPECT_GT(readEveryVariant(xformFile(translation(1, 2), 0.25f),
                               [&](const std::string& bytes) {
                                   lumora::Locations loc(locations, write("t.xform", bytes), true, 2.0f);
                               }),
              0u);
}

} // namespace
} // namespace quillon::test
