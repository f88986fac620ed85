#include "common/demultiplexing/indexing_stats.h"

#include "common/demultiplexing/unassigned_read_tally.h"

#include "common/utils/errors.h"
#include "common/utils/file_utils.h"
#include "common/utils/format_utils.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <queue>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace lumora {

namespace {

// Fixed part of the statistics file: everything but the channel letters, the
// per-sample records and the unassigned-read entries.
constexpr size_t FIXED_FILE_BYTES = 68;
constexpr size_t SAMPLE_RECORD_BYTES = 16;
constexpr size_t UNASSIGNED_ENTRY_BYTES = 16;
// Each unassigned entry is followed, after the last entry, by four zero bytes
// that readers skip.
constexpr size_t UNASSIGNED_PADDING_BYTES = 4;

// Little-endian writer into a buffer that was zero-filled to the final size.
class LittleEndianWriter {
public:
    explicit LittleEndianWriter(std::vector<char>& buffer) : buffer(buffer) {}

    template <typename T>
    void put(T value) {
        using Unsigned = std::make_unsigned_t<T>;
        auto bits = static_cast<Unsigned>(value);
        for (size_t i = 0; i < sizeof(T); ++i) {
            buffer[position++] = static_cast<char>(bits & 0xFF);
            bits = static_cast<Unsigned>(bits >> 8);
        }
    }

    void putBytes(const std::vector<char>& bytes) {
        std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(position));
        position += bytes.size();
    }

    size_t written() const { return position; }

private:
    std::vector<char>& buffer;
    size_t position = 0;
};

// Little-endian reader that checks every field lies inside the file before it
// reads it, naming the field when it does not.
class CheckedReader {
public:
    CheckedReader(const std::vector<char>& data, const std::string& filename) : data(data), filename(filename) {}

    template <typename T>
    T get(const std::string& context) {
        require(sizeof(T), context);
        std::make_unsigned_t<T> bits = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            const auto byte = static_cast<std::make_unsigned_t<T>>(static_cast<unsigned char>(data[position + i]));
            bits = static_cast<std::make_unsigned_t<T>>(bits | (byte << (8 * i)));
        }
        position += sizeof(T);
        return static_cast<T>(bits);
    }

    size_t remaining() const { return data.size() - position; }

    std::vector<char> getBytes(size_t count) {
        std::vector<char> bytes(data.begin() + static_cast<std::ptrdiff_t>(position),
                                data.begin() + static_cast<std::ptrdiff_t>(position + count));
        position += count;
        return bytes;
    }

private:
    void require(size_t count, const std::string& context) const {
        if (remaining() < count) {
            throw InvalidFileError(string_format("Error unpacking Indexing stats file %s", filename.c_str()) +
                                   " Context: " + context);
        }
    }

    const std::vector<char>& data;
    const std::string& filename;
    size_t position = 0;
};

InvalidFileError loadError(const std::string& filename, const char* what) {
    return InvalidFileError(string_format("Failed to load Indexing Stats file %s: %s", filename.c_str(), what));
}

} // namespace

IndexingStats::IndexingStats(int numSamples, int i1Len, int i2Len, const std::vector<char>& c2n)
    : sample2AssignedCount(static_cast<size_t>(std::max(numSamples, 0))), i1Length(i1Len), i2Length(i2Len),
      channel2Nucleotide(c2n) {}

IndexingStats::IndexingStats(int i1Len, int i2Len, int nPols, const uint8_t* filter, const std::vector<char>& c2n)
    : IndexingStats(DEFAULT_NUM_SAMPLES, i1Len, i2Len, c2n) {
    uint32_t passing = 0;
    for (int p = 0; p < nPols; ++p) {
        passing += filter[p] != 0 ? 1 : 0;
    }
    sample2AssignedCount[DEFAULT_SAMPLE].perfectMatchCount = passing;
}

void IndexingStats::logUnfoundSample(uint32_t noCallMask, uint64_t idxRead, bool hopped) {
    ++unassignedCount;
    if (hopped) {
        ++hoppedCount;
    }
    countUnfoundRead(EncodedIndexRead{idxRead, noCallMask});
}

