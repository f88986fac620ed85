#include "results/PolonyBarcodingStats.h"

#include "common/haldenfiles/run_parameters.h"
#include "common/utils/StagedOutputFile.h"
#include "common/utils/WorkSharing.h"
#include "common/utils/buffer_pool.h"
#include "common/utils/errors.h"
#include "common/utils/file_utils.h"

#include <arrow/array.h>
#include <arrow/builder.h>
#include <arrow/io/file.h>
#include <arrow/util/key_value_metadata.h>
#include <fmt/format.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
#include <parquet/exception.h>
#include <parquet/properties.h>
#include <parquet/stream_reader.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;
using parquet::schema::GroupNode;
using parquet::schema::PrimitiveNode;

// Rows are turned into column values a block at a time, so the scratch
// buffers stay small however large the tile is.
constexpr size_t ROWS_PER_BLOCK = 65536;

// Column positions in the table.
enum Column : int { X, Y, Z, XUM, YUM, ZUM, BARCODE_INDEX, CELL, IS_NUCLEAR };

// The columns written together, one group per piece of work, the costliest
// first so that the pieces handed out last are short. Each column costs
// about the same (a tile's column takes 35 to 55 ms), but for the Z
// positions and the nuclear flags (20 to 30 ms each), which go together.
const std::vector<std::vector<Column>> COLUMN_PIECES = {{Z}, {X},   {CELL},          {XUM},
                                                        {Y}, {YUM}, {BARCODE_INDEX}, {ZUM, IS_NUCLEAR}};

// Fills `values` with one column's value of each record of a block.
template <typename Value, typename Field>
void extract(const PolonyBarcodingData* block, size_t count, Value* values, Field field) {
    for (size_t i = 0; i < count; ++i) {
        values[i] = static_cast<Value>(field(block[i]));
    }
}

// The records and what turns them into the table's column values; writes
// groups of columns into a buffered row group's column writers.
struct ColumnSource {
    const std::vector<PolonyBarcodingData>& rows;
    const std::vector<parquet::ColumnWriter*>& writers;
    const std::vector<int32_t>& zDictionaryIndex; // by plane
    const std::shared_ptr<arrow::Array>& zDictionary;
    const std::vector<float>& zPositions; // by plane
    float umPerPixel;
    parquet::ArrowWriterProperties& arrowProperties; // only read, though the context takes it mutable

    // The columns of `group`, block by block: each column's writer gets the
    // same batches as when all nine columns are written together.
    arrow::Status write(const std::vector<Column>& group) const {
        const size_t blockSize = std::min(rows.size(), ROWS_PER_BLOCK);
        std::vector<int32_t> ints(blockSize);
        std::vector<float> floats(blockSize);
        // Not a vector: vector<bool> has no contiguous data for the boolean column.
        const std::unique_ptr<bool[]> bools(new bool[blockSize]);
        ARROW_ASSIGN_OR_RAISE(std::shared_ptr<arrow::Buffer> zBuffer,
                              arrow::AllocateBuffer(static_cast<int64_t>(blockSize * sizeof(int32_t))));
        auto* const zIndexes = reinterpret_cast<int32_t*>(zBuffer->mutable_data());
        const auto zDictionaryType = arrow::dictionary(arrow::int32(), arrow::utf8());
        parquet::ArrowWriteContext arrowContext(arrow::default_memory_pool(), &arrowProperties);
        for (size_t start = 0; start < rows.size(); start += ROWS_PER_BLOCK) {
            const size_t count = std::min(ROWS_PER_BLOCK, rows.size() - start);
            const PolonyBarcodingData* const block = rows.data() + start;
            const auto n = static_cast<int64_t>(count);
            for (const Column column : group) {
                parquet::ColumnWriter* const writer = writers[column];
                const auto writeInts = [&](auto field) {
                    extract(block, count, ints.data(), field);
                    static_cast<parquet::Int32Writer*>(writer)->WriteBatch(n, nullptr, nullptr, ints.data());
                };
                const auto writeFloats = [&](auto field) {
                    extract(block, count, floats.data(), field);
                    static_cast<parquet::FloatWriter*>(writer)->WriteBatch(n, nullptr, nullptr, floats.data());
                };
                switch (column) {
                case X:
                    writeInts([](const PolonyBarcodingData& polony) { return polony.x; });
                    break;
                case Y:
                    writeInts([](const PolonyBarcodingData& polony) { return polony.y; });
                    break;
                case Z: {
                    // Handed over as dictionary indexes with the dictionary in
                    // order of first use, which is the dictionary the writer
                    // would build from the texts: the file is the same,
                    // without hashing a text per row.
                    extract(block, count, zIndexes,
                            [this](const PolonyBarcodingData& polony) { return zDictionaryIndex[polony.zIndex]; });
                    const arrow::DictionaryArray zColumn(zDictionaryType,
                                                         std::make_shared<arrow::Int32Array>(n, zBuffer), zDictionary);
                    ARROW_RETURN_NOT_OK(writer->WriteArrow(nullptr, nullptr, n, zColumn, &arrowContext, false));
                    break;
                }
                case XUM:
                    writeFloats([this](const PolonyBarcodingData& polony) {
                        return static_cast<float>(polony.x) * umPerPixel;
                    });
                    break;
                case YUM:
                    writeFloats([this](const PolonyBarcodingData& polony) {
                        return static_cast<float>(polony.y) * umPerPixel;
                    });
                    break;
                case ZUM:
                    writeFloats([this](const PolonyBarcodingData& polony) { return zPositions[polony.zIndex]; });
                    break;
                case BARCODE_INDEX:
                    writeInts([](const PolonyBarcodingData& polony) { return polony.barcodeIndex; });
                    break;
                case CELL:
                    writeInts([](const PolonyBarcodingData& polony) { return polony.cell; });
                    break;
                case IS_NUCLEAR:
                    extract(block, count, bools.get(),
                            [](const PolonyBarcodingData& polony) { return polony.isNuclear; });
                    static_cast<parquet::BoolWriter*>(writer)->WriteBatch(n, nullptr, nullptr, bools.get());
                    break;
                }
            }
        }
        return arrow::Status::OK();
    }
};

