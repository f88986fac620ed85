#include "results/CellPixelRuns.h"

#include "common/utils/buffer_pool.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The row scan has a second form for processors with 256-bit vectors,
// chosen at run time: the build targets processors without them.
#define QUILLON_WIDE_ROW_SCAN 1
#define QUILLON_WIDE_TARGET __attribute__((target("avx2,popcnt,bmi")))
#endif

namespace {

// Pixels whose run boundaries are found at once.
constexpr uint32_t CHUNK = 16;

// Bit i set: a run may not go on from pixel c + i - 1 to pixel c + i, for
// `count` (<= CHUNK) pixels from c (>= 1) on. A run ends at a label change,
// and inside a cell where the nucleus flag (a non-zero byte) changes.
uint32_t boundaryBits(const uint16_t* labels, const uint8_t* flags, uint32_t c, uint32_t count) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = c + i;
        const bool labelChanges = labels[at] != labels[at - 1];
        const bool flagChanges = labels[at] != 0 && (flags[at] != 0) != (flags[at - 1] != 0);
        bits |= static_cast<uint32_t>(labelChanges || flagChanges) << i;
    }
    return bits;
}

#if defined(__SSE2__)
// The same for eight pixels, in the low eight bits.
uint32_t boundaryBits8(const uint16_t* labels, const uint8_t* flags, uint32_t c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(labels + c));
    const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(labels + c - 1));
    const __m128i sameLabel = _mm_cmpeq_epi16(current, previous);
    const __m128i background = _mm_cmpeq_epi16(current, zero);
    const __m128i currentOff = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(flags + c)), zero);
    const __m128i previousOff = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(flags + c - 1)), zero);
    const __m128i flagChange8 = _mm_xor_si128(currentOff, previousOff);
    const __m128i flagChange = _mm_unpacklo_epi8(flagChange8, flagChange8);
    // Goes on: same label, and the flag stays or the pixel is background.
    const __m128i goesOn =
        _mm_and_si128(sameLabel, _mm_or_si128(background, _mm_xor_si128(flagChange, _mm_set1_epi8(-1))));
    const int goesOnBits = _mm_movemask_epi8(_mm_packs_epi16(goesOn, zero));
    return ~static_cast<uint32_t>(goesOnBits) & 0xFFU;
}
#endif

uint32_t chunkBoundaryBits(const uint16_t* labels, const uint8_t* flags, uint32_t c) {
#if defined(__SSE2__)
    return boundaryBits8(labels, flags, c) | boundaryBits8(labels, flags, c + CHUNK / 2) << (CHUNK / 2);
#else
    return boundaryBits(labels, flags, c, CHUNK);
#endif
}

// Boundary bits are gathered for a whole row, 64 columns to a word (bit i
// of word w: column 1 + 64w + i), before any run is made: the runs are then
// cut by going through the set bits of each word, one loop per word.
constexpr uint32_t WORD_BITS = 64;
static_assert(WORD_BITS % CHUNK == 0, "whole chunks in a word");

uint32_t boundaryWordCount(uint32_t cols) {
    return (cols - 1 + WORD_BITS - 1) / WORD_BITS;
}

// The runs of one row not in the background into `rowRuns`, from its
// boundary words (with the split bits already in): returns how many, and
// raises `largest` to the row's largest label.
__attribute__((always_inline)) inline size_t cutRow(const uint16_t* rowLabels, const uint8_t* flags, uint32_t cols,
                                                    const uint64_t* words, CellPixelRuns::Run* rowRuns,
                                                    uint16_t& largest) {
    size_t kept = 0;
    uint16_t rowLargest = largest;
    uint32_t start = 0;
    const auto cut = [&](uint32_t end) {
        const uint16_t label = rowLabels[start];
        CellPixelRuns::Run& run = rowRuns[kept];
        run.column = start;
        run.length = end - start;
        run.label = label;
        run.inNucleus = flags[start] != 0;
        kept += label != 0 ? 1 : 0;
        rowLargest = std::max(rowLargest, label);
        start = end;
    };
    const uint32_t numWords = boundaryWordCount(cols);
    for (uint32_t w = 0; w < numWords; ++w) {
        const uint32_t first = 1 + w * WORD_BITS;
        for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
            cut(first + static_cast<uint32_t>(__builtin_ctzll(bits)));
        }
    }
    cut(cols);
    largest = rowLargest;
    return kept;
}

