// The per-tile binary run files: the sectioned container itself, base calls
// (loose and gzip-compressed), pass filter, polony locations (spatial and
// sequencing layouts) and the registration transform. Their one error kind for
// a bad file is lumora::InvalidFileError.
#include "common/haldenfiles/affine_xform.h"
#include "common/haldenfiles/bases.h"
#include "common/haldenfiles/binary_file.h"
#include "common/haldenfiles/filter.h"
#include "common/haldenfiles/locations.h"
#include "common/utils/errors.h"
#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

using namespace lumora;
using quillon::fuzz::FuzzInput;

// The numbering ties saved inputs to readers, so inserting or reordering entries sends an existing
// corpus to other readers. NUM_READERS is also the value for an empty input, which reaches the
// default case.
enum Reader : uint8_t {
    LooseBases,
    CompressedBases,
    PassFilter,
    SpatialLocations,
    Locations1D,
    Transform,
    Container,
    NUM_READERS
};

// Larger tiles take time without reaching new code.
constexpr uint64_t MAX_UNPACKED_POLONIES = 1 << 16;
// Blocks read from a bare container, so that a table of huge counts stays quick.
constexpr int32_t MAX_BLOCKS_PER_SECTION = 8;

// Serves loose and compressed files alike. The cycle's blocks are read first because their score
// count sizes every buffer used afterwards.
void readBases(const std::filesystem::path& path) {
    Bases bases;
    const Bases::CycleBlocks blocks = bases.readCycleBlocks(path, 0, 0, 0);
    const uint64_t numPolonies = blocks.numScores;
    // The count comes from the file, so it is checked before anything is allocated from it.
    // Exactly 65536 polonies still pass; 65537 do not.
    if (numPolonies == 0 || numPolonies > MAX_UNPACKED_POLONIES) {
        return;
    }
    std::vector<uint32_t> keys(numPolonies);
    std::vector<uint16_t> noCalls(numPolonies);
    Bases::addCycleToIndexKeys(path.string(), blocks, keys.data(), noCalls.data(), numPolonies, 2, 1);

    constexpr int NUM_CYCLES = 3;
    constexpr int BYTES_PER_POLONY = 2; // the 4-bit layout: two cycles a byte
    std::vector<uint8_t> calls(numPolonies * NUM_CYCLES);
    std::vector<uint8_t> scores(numPolonies * NUM_CYCLES);
    // Here each polony has three bytes, one per cycle, and cycle index 2 is the last of them. With
    // 100 polonies each buffer holds 300 bytes.
    bases.load(path, calls.data(), scores.data(), NUM_CYCLES, 2, NUM_CYCLES, false, 0, 0, numPolonies);
    // Cycles 0 and 1 share one byte in the packed layout, so both halves are written. The buffers
    // are reused; two bytes per polony fit within the three allocated.
    for (int cycle = 0; cycle < 2; ++cycle) {
        bases.load(path, calls.data(), scores.data(), NUM_CYCLES, cycle, BYTES_PER_POLONY, true, 0, 0, numPolonies);
    }
    std::vector<uint16_t> gc(numPolonies);
    std::vector<uint16_t> pf(numPolonies);
    bases.updatePFThresholdAndGCCount(path, gc.data(), pf.data(), 0, 0, numPolonies);
}

// Walks the blocks the header describes, under small caps, and carries on past blocks that cannot
// be read. A bad header still throws to the caller.
void readContainer(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    // The copies below touch bytes 0 to 3 and 8 to 11, so at least twelve bytes are needed.
    if (size < sizeof(int32_t) * 3) {
        return;
    }
    // Any kind of file: the header's own magic number and major version are expected.
    int32_t magic = 0;
    int32_t major = 0;
    std::memcpy(&magic, data, sizeof(magic));
    std::memcpy(&major, data + 2 * sizeof(int32_t), sizeof(major));
    std::ifstream in(path, std::ios::binary);
    const BinaryFileHeader header = BinaryFile<uint16_t>::readHeader(in, path.string(), magic, major);
    for (size_t s = 0; s < header.sections.size(); ++s) {
        const BinaryFileSection& section = header.sections[s];
        // A claimed 1000 cycles becomes 8, while a zero or negative count passes through the
        // minimum and simply gives no iterations.
        const int32_t cycles = std::min(section.numCycles, MAX_BLOCKS_PER_SECTION);
        const int32_t channels = std::min(section.numChannels, MAX_BLOCKS_PER_SECTION);
        const int32_t subtiles =
            std::min(static_cast<int32_t>(section.numEntriesPerSubtile.size()), MAX_BLOCKS_PER_SECTION);
        for (int32_t c = 0; c < cycles; ++c) {
            for (int32_t h = 0; h < channels; ++h) {
                // Index -1 is tried before the numbered subtiles: three subtiles give -1, 0, 1 and
                // 2, and an empty list still gives -1. At the caps this makes 8 * 8 * 9 = 576
                // loads per section.
                for (int32_t t = -1; t < subtiles; ++t) {
                    try {
                        BinaryFile<uint16_t>::loadData(in, path.string(), header, t, static_cast<int32_t>(s), c, h);
                    } catch (const InvalidFileError&) {
                        // A failed read leaves error flags on the shared stream, and with them set
                        // the loads of later blocks would fail too.
                        in.clear();
                    }
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInput::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    const quillon::fuzz::Selected in = quillon::fuzz::select(input, inputSize, NUM_READERS);
    // Only the documented error kind is swallowed. Another exception type leaves the function and
    // the fuzzer reports it as a crash.
    try {
        switch (in.reader) {
        case LooseBases:
            readBases(FuzzInput::write("T_C001.bases", in.data, in.size));
            break;
        case CompressedBases:
            readBases(FuzzInput::write("T_C001.bases.gz", in.data, in.size));
            break;
        case PassFilter:
            Filter(FuzzInput::write("T.filter", in.data, in.size));
            break;
        case SpatialLocations:
            Locations(FuzzInput::write("T.loc", in.data, in.size), true);
            break;
        case Locations1D:
            Locations(FuzzInput::write("T.loc", in.data, in.size), false);
            break;
        case Transform:
            AffineXform(FuzzInput::write("T.xform", in.data, in.size), 0, 0, -1);
            break;
        case Container:
            // The raw bytes go along with the path because the expected magic number and version
            // are taken from them.
            readContainer(FuzzInput::write("T.bin", in.data, in.size), in.data, in.size);
            break;
        default:
            break;
        }
    } catch (const InvalidFileError&) {
    }
    return 0;
}