void IndexingStats::logUnfoundSamples(const EncodedIndexRead* reads, size_t count) {
    unassignedCount += static_cast<uint32_t>(count);
    if (!sequence2UnassignedCount.empty()) {
        for (size_t i = 0; i < count; ++i) {
            countUnfoundRead(reads[i]);
        }
        return;
    }
    thread_local UnassignedReadTally tally;
    const auto& distinct = tally.count(reads, count, MAX_UNASSIGNED_SEQUENCES + 1);
    // Room for every read at once instead of growing table after table; what
    // the map holds does not depend on its capacity.
    sequence2UnassignedCount.reserve(distinct.size());
    for (const UnassignedReadTally::Entry& entry : distinct) {
        sequence2UnassignedCount.try_emplace(entry.read, entry.count);
    }
}

void IndexingStats::countUnfoundRead(const EncodedIndexRead& read) {
    const auto found = sequence2UnassignedCount.find(read);
    if (found != sequence2UnassignedCount.end()) {
        ++found->second;
    } else if (sequence2UnassignedCount.size() <= MAX_UNASSIGNED_SEQUENCES) {
        sequence2UnassignedCount.emplace(read, 1);
    }
}

void IndexingStats::accumulateAssignedCounts() {
    if (assignedCountsAreAccumulated) {
        return;
    }
    for (const AssignedCounts& counts : sample2AssignedCount) {
        accumulatedAssignedCounts.perfectMatchCount += counts.perfectMatchCount;
        accumulatedAssignedCounts.mismatchCount += counts.mismatchCount;
        accumulatedAssignedCounts.i1MismatchCount += counts.i1MismatchCount;
        accumulatedAssignedCounts.i2MismatchCount += counts.i2MismatchCount;
    }
    assignedCountsAreAccumulated = true;
}

uint32_t IndexingStats::numPoloniesPF() {
    accumulateAssignedCounts();
    return accumulatedAssignedCounts.perfectMatchCount + accumulatedAssignedCounts.mismatchCount + unassignedCount;
}

uint32_t IndexingStats::numPoloniesAssigned() {
    accumulateAssignedCounts();
    return accumulatedAssignedCounts.perfectMatchCount + accumulatedAssignedCounts.mismatchCount;
}

uint32_t IndexingStats::numAssignedWithMismatch() {
    accumulateAssignedCounts();
    return accumulatedAssignedCounts.mismatchCount;
}

uint32_t IndexingStats::i1MismatchCount() {
    accumulateAssignedCounts();
    return accumulatedAssignedCounts.i1MismatchCount;
}

uint32_t IndexingStats::i2MismatchCount() {
    accumulateAssignedCounts();
    return accumulatedAssignedCounts.i2MismatchCount;
}

std::vector<std::string> IndexingStats::getSequenceString(uint64_t idxRead, uint32_t noCallMask) const {
    // Fields are decoded from the last base forwards, read 2 first because it
    // sits in the low half of a two-read value.
    auto decodeRead = [&](int length, std::string& sequence) {
        sequence.assign(static_cast<size_t>(length), 'N');
        for (int i = length - 1; i >= 0; --i) {
            if ((noCallMask & 1U) == 0) {
                sequence[static_cast<size_t>(i)] = channel2Nucleotide.at(idxRead & 3U);
            }
            noCallMask >>= 1;
            idxRead >>= 2;
        }
    };
    std::string read1;
    std::string read2;
    if (i2Length >= 1) {
        decodeRead(i2Length, read2);
        noCallMask >>= (MAX_INDEX_LENGTH - i2Length);
        idxRead >>= (2 * MAX_INDEX_LENGTH - 2 * i2Length);
    }
    if (i1Length >= 1) {
        decodeRead(i1Length, read1);
    }
    return {read1, read2};
}

std::vector<std::string> IndexingStats::getSequenceString(const EncodedIndexRead& encodedIndexRead) const {
    return getSequenceString(encodedIndexRead.idxRead, encodedIndexRead.noCallMask);
}