// The boundary words of one row (split bits `splitWords` included), with
// the chunks' bits from `chunkBits`.
template <typename ChunkBits>
__attribute__((always_inline)) inline void findBoundaryWords(const uint16_t* rowLabels, const uint8_t* flags,
                                                             uint32_t cols, const uint64_t* splitWords, uint64_t* words,
                                                             ChunkBits chunkBits) {
    const uint32_t numWords = boundaryWordCount(cols);
    uint32_t c = 1;
    for (uint32_t w = 0; w < numWords; ++w) {
        uint64_t bits = splitWords[w];
        uint32_t shift = 0;
        for (; shift < WORD_BITS && c + CHUNK <= cols; shift += CHUNK, c += CHUNK) {
            bits |= uint64_t{chunkBits(rowLabels, flags, c)} << shift;
        }
        if (shift < WORD_BITS && c < cols) {
            bits |= uint64_t{boundaryBits(rowLabels, flags, c, cols - c)} << shift;
            c = cols;
        }
        words[w] = bits;
    }
}

size_t rowRunsBaseline(const uint16_t* rowLabels, const uint8_t* flags, uint32_t cols, const uint64_t* splitWords,
                       uint64_t* words, CellPixelRuns::Run* rowRuns, uint16_t& largest) {
    findBoundaryWords(rowLabels, flags, cols, splitWords, words, chunkBoundaryBits);
    return cutRow(rowLabels, flags, cols, words, rowRuns, largest);
}

#if defined(QUILLON_WIDE_ROW_SCAN)
// chunkBoundaryBits for sixteen pixels in one 256-bit vector.
QUILLON_WIDE_TARGET inline uint32_t chunkBoundaryBitsWide(const uint16_t* labels, const uint8_t* flags, uint32_t c) {
    static_assert(CHUNK == 16, "one vector of sixteen pixels");
    const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(labels + c));
    const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(labels + c - 1));
    const __m256i sameLabel = _mm256_cmpeq_epi16(current, previous);
    const __m256i background = _mm256_cmpeq_epi16(current, _mm256_setzero_si256());
    const __m128i zero = _mm_setzero_si128();
    const __m128i currentOff = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + c)), zero);
    const __m128i previousOff = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + c - 1)), zero);
    const __m256i flagChange = _mm256_cvtepi8_epi16(_mm_xor_si128(currentOff, previousOff));
    // Goes on: same label, and the flag stays or the pixel is background.
    const __m256i goesOn =
        _mm256_and_si256(sameLabel, _mm256_or_si256(background, _mm256_xor_si256(flagChange, _mm256_set1_epi8(-1))));
    // Packed within each 128-bit half: pixels 0-7 in bits 0-7 (and 8-15), pixels 8-15 in bits 16-23.
    const auto packed = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(goesOn, goesOn)));
    const uint32_t goesOnBits = (packed & 0xFFU) | ((packed >> 8) & 0xFF00U);
    return ~goesOnBits & 0xFFFFU;
}

// rowRunsBaseline with 256-bit compares and the processor's own bit scans.
QUILLON_WIDE_TARGET size_t rowRunsWide(const uint16_t* rowLabels, const uint8_t* flags, uint32_t cols,
                                       const uint64_t* splitWords, uint64_t* words, CellPixelRuns::Run* rowRuns,
                                       uint16_t& largest) {
    findBoundaryWords(rowLabels, flags, cols, splitWords, words, chunkBoundaryBitsWide);
    return cutRow(rowLabels, flags, cols, words, rowRuns, largest);
}
#endif

