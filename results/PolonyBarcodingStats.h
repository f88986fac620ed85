#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace arrow {
class KeyValueMetadata;
class Status;
} // namespace arrow

namespace lumora {
template <typename T>
class BufferPool;
class SpatialRunParameters;
class StagedOutputFile;
class WorkSharing;
} // namespace lumora

// One polony of a barcode table. A full-size tile has millions, so the
// record is kept to its payload.
struct PolonyBarcodingData {
    int16_t x = 0;             // column in the cell mask (location + 0.5, truncated and clamped)
    int16_t y = 0;             // row, the same way
    uint16_t zIndex = 0;       // position of the Z plane in the run's Z-plane list
    uint16_t barcodeIndex = 0; // demultiplexer sample: 0 unassigned, k the batch's k-th target
    uint16_t cell = 0;         // label under the polony, 0 for background or outside the mask
    bool isNuclear = false;    // on a non-zero pixel of the nuclear mask
};
static_assert(sizeof(PolonyBarcodingData) == 12, "a polony record is 12 bytes");

// The polonies of one tile and barcoding batch that passed the filter, in the
// order their Z planes and polonies were processed, and their Parquet table
// "Wells/Well<well>/<batch>/<tile>_barcodes.parquet".
class PolonyBarcodingStats {
public:
    static constexpr const char* FILE_VERSION = "1.1.0";
    static constexpr const char* FILE_VERSION_KEY = "FileVersion";
    static constexpr const char* CREATED_BY = "Halden Coravels";
    // Z planes a record can tell apart.
    static constexpr uint64_t MAX_Z_PLANES = uint64_t{UINT16_MAX} + 1;

    // The list is held in a buffer of `pool`, given back when its last holder
    // drops it; without a pool it is allocated plainly.
    PolonyBarcodingStats(std::string tile, std::string batch, uint64_t numCells, uint64_t numTargets,
                         std::shared_ptr<lumora::BufferPool<PolonyBarcodingData>> pool = nullptr);

    // Takes a written and closed table, still under its temporary name, to
    // commit it later (lumora::DeferredCommits).
    using HandOver = std::function<void(std::unique_ptr<lumora::StagedOutputFile>)>;

    // Checks the free space of the file's directory, then writes the table;
    // throws on any failure, a failure to write naming the file. A list without polonies gives a table without
    // rows. The finished file is committed (synced and renamed into place)
    // before the call returns, or given to `handOver` when there is one.
    // Without `sharing` the columns are written one after another, each
    // streamed to the file as the next begins; with it, their groups are
    // pieces of `sharing`, taken by idle workers beside the calling thread,
    // in a row group held in memory until the last is done (about a third
    // of the list's size). The caller, which knows whether workers are
    // idle, chooses; the file is the same byte for byte.
    void toParquet(const std::filesystem::path& path, const lumora::SpatialRunParameters& runParameters,
                   lumora::WorkSharing* sharing, const HandOver& handOver = {}) const;
    // The writing itself: Snappy-compressed, one row group, the file version
    // as key-value metadata. An output stream that cannot be opened is
    // returned as its status; writer errors are thrown by the library.
    arrow::Status exportParquet(const std::filesystem::path& path, const lumora::SpatialRunParameters& runParameters,
                                lumora::WorkSharing* sharing, const HandOver& handOver = {}) const;

    // The free space asked for a table, per row: the figure the check has
    // always used (the record's size before it was made compact).
    static constexpr uint64_t MAX_FILE_BYTES_PER_POLONY = 24;
    uint64_t numBytes() const { return polonies->size() * MAX_FILE_BYTES_PER_POLONY; }

    // The "FileVersion" value of a table's metadata, empty when absent.
    static std::string getVersion(const std::shared_ptr<const arrow::KeyValueMetadata>& metadata);
    // Reads a table back (tile and batch empty; zIndex is the Z name as a number).
    static std::pair<std::shared_ptr<PolonyBarcodingStats>, std::shared_ptr<const arrow::KeyValueMetadata>> import(
        const std::filesystem::path& path);

    // `outputDirectory`/Wells/Well<well>/<batch>/<tile>_barcodes.parquet
    static std::filesystem::path getCustomerParquetFilename(const std::filesystem::path& outputDirectory,
                                                            const std::string& tile, const std::string& well,
                                                            const std::string& batch);
    // `directory`/Cytoprofiling/Instrument/Wells/Well<well>/<batch>/<tile>_barcodes.parquet
    static std::filesystem::path getParquetFilename(const std::filesystem::path& directory, const std::string& tile,
                                                    const std::string& well, const std::string& batch);

    std::string tile;
    std::string batch;
    uint64_t numCells = 0;
    uint64_t numTargets = 0;
    std::shared_ptr<std::vector<PolonyBarcodingData>> polonies;
};
