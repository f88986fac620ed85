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
    void load(const std::filesystem::path& filename, uint8_t* callsDst, uint8_t* scoresDst, int numCycles,
              int cycleIdx, int numBytesPerPolony, bool fourBitsPerBase, uint64_t dataOffset, uint64_t dataSize,
              uint64_t expectedNumPolonies);

    // Sets one whole cycle to no-call (4-bit layout only).
    static void loadNoCalls(uint8_t* callsDst, int numBytesPerPolony, int cycleIdx, uint64_t numPolonies,
                            bool fourBitsPerBase);

    // Per-polony counters accumulated over cycles, one file per call.
    void updateGCCount(const std::filesystem::path& filename, uint16_t* gcCount, uint64_t dataOffset,
                       uint64_t dataSize, uint64_t expectedNumPolonies);
    void updatePFThreshold(const std::filesystem::path& filename, uint16_t* pfThreshCount, uint64_t dataOffset,
                           uint64_t dataSize, uint64_t expectedNumPolonies);
    void updatePFThreshold(const std::filesystem::path& filename, uint16_t* pfThreshCount, const uint8_t* thresholds,
                           uint64_t dataOffset, uint64_t dataSize, uint64_t expectedNumPolonies);
    void updatePFThresholdAndGCCount(const std::filesystem::path& filename, uint16_t* gcCount,
                                     uint16_t* pfThreshCount, uint64_t dataOffset, uint64_t dataSize,
                                     uint64_t expectedNumPolonies);

    // The container as a stream: the file itself for ".bases", else an
    // `imemstream` over `inflatedBuffer`, which the next call replaces.
    // `expectedNumPolonies` (0: unknown) bounds the inflated size.
    std::unique_ptr<std::istream> getInputStream(const std::filesystem::path& filename, uint64_t dataOffset,
                                                 uint64_t dataSize, uint64_t expectedNumPolonies = 0);

    BinaryFileHeader readHeader(const std::filesystem::path& filename, std::istream& dataStream, uint64_t dataOffset,
                                uint64_t dataSize, uint64_t expectedNumPolonies) const;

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

    std::unique_ptr<uint8_t[]> inflatedBuffer;
};

} // namespace lumora