std::shared_ptr<GroupNode> barcodeTableSchema() {
    parquet::schema::NodeVector fields{
        PrimitiveNode::Make("X", Repetition::REQUIRED, Type::INT32, ConvertedType::INT_16),
        PrimitiveNode::Make("Y", Repetition::REQUIRED, Type::INT32, ConvertedType::INT_16),
        PrimitiveNode::Make("Z", Repetition::REQUIRED, Type::BYTE_ARRAY, ConvertedType::UTF8),
        PrimitiveNode::Make("Xum", Repetition::REQUIRED, Type::FLOAT, ConvertedType::NONE),
        PrimitiveNode::Make("Yum", Repetition::REQUIRED, Type::FLOAT, ConvertedType::NONE),
        PrimitiveNode::Make("Zum", Repetition::REQUIRED, Type::FLOAT, ConvertedType::NONE),
        PrimitiveNode::Make("BarcodeIndex", Repetition::REQUIRED, Type::INT32, ConvertedType::UINT_16),
        PrimitiveNode::Make("Cell", Repetition::REQUIRED, Type::INT32, ConvertedType::UINT_16),
        PrimitiveNode::Make("IsNuclear", Repetition::REQUIRED, Type::BOOLEAN, ConvertedType::NONE),
    };
    return std::static_pointer_cast<GroupNode>(GroupNode::Make("schema", Repetition::REQUIRED, fields));
}

} // namespace

PolonyBarcodingStats::PolonyBarcodingStats(std::string tile, std::string batch, uint64_t numCells, uint64_t numTargets,
                                           std::shared_ptr<lumora::BufferPool<PolonyBarcodingData>> pool)
    : tile(std::move(tile)), batch(std::move(batch)), numCells(numCells), numTargets(numTargets),
      // The list's memory goes back to the pool when the last holder drops
      // it, which may be after the run's stage has ended: the deleter holds
      // the pool.
      polonies(new std::vector<PolonyBarcodingData>(lumora::BufferPool<PolonyBarcodingData>::takeEmpty(pool)),
               [pool](std::vector<PolonyBarcodingData>* list) {
                   lumora::BufferPool<PolonyBarcodingData>::giveBack(pool, std::move(*list));
                   delete list;
               }) {}