using RowRunsFunction = size_t (*)(const uint16_t*, const uint8_t*, uint32_t, const uint64_t*, uint64_t*,
                                   CellPixelRuns::Run*, uint16_t&);

RowRunsFunction rowRunsFor(CellPixelRuns::Instructions instructions) {
    return instructions == CellPixelRuns::Instructions::Best && CellPixelRuns::wideInstructionsAvailable()
#if defined(QUILLON_WIDE_ROW_SCAN)
               ? rowRunsWide
#else
               ? rowRunsBaseline
#endif
               : rowRunsBaseline;
}

} // namespace

bool CellPixelRuns::wideInstructionsAvailable() {
#if defined(QUILLON_WIDE_ROW_SCAN)
    static const bool available =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
    return available;
#else
    return false;
#endif
}

CellPixelRuns::CellPixelRuns(const lumora::CellMask& cellMask, const lumora::NuclearMask* nuclearMask,
                             uint32_t splitWidth, Instructions instructions,
                             std::shared_ptr<lumora::BufferPool<Run>> pool)
    : rows(cellMask.rows), cols(cellMask.cols), splitWidth(splitWidth), withNuclei(nuclearMask != nullptr),
      pool(std::move(pool)) {
    if (splitWidth == 0) {
        throw std::invalid_argument("The split width of cell pixel runs must be positive");
    }
    runs = lumora::BufferPool<Run>::takeEmpty(this->pool);
    rowStarts.reserve(size_t{rows} + 1);
    rowStarts.push_back(0);
    if (cols == 0) {
        rowStarts.resize(size_t{rows} + 1, 0);
        return;
    }
    const bool nuclearAligned = nuclearMask && nuclearMask->sameSizeAs(rows, cols);
    // A row's nucleus flags when they cannot be read from the nuclear mask in place.
    std::vector<uint8_t> rowFlags(nuclearAligned ? 0 : cols, 0);
    // The splits are the same on every row: the columns of each word (from
    // column 1 on, as the rows are scanned) that are multiples of the split width.
    const uint32_t numWords = boundaryWordCount(cols);
    std::vector<uint64_t> splitWords(numWords, 0);
    for (uint64_t split = splitWidth; split < cols; split += splitWidth) {
        const auto offset = static_cast<uint32_t>(split - 1);
        splitWords[offset / WORD_BITS] |= uint64_t{1} << (offset % WORD_BITS);
    }
    // One row's boundary words, then its stretches as runs, of which only
    // those not in the background are kept.
    std::vector<uint64_t> words(numWords);
    std::vector<Run> rowRuns(cols);
    const RowRunsFunction findRowRuns = rowRunsFor(instructions);
    const uint16_t* const labels = cellMask.data();
    for (uint32_t r = 0; r < rows; ++r) {
        const uint16_t* const rowLabels = labels + size_t{r} * cols;
        const uint8_t* flags = rowFlags.data();
        if (nuclearAligned) {
            flags = nuclearMask->data() + size_t{r} * cols;
        } else if (nuclearMask) {
            for (uint32_t c = 0; c < cols; ++c) {
                rowFlags[c] = nuclearMask->at(r, c) != 0 ? 1 : 0;
            }
        }
        // A stretch ends at every boundary and every multiple of the split
        // width; it is one label and, inside a cell, one nucleus flag throughout.
        const size_t kept =
            findRowRuns(rowLabels, flags, cols, splitWords.data(), words.data(), rowRuns.data(), largestLabel);
        runs.insert(runs.end(), rowRuns.begin(), rowRuns.begin() + static_cast<std::ptrdiff_t>(kept));
        rowStarts.push_back(runs.size());
    }
}

CellPixelRuns::~CellPixelRuns() {
    lumora::BufferPool<Run>::giveBack(pool, std::move(runs));
}
