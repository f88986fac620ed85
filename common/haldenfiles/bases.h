#pragma once

#include "common/haldenfiles/binary_file.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// Reader of one base-call file (one tile, Z plane, batch and cycle) in any of
// its storage forms: a loose container (".bases"), a gzip-compressed container
// (".bases.gz") or such a gzip stream stored in a per-cycle zip archive
// (".zip", located by offset and size). `load` unpacks one cycle of calls and
// scores into the caller's polony-major arrays.
class Bases {
public:
    static constexpr int32_t EXPECTED_MAGIC_NUMBER = 0x45534142; // "BASE"
    static constexpr int32_t EXPECTED_VERSION = 1;
    static constexpr int32_t BITS_PER_BASE = 2;
    static constexpr int32_t BITS_PER_SCORE = 8;
    static constexpr uint8_t BASE_BIT_MASK = 3;
    static constexpr int32_t BASECALL_SECTION = 0;
    static constexpr int32_t QSCORE_SECTION = 1;
    static constexpr int32_t ALL_SUBTILES = BinaryFileBase::ALL_SUBTILES;

    static constexpr uint8_t PF_THRESH = 15;
    static constexpr uint8_t FOUR_BIT_NO_CALL_BYTE = 15;
    static constexpr uint8_t MAX_QUALITY_SCORE = 64;

    // "BaseCalling/BaseCalls/<tile>Z<z>/<batch>_<tile>Z<z>_C<cycle>.bases.gz"
    static std::filesystem::path getFilename(const std::filesystem::path& analysisDir, const std::string& batchID,
                                             const std::string& tile, int cycle, const std::string& zName);
    // Sequencing runs: "BaseCalls/<tile>/<read>_<tile>_C<cycle>.bases.gz"
    static std::filesystem::path getFilename(const std::filesystem::path& analysisDir, const std::string& read,
                                             const std::string& tile, int cycle);

    // Writes column `cycleIdx` of the polony-major arrays (`numCycles` columns):
    // in the 2-bit layout one channel code per byte, in the 4-bit layout one
    // one-hot nibble per cycle, `numBytesPerPolony` bytes per polony.
    // `dataOffset` and `dataSize` locate a member of a ".zip" file;
    // `expectedNumPolonies` 0 accepts any polony count.
    void load(const std::filesystem::path& filename, uint8_t* callsDst, uint8_t* scoresDst, int numCycles, int cycleIdx,
              int numBytesPerPolony, bool fourBitsPerBase, uint64_t dataOffset, uint64_t dataSize,
              uint64_t expectedNumPolonies);

    // Sets one whole cycle to no-call (4-bit layout only).
    static void loadNoCalls(uint8_t* callsDst, int numBytesPerPolony, int cycleIdx, uint64_t numPolonies,
                            bool fourBitsPerBase);

    // Per-polony counters accumulated over cycles, one file per call.
    void updateGCCount(const std::filesystem::path& filename, uint16_t* gcCount, uint64_t dataOffset, uint64_t dataSize,
                       uint64_t expectedNumPolonies);
    void updatePFThreshold(const std::filesystem::path& filename, uint16_t* pfThreshCount, uint64_t dataOffset,
                           uint64_t dataSize, uint64_t expectedNumPolonies);
    void updatePFThreshold(const std::filesystem::path& filename, uint16_t* pfThreshCount, const uint8_t* thresholds,
                           uint64_t dataOffset, uint64_t dataSize, uint64_t expectedNumPolonies);
    void updatePFThresholdAndGCCount(const std::filesystem::path& filename, uint16_t* gcCount, uint16_t* pfThreshCount,
                                     uint64_t dataOffset, uint64_t dataSize, uint64_t expectedNumPolonies);

    // The container as a stream: the file itself for ".bases", else an
    // `imemstream` over `inflatedBuffer`, which the next call replaces.
    // `expectedNumPolonies` (0: unknown) bounds the inflated size.
    std::unique_ptr<std::istream> getInputStream(const std::filesystem::path& filename, uint64_t dataOffset,
                                                 uint64_t dataSize, uint64_t expectedNumPolonies = 0);

    BinaryFileHeader readHeader(const std::filesystem::path& filename, std::istream& dataStream, uint64_t dataOffset,
                                uint64_t dataSize, uint64_t expectedNumPolonies) const;

    // The call and score blocks of one base-call file, viewed where they lie
    // in the reader's buffers: valid until the reader's next call.
    struct CycleBlocks {
        const uint8_t* calls = nullptr;  // 2 bits per polony, the first polony in the low bits
        size_t numCallBytes = 0;         // the polony count / 4, truncated
        const uint8_t* scores = nullptr; // one byte per polony
        size_t numScores = 0;            // the polony count
    };
    // Reads and checks one file like `load`, without copying its blocks out of
    // the inflated container; the buffers are reused from file to file.
    CycleBlocks readCycleBlocks(const std::filesystem::path& filename, uint64_t dataOffset, uint64_t dataSize,
                                uint64_t expectedNumPolonies);

    // Adds cycle `cycleIdx` of an index of `numCycles` cycles to per-polony
    // index keys as the demultiplexer reads them (see `Demultiplexer::demuxKeys`):
    // the call's 2-bit code at field (numCycles - 1 - cycleIdx) of `keys`, and
    // that bit of `noCallMasks` set where the score is 0 or the call is not in
    // the file. Both arrays hold `numPolonies` entries and must start at 0 in
    // that field. The whole cycle is added before an invalid score is reported,
    // as `load` writes every call before it checks the scores.
    static void addCycleToIndexKeys(const std::string& filename, const CycleBlocks& blocks, uint32_t* keys,
                                    uint16_t* noCallMasks, uint64_t numPolonies, int numCycles, int cycleIdx);

    // The unpacking steps of `load`; the buffers are the call and score
    // sections' blocks, which `readHeader` has checked to cover the same polonies.
    static void unpackBaseCalls(const std::vector<uint8_t>& baseCallBuffer, uint8_t* callsDst, int numCycles,
                                int cycleIdx);
    static void unpackQualityScores(const std::string& filename, const std::vector<uint8_t>& qScoreBuffer,
                                    uint8_t* scoresDst, int numCycles, int cycleIdx);
    static void unpackFourBitBaseCallsEven(const std::string& filename, const std::vector<uint8_t>& baseCallBuffer,
                                           const std::vector<uint8_t>& qScoreBuffer, uint8_t* callsDst,
                                           uint8_t* scoresDst, int numCycles, int numBytesPerPolony, int cycleIdx);
    static void unpackFourBitBaseCallsOdd(const std::string& filename, const std::vector<uint8_t>& baseCallBuffer,
                                          const std::vector<uint8_t>& qScoreBuffer, uint8_t* callsDst,
                                          uint8_t* scoresDst, int numCycles, int numBytesPerPolony, int cycleIdx);

private:
    struct Sections {
        std::vector<uint8_t> calls;
        std::vector<uint8_t> scores;
    };
    Sections readSections(const std::filesystem::path& filename, uint64_t dataOffset, uint64_t dataSize,
                          uint64_t expectedNumPolonies, bool wantCalls, bool wantScores);

    // Grown, never shrunk, so that a job reading file after file of the same
    // size allocates (and faults in) each buffer once.
    std::vector<uint8_t> compressedBuffer;
    std::unique_ptr<uint8_t[]> inflatedBuffer;
    uint64_t inflatedCapacity = 0;
    uint64_t inflatedSize = 0;
    Sections looseSections; // the blocks of a ".bases" file, read from disk
};

} // namespace lumora