void PolonyBarcodingStats::toParquet(const std::filesystem::path& path,
                                     const lumora::SpatialRunParameters& runParameters, lumora::WorkSharing* sharing,
                                     const HandOver& handOver) const {
    if (!lumora::checkDiskSpace(path.parent_path(), numBytes())) {
        throw std::runtime_error(fmt::format("Insufficient disk space to write parquet file {}", path.string()));
    }
    arrow::Status status;
    try {
        status = exportParquet(path, runParameters, sharing, handOver);
    } catch (const parquet::ParquetException& error) {
        // The library's own words, with the file they are about.
        throw std::runtime_error(fmt::format("Failed to write {}. {}", path.string(), error.what()));
    }
    if (!status.ok()) {
        throw std::runtime_error(fmt::format("Failed to write {}. {}", path.string(), status.ToString()));
    }
}

arrow::Status PolonyBarcodingStats::exportParquet(const std::filesystem::path& path,
                                                  const lumora::SpatialRunParameters& runParameters,
                                                  lumora::WorkSharing* sharing, const HandOver& handOver) const {
    // Per-plane values, looked up once; a plane index beyond the run's
    // planes would otherwise read past the lists.
    const std::vector<std::string> zNames = runParameters.zNames();
    const std::vector<double> zPositions = runParameters.zPositions();
    const size_t numPlanes = std::min(zNames.size(), zPositions.size());
    // Each plane's entry in the Z names' dictionary: distinct names in order
    // of first use (two planes of the same name share an entry).
    constexpr int32_t UNUSED = -1;
    std::vector<int32_t> zDictionaryIndex(numPlanes, UNUSED);
    std::vector<std::string> usedZNames;
    for (const PolonyBarcodingData& polony : *polonies) {
        if (polony.zIndex >= numPlanes) {
            return arrow::Status::Invalid(fmt::format("Z plane index {} outside the run's {} Z planes in {}",
                                                      polony.zIndex, numPlanes, path.string()));
        }
        if (zDictionaryIndex[polony.zIndex] == UNUSED) {
            const std::string& name = zNames[polony.zIndex];
            const auto used = std::find(usedZNames.begin(), usedZNames.end(), name);
            zDictionaryIndex[polony.zIndex] = static_cast<int32_t>(used - usedZNames.begin());
            if (used == usedZNames.end()) {
                usedZNames.push_back(name);
            }
        }
    }
    arrow::StringBuilder zNameDictionary;
    ARROW_RETURN_NOT_OK(zNameDictionary.AppendValues(usedZNames));
    std::vector<float> zPositionValues;
    for (size_t z = 0; z < numPlanes; ++z) {
        zPositionValues.push_back(static_cast<float>(zPositions[z]));
    }
    const auto umPerPixel = static_cast<float>(runParameters.umPerPixel);

    auto stagedFile = std::make_unique<lumora::StagedOutputFile>(path);
    const lumora::StagedOutputFile& staged = *stagedFile;
    ARROW_ASSIGN_OR_RAISE(std::shared_ptr<arrow::io::FileOutputStream> out,
                          arrow::io::FileOutputStream::Open(staged.temporaryPath().string(), false));
    // Closes the finished file and puts it in place under its name, or has
    // that done later.
    const auto finish = [&]() -> arrow::Status {
        ARROW_RETURN_NOT_OK(out->Close());
        if (handOver) {
            handOver(std::move(stagedFile));
        } else {
            stagedFile->commit();
        }
        return arrow::Status::OK();
    };
    const std::shared_ptr<parquet::WriterProperties> properties =
        parquet::WriterProperties::Builder().compression(parquet::Compression::SNAPPY)->created_by(CREATED_BY)->build();
    const auto metadata = arrow::KeyValueMetadata::Make({FILE_VERSION_KEY}, {FILE_VERSION});
    std::unique_ptr<parquet::ParquetFileWriter> writer =
        parquet::ParquetFileWriter::Open(out, barcodeTableSchema(), properties, metadata);
    const std::vector<PolonyBarcodingData>& rows = *polonies;
    if (rows.empty()) {
        // The buffered writer's empty column chunks differ in a few metadata
        // bytes from the ones a table without rows has always had.
        parquet::RowGroupWriter& emptyGroup = *writer->AppendRowGroup();
        for (int c = 0; c < emptyGroup.num_columns(); ++c) {
            emptyGroup.NextColumn();
        }
        emptyGroup.Close();
        writer->Close();
        return finish();
    }
    ARROW_ASSIGN_OR_RAISE(std::shared_ptr<arrow::Array> zDictionary, zNameDictionary.Finish());
    parquet::ArrowWriterProperties::Builder arrowPropertiesBuilder;
    const std::shared_ptr<parquet::ArrowWriterProperties> arrowProperties = arrowPropertiesBuilder.build();
    std::vector<parquet::ColumnWriter*> columnWriters;
    const ColumnSource source{rows,       columnWriters,   zDictionaryIndex, zDictionary, zPositionValues,
                              umPerPixel, *arrowProperties};
    if (!sharing) {
        // The columns one after another, each chunk written to the file when
        // the next column begins, and its write to the disk started then, so
        // that the sync before the rename waits for little more than the
        // last column instead of the whole file.
        parquet::RowGroupWriter& rowGroup = *writer->AppendRowGroup();
        columnWriters.assign(static_cast<size_t>(rowGroup.num_columns()), nullptr);
        for (int c = 0; c < rowGroup.num_columns(); ++c) {
            columnWriters[static_cast<size_t>(c)] = rowGroup.NextColumn();
            if (c > 0) {
                staged.startWriteBack();
            }
            ARROW_RETURN_NOT_OK(source.write({static_cast<Column>(c)}));
        }
        rowGroup.Close();
        writer->Close();
        return finish();
    }
    // A buffered row group holds the compressed column chunks in memory and
    // writes them in column order when it is closed, as the unbuffered
    // writer above does. Its column writers are independent of each other
    // (each has its own encoder, statistics, compressor, page buffer and
    // metadata builder; the memory pool is thread-safe), so the columns can
    // be written at the same time, and the file is the same whichever thread
    // wrote which column.
    parquet::RowGroupWriter& rowGroup = *writer->AppendBufferedRowGroup();
    for (int c = 0; c < rowGroup.num_columns(); ++c) {
        columnWriters.push_back(rowGroup.column(c));
    }
    std::vector<arrow::Status> pieceStatus(COLUMN_PIECES.size());
    sharing->runPieces(COLUMN_PIECES.size(),
                       [&](size_t piece) { pieceStatus[piece] = source.write(COLUMN_PIECES[piece]); });
    for (const arrow::Status& status : pieceStatus) {
        ARROW_RETURN_NOT_OK(status);
    }
    rowGroup.Close();
    writer->Close();
    return finish();
}