std::deque<UnassignedSequence> IndexingStats::unassignedSequences(int64_t maxNumSequences) const {
    std::deque<UnassignedSequence> result;
    const int64_t heapSize = std::min(static_cast<int64_t>(sequence2UnassignedCount.size()), maxNumSequences);
    if (heapSize <= 0) {
        return result;
    }
    using Entry = std::pair<uint32_t, EncodedIndexRead>;
    auto countIsGreater = [](const Entry& a, const Entry& b) { return a.first > b.first; };
    // Smallest count on top, so that it is the one a larger count displaces.
    std::priority_queue<Entry, std::vector<Entry>, decltype(countIsGreater)> heap(countIsGreater);
    int64_t taken = 0;
    for (const auto& [read, count] : sequence2UnassignedCount) {
        if (taken < heapSize) {
            heap.emplace(count, read);
            ++taken;
        } else if (heap.top().first < count) {
            heap.emplace(count, read);
            heap.pop();
        }
    }
    while (!heap.empty()) {
        const Entry& smallest = heap.top();
        std::vector<std::string> sequences = getSequenceString(smallest.second);
        result.emplace_front(std::move(sequences[0]), std::move(sequences[1]), smallest.first);
        heap.pop();
    }
    return result;
}

std::filesystem::path IndexingStats::getFilename(const std::filesystem::path& runFolder, const std::string& tile,
                                                 const std::string& batch) {
    // Tile and batch names come from the run files: a separator in either
    // would move the file out of its folder.
    for (const std::string* name : {&tile, &batch}) {
        if (name->find('/') != std::string::npos || name->find('\0') != std::string::npos) {
            throw std::runtime_error("Invalid tile or batch name for an IndexingStats file: " + *name);
        }
    }
    return runFolder / string_format("IndexingStats/%s_%s.indexingstats", tile.c_str(), batch.c_str());
}

void IndexingStats::toBinary(const std::filesystem::path& filename) const {
    const std::filesystem::path parent = filename.parent_path();
    if (!parent.empty() && !std::filesystem::exists(parent)) {
        std::error_code error;
        if (!std::filesystem::create_directory(parent, error)) {
            throw MissingFileError(
                string_format("Failed to create directory %s: %s", parent.c_str(), error.message().c_str()));
        }
    }

    const size_t numSamples = sample2AssignedCount.size();
    const size_t numEntries = sequence2UnassignedCount.size();
    std::vector<char> buffer(FIXED_FILE_BYTES + channel2Nucleotide.size() + SAMPLE_RECORD_BYTES * numSamples +
                             (UNASSIGNED_ENTRY_BYTES + UNASSIGNED_PADDING_BYTES) * numEntries);
    LittleEndianWriter writer(buffer);
    writer.put<uint32_t>(MAGIC_NUMBER);
    writer.put<int32_t>(VERSION);
    writer.put<int32_t>(i1Length);
    writer.put<int32_t>(i2Length);
    writer.put<uint64_t>(channel2Nucleotide.size());
    writer.putBytes(channel2Nucleotide);
    writer.put<int32_t>(assignedCountsAreAccumulated ? 1 : 0);
    auto putCounts = [&writer](const AssignedCounts& counts) {
        writer.put<uint32_t>(counts.perfectMatchCount);
        writer.put<uint32_t>(counts.mismatchCount);
        writer.put<uint32_t>(counts.i1MismatchCount);
        writer.put<uint32_t>(counts.i2MismatchCount);
    };
    putCounts(accumulatedAssignedCounts);
    writer.put<uint32_t>(unassignedCount);
    writer.put<uint32_t>(hoppedCount);
    writer.put<uint64_t>(numSamples);
    for (const AssignedCounts& counts : sample2AssignedCount) {
        putCounts(counts);
    }
    writer.put<uint64_t>(numEntries);
    for (const auto& [read, count] : sequence2UnassignedCount) {
        writer.put<uint64_t>(read.idxRead);
        writer.put<uint32_t>(read.noCallMask);
        writer.put<uint32_t>(count);
    }
    // The remaining bytes are the zero padding the buffer was made with.

    if (const auto failure = writeWholeFile(filename, std::string_view(buffer.data(), buffer.size()))) {
        throw std::runtime_error(
            string_format("Failed to write IndexingStats file %s: %s", filename.c_str(), failure->reason().c_str()));
    }
}

