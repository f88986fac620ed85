#include "jobs/PolonyBarcodingStats.h"

#include "common/haldenfiles/run_parameters.h"
#include "common/utils/errors.h"
#include "common/utils/file_utils.h"

#include <arrow/io/file.h>
#include <arrow/util/key_value_metadata.h>
#include <fmt/format.h>
#include <parquet/api/reader.h>
#include <parquet/api/writer.h>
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

// Writes one column chunk: `value(record)` for every record, block by block.
template <typename Writer, typename Value, typename Extract>
void writeColumn(parquet::RowGroupWriter& rowGroup, const std::vector<PolonyBarcodingData>& polonies,
                 Extract value) {
    auto& writer = static_cast<Writer&>(*rowGroup.NextColumn());
    // Not a vector: vector<bool> has no contiguous data for the boolean column.
    const std::unique_ptr<Value[]> block(new Value[std::min(polonies.size(), ROWS_PER_BLOCK)]);
    for (size_t start = 0; start < polonies.size(); start += ROWS_PER_BLOCK) {
        const size_t count = std::min(ROWS_PER_BLOCK, polonies.size() - start);
        for (size_t i = 0; i < count; ++i) {
            block[i] = value(polonies[start + i]);
        }
        writer.WriteBatch(static_cast<int64_t>(count), nullptr, nullptr, block.get());
    }
}

} // namespace

PolonyBarcodingStats::PolonyBarcodingStats(std::string tile, std::string batch, uint64_t numCells,
                                           uint64_t numTargets)
    : tile(std::move(tile)), batch(std::move(batch)), numCells(numCells), numTargets(numTargets),
      polonies(std::make_shared<std::vector<PolonyBarcodingData>>()) {}

void PolonyBarcodingStats::toParquet(const std::filesystem::path& path,
                                     const lumora::SpatialRunParameters& runParameters) const {
    if (!lumora::checkDiskSpace(path.parent_path(), numBytes())) {
        throw std::runtime_error(fmt::format("Insufficient disk space to write parquet file {}", path.string()));
    }
    const arrow::Status status = exportParquet(path, runParameters);
    if (!status.ok()) {
        throw std::runtime_error(status.ToString());
    }
}

arrow::Status PolonyBarcodingStats::exportParquet(const std::filesystem::path& path,
                                                  const lumora::SpatialRunParameters& runParameters) const {
    // Per-plane values, looked up once; a plane index beyond the run's
    // planes would otherwise read past the lists.
    const std::vector<std::string> zNames = runParameters.zNames();
    const std::vector<double> zPositions = runParameters.zPositions();
    const size_t numPlanes = std::min(zNames.size(), zPositions.size());
    for (const PolonyBarcodingData& polony : *polonies) {
        if (polony.zIndex >= numPlanes) {
            return arrow::Status::Invalid(fmt::format("Z plane index {} outside the run's {} Z planes in {}",
                                                      polony.zIndex, numPlanes, path.string()));
        }
    }
    std::vector<parquet::ByteArray> zNameValues;
    std::vector<float> zPositionValues;
    for (size_t z = 0; z < numPlanes; ++z) {
        zNameValues.emplace_back(static_cast<uint32_t>(zNames[z].size()),
                                 reinterpret_cast<const uint8_t*>(zNames[z].data()));
        zPositionValues.push_back(static_cast<float>(zPositions[z]));
    }
    const auto umPerPixel = static_cast<float>(runParameters.umPerPixel);

    ARROW_ASSIGN_OR_RAISE(std::shared_ptr<arrow::io::FileOutputStream> out,
                          arrow::io::FileOutputStream::Open(path.string(), false));
    const std::shared_ptr<parquet::WriterProperties> properties = parquet::WriterProperties::Builder()
                                                                      .compression(parquet::Compression::SNAPPY)
                                                                      ->created_by(CREATED_BY)
                                                                      ->build();
    const auto metadata = arrow::KeyValueMetadata::Make({FILE_VERSION_KEY}, {FILE_VERSION});
    std::unique_ptr<parquet::ParquetFileWriter> writer =
        parquet::ParquetFileWriter::Open(out, barcodeTableSchema(), properties, metadata);
    parquet::RowGroupWriter& rowGroup = *writer->AppendRowGroup();
    const std::vector<PolonyBarcodingData>& rows = *polonies;
    using parquet::BoolWriter;
    using parquet::ByteArrayWriter;
    using parquet::FloatWriter;
    using parquet::Int32Writer;
    writeColumn<Int32Writer, int32_t>(rowGroup, rows, [](const PolonyBarcodingData& p) { return p.x; });
    writeColumn<Int32Writer, int32_t>(rowGroup, rows, [](const PolonyBarcodingData& p) { return p.y; });
    writeColumn<ByteArrayWriter, parquet::ByteArray>(rowGroup, rows,
                                                     [&](const PolonyBarcodingData& p) { return zNameValues[p.zIndex]; });
    writeColumn<FloatWriter, float>(rowGroup, rows,
                                    [=](const PolonyBarcodingData& p) { return static_cast<float>(p.x) * umPerPixel; });
    writeColumn<FloatWriter, float>(rowGroup, rows,
                                    [=](const PolonyBarcodingData& p) { return static_cast<float>(p.y) * umPerPixel; });
    writeColumn<FloatWriter, float>(rowGroup, rows,
                                    [&](const PolonyBarcodingData& p) { return zPositionValues[p.zIndex]; });
    writeColumn<Int32Writer, int32_t>(rowGroup, rows, [](const PolonyBarcodingData& p) { return p.barcodeIndex; });
    writeColumn<Int32Writer, int32_t>(rowGroup, rows, [](const PolonyBarcodingData& p) { return p.cell; });
    writeColumn<BoolWriter, bool>(rowGroup, rows, [](const PolonyBarcodingData& p) { return p.isNuclear; });
    rowGroup.Close();
    writer->Close();
    // The footer is written; a failure to close the stream loses nothing more.
    (void)out->Close();
    return arrow::Status::OK();
}

std::string PolonyBarcodingStats::getVersion(const std::shared_ptr<const arrow::KeyValueMetadata>& metadata) {
    if (!metadata) {
        return "";
    }
    const int index = metadata->FindKey(FILE_VERSION_KEY);
    return index < 0 ? "" : metadata->value(index);
}

std::pair<std::shared_ptr<PolonyBarcodingStats>, std::shared_ptr<const arrow::KeyValueMetadata>>
PolonyBarcodingStats::import(const std::filesystem::path& path) {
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
        polony.zIndex = std::stoull(zName);
        stats->polonies->push_back(polony);
    }
    return {stats, metadata};
}

std::filesystem::path PolonyBarcodingStats::getCustomerParquetFilename(const std::filesystem::path& outputDirectory,
                                                                       const std::string& tile,
                                                                       const std::string& well,
                                                                       const std::string& batch) {
    return outputDirectory / fmt::format("Wells/Well{}/{}/{}_barcodes.parquet", well, batch, tile);
}

std::filesystem::path PolonyBarcodingStats::getParquetFilename(const std::filesystem::path& directory,
                                                               const std::string& tile, const std::string& well,
                                                               const std::string& batch) {
    return directory / fmt::format("Cytoprofiling/Instrument/Wells/Well{}/{}/{}_barcodes.parquet", well, batch, tile);
}