std::string PolonyBarcodingStats::getVersion(const std::shared_ptr<const arrow::KeyValueMetadata>& metadata) {
    if (!metadata) {
        return "";
    }
    const int index = metadata->FindKey(FILE_VERSION_KEY);
    return index < 0 ? "" : metadata->value(index);
}

std::pair<std::shared_ptr<PolonyBarcodingStats>, std::shared_ptr<const arrow::KeyValueMetadata>> PolonyBarcodingStats::
    import(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) {
        throw lumora::MissingFileError(fmt::format("Barcodes parquet file doesn't exist {}", path.string()));
    }
    std::unique_ptr<parquet::ParquetFileReader> reader = parquet::ParquetFileReader::OpenFile(path.string());
    std::shared_ptr<const arrow::KeyValueMetadata> metadata = reader->metadata()->key_value_metadata();
    auto stats = std::make_shared<PolonyBarcodingStats>("", "", 0, 0);
    parquet::StreamReader stream{std::move(reader)};
    while (!stream.eof()) {
        PolonyBarcodingData polony;
        std::string zName;
        float xum = 0.0f;
        float yum = 0.0f;
        float zum = 0.0f;
        stream >> polony.x >> polony.y >> zName >> xum >> yum >> zum >> polony.barcodeIndex >> polony.cell >>
            polony.isNuclear >> parquet::EndRow;
        const uint64_t zIndex = std::stoull(zName);
        if (zIndex >= MAX_Z_PLANES) {
            throw lumora::InvalidFileError(fmt::format("Z plane {} out of range in {}", zName, path.string()));
        }
        polony.zIndex = static_cast<uint16_t>(zIndex);
        stats->polonies->push_back(polony);
    }
    return {stats, metadata};
}

std::filesystem::path PolonyBarcodingStats::getCustomerParquetFilename(const std::filesystem::path& outputDirectory,
                                                                       const std::string& tile, const std::string& well,
                                                                       const std::string& batch) {
    return outputDirectory / fmt::format("Wells/Well{}/{}/{}_barcodes.parquet", well, batch, tile);
}

std::filesystem::path PolonyBarcodingStats::getParquetFilename(const std::filesystem::path& directory,
                                                               const std::string& tile, const std::string& well,
                                                               const std::string& batch) {
    return directory / fmt::format("Cytoprofiling/Instrument/Wells/Well{}/{}/{}_barcodes.parquet", well, batch, tile);
}