std::shared_ptr<IndexingStats> IndexingStats::fromBinary(const std::filesystem::path& filename) {
    const std::string name = filename.string();
    if (!std::filesystem::exists(filename)) {
        throw MissingFileError(string_format("IndexingStats file '%s' does not exist: ", name.c_str()));
    }
    std::ifstream file(filename, std::ios::binary);
    if (!file || !std::filesystem::is_regular_file(filename)) {
        throw InvalidFileError(string_format("Failed to open file %s", name.c_str()));
    }
    const std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        throw InvalidFileError(string_format("Failed to open file %s", name.c_str()));
    }

    auto stats = std::make_shared<IndexingStats>();
    CheckedReader reader(data, name);
    if (reader.get<uint32_t>("MAGIC_NUMBER") != MAGIC_NUMBER) {
        throw loadError(name, "bad MAGIC_NUMBER");
    }
    if (reader.get<int32_t>("VERSION") != VERSION) {
        throw loadError(name, "unsupported version");
    }
    stats->i1Length = reader.get<int32_t>("i1Length");
    stats->i2Length = reader.get<int32_t>("i2Length");
    // Decoding shifts by these lengths, so they must be ones a key can hold.
    if (stats->i1Length < 0 || stats->i1Length > MAX_INDEX_LENGTH) {
        throw loadError(name, "i1Length");
    }
    if (stats->i2Length < 0 || stats->i2Length > MAX_INDEX_LENGTH) {
        throw loadError(name, "i2Length");
    }
    const auto numLetters = reader.get<uint64_t>("channel2Nucleotide size");
    if (numLetters > reader.remaining()) {
        throw loadError(name, "channel2Nucleotide");
    }
    stats->channel2Nucleotide = reader.getBytes(static_cast<size_t>(numLetters));
    // Decoding looks up a letter for each of the four 2-bit codes.
    constexpr size_t NUM_CHANNELS = 4;
    if ((stats->i1Length > 0 || stats->i2Length > 0) && stats->channel2Nucleotide.size() < NUM_CHANNELS) {
        throw loadError(name, "channel2Nucleotide");
    }
    stats->assignedCountsAreAccumulated = reader.get<int32_t>("assignedCountsAreAccumulated") != 0;
    AssignedCounts& accumulated = stats->accumulatedAssignedCounts;
    accumulated.perfectMatchCount = reader.get<uint32_t>("perfectMatchCount");
    accumulated.mismatchCount = reader.get<uint32_t>("mismatchCount");
    accumulated.i1MismatchCount = reader.get<uint32_t>("i1MismatchCount");
    accumulated.i2MismatchCount = reader.get<uint32_t>("i2MismatchCount");
    stats->unassignedCount = reader.get<uint32_t>("unassignedCount");
    stats->hoppedCount = reader.get<uint32_t>("hoppedCount");

    // The counts come from the file: storage grows with what is actually
    // read, so a corrupt count fails on its first missing record instead of
    // reserving memory for records that are not there.
    const auto numSamples = reader.get<uint64_t>("assigned Count");
    stats->sample2AssignedCount.reserve(
        static_cast<size_t>(std::min<uint64_t>(numSamples, reader.remaining() / SAMPLE_RECORD_BYTES)));
    for (uint64_t i = 0; i < numSamples; ++i) {
        const std::string index = std::to_string(i);
        AssignedCounts counts;
        counts.perfectMatchCount = reader.get<uint32_t>("sample2Assigned-perfectMatchCount-" + index);
        counts.mismatchCount = reader.get<uint32_t>("sample2Assigned-mismatchCount-" + index);
        counts.i1MismatchCount = reader.get<uint32_t>("sample2Assigned-i1MismatchCount-" + index);
        counts.i2MismatchCount = reader.get<uint32_t>("sample2Assigned-i2MismatchCount-" + index);
        stats->sample2AssignedCount.push_back(counts);
    }

    const auto numEntries = reader.get<uint64_t>("Unassigned count");
    stats->sequence2UnassignedCount.reserve(
        static_cast<size_t>(std::min<uint64_t>(numEntries, reader.remaining() / UNASSIGNED_ENTRY_BYTES)));
    for (uint64_t i = 0; i < numEntries; ++i) {
        EncodedIndexRead read;
        read.idxRead = reader.get<uint64_t>("idxRead");
        read.noCallMask = reader.get<uint32_t>("noCallMask");
        const auto count = reader.get<uint32_t>("count");
        stats->sequence2UnassignedCount.try_emplace(read, count);
    }
    return stats;
}

} // namespace lumora
