// The base-call zip archives (central directory, the run's member index and
// reading a member's gzip stream at its offset) and whole-buffer gzip
// inflation. A bad archive or stream is a lumora::InvalidFileError; a name the
// index does not hold is a lumora::MissingFileError.
#include "common/haldenfiles/bases.h"
#include "common/haldenfiles/bases_archive_manager.h"
#include "common/haldenfiles/gzip_decompressor.h"
#include "common/haldenfiles/little_endian.h"
#include "common/haldenfiles/zip_archive_stat.h"
#include "common/utils/errors.h"
#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <vector>

namespace {

using namespace lumora;
using quillon::fuzz::FuzzInput;

enum Reader : uint8_t { Archive, GZip, NUM_READERS };

constexpr size_t MAX_MEMBERS_READ = 8;
constexpr size_t GZIP_TRAILER_SIZE = 8;
// Sizes claimed by a stream's trailer beyond this are not allocated.
constexpr size_t MAX_INFLATED_SIZE = 1 << 20;
// A buffer smaller than most streams, so that short outputs are tried too.
constexpr size_t SMALL_OUTPUT_SIZE = 64;

const char* const RUN_DIRECTORY = "run";
const char* const ARCHIVE = "run/BaseCalling/BaseCalls/B01_C001.zip";

void readArchive(const uint8_t* data, size_t size) {
    const std::filesystem::path path = FuzzInput::write(ARCHIVE, data, size);
    const ZipArchiveStat stat(path.string());
    const BasesArchiveManager index(FuzzInput::directory() / RUN_DIRECTORY, true, true);
    Bases bases;
    size_t membersRead = 0;
    for (const auto& [name, offset] : stat.filename2DataOffset) {
        // Every member of the directory must be found by its name.
        const ArchiveEntry entry = index.getArchiveEntryFromFilename(name);
        if (membersRead++ == MAX_MEMBERS_READ) {
            break;
        }
        try {
            bases.readCycleBlocks(entry.archive, entry.offset, entry.size, 0);
        } catch (const InvalidFileError&) {
        }
    }
    try {
        index.getArchiveEntry("L1R02C02S1", "B01", 1, "1");
    } catch (const MissingFileError&) {
    }
}

void inflate(const uint8_t* data, size_t size) {
    const GZipDecompressor decompressor;
    size_t claimed = 0;
    if (size >= GZIP_TRAILER_SIZE) {
        claimed = readLittleEndian<uint32_t>(data + size - GZIP_TRAILER_SIZE);
    }
    std::vector<uint8_t> out(std::min(claimed, MAX_INFLATED_SIZE));
    try {
        decompressor.decompress(data, size, out.data(), out.size());
    } catch (const InvalidFileError&) {
    }
    std::vector<uint8_t> small(SMALL_OUTPUT_SIZE);
    decompressor.decompress(data, size, small.data(), small.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInput::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    const quillon::fuzz::Selected in = quillon::fuzz::select(input, inputSize, NUM_READERS);
    try {
        switch (in.reader) {
        case Archive:
            readArchive(in.data, in.size);
            break;
        case GZip:
            inflate(in.data, in.size);
            break;
        default:
            break;
        }
    } catch (const InvalidFileError&) {
    }
    return 0;
}
