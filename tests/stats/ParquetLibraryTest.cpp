// The Parquet library the program writes its tables with, read back by pyarrow.
#include "tests/support/test_support.h"

#include <arrow/io/file.h>
#include <arrow/util/key_value_metadata.h>
#include <parquet/exception.h>
#include <parquet/stream_writer.h>

#include <gtest/gtest.h>

// Uses the library directly, with none of the program's own table code, so a failure here points
// to the Parquet library or pyarrow and not to the table writer. The script prints back what is
// set below: creator text, row groups, metadata and its order, compression, column types and
// nullability, and the values.
TEST(ParquetLibraryTest, StreamWriterOutputReadsBackWithPyarrow) {
    quillon::test::TempDir dir;
    const auto path = dir / "table.parquet";
    {
        // The braces matter: the Parquet footer is written when the file writer closes, which
        // happens as writer is destroyed at the end of this block. Starting Python while writer is
        // still alive would hand it a file without a footer.
        std::shared_ptr<arrow::io::FileOutputStream> out;
        PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(path.string()));
        parquet::schema::NodeVector fields;
        fields.push_back(parquet::schema::PrimitiveNode::Make("Cell", parquet::Repetition::REQUIRED,
                                                              parquet::Type::INT64, parquet::ConvertedType::INT_64));
        fields.push_back(parquet::schema::PrimitiveNode::Make("Well", parquet::Repetition::REQUIRED,
                                                              parquet::Type::BYTE_ARRAY, parquet::ConvertedType::UTF8));
        fields.push_back(parquet::schema::PrimitiveNode::Make("X", parquet::Repetition::REQUIRED, parquet::Type::FLOAT,
                                                              parquet::ConvertedType::NONE));
        auto schema = std::static_pointer_cast<parquet::schema::GroupNode>(
            parquet::schema::GroupNode::Make("schema", parquet::Repetition::REQUIRED, fields));
        parquet::WriterProperties::Builder builder;
        builder.compression(parquet::Compression::SNAPPY);
        builder.created_by("quillon test writer");
        auto metadata = std::make_shared<arrow::KeyValueMetadata>();
        metadata->Append("FileVersion", "1.1.0");
        metadata->Append("AnalysisID", "qln.test");
        parquet::StreamWriter writer{parquet::ParquetFileWriter::Open(out, schema, builder.build(), metadata)};
        // StreamWriter checks a value against the column's declared type and throws on a mismatch,
        // so the values must be int64_t, string and float, in schema order; a plain 0.5 would turn
        // the sum into a double. For i = 2 the row is 65538, A1, 2.5.
        for (int64_t i = 0; i < 3; ++i) {
            writer << (i + 65536) << std::string("A1") << static_cast<float>(i) + 0.5f << parquet::EndRow;
        }
        // Closes the first group after three rows, so the B2 row falls into a second one and the
        // script prints 2 groups and 4 rows.
        writer.EndRowGroup();
        writer << int64_t{131073} << std::string("B2") << 7.25f << parquet::EndRow;
    }
    const auto result = quillon::test::runPython(R"(
import sys, pyarrow.parquet as pq
f = pq.ParquetFile(sys.argv[1])
md = f.metadata
print(md.created_by)
print(md.num_row_groups, md.num_rows)
print(sorted(md.metadata.items()))
# pyarrow shows the metadata as a dict; the order in the footer is the writer's.
data = open(sys.argv[1], 'rb').read()
print(data.rfind(b'FileVersion') < data.rfind(b'AnalysisID'))
print(md.row_group(0).column(0).compression)
print([(fl.name, str(fl.type), fl.nullable) for fl in f.schema_arrow])
print(f.read().to_pydict())
)",
                                                 {path.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output, "quillon test writer\n"
                             "2 4\n"
                             "[(b'AnalysisID', b'qln.test'), (b'FileVersion', b'1.1.0')]\n"
                             "True\n"
                             "SNAPPY\n"
                             "[('Cell', 'int64', False), ('Well', 'string', False), ('X', 'float', False)]\n"
                             "{'Cell': [65536, 65537, 65538, 131073], 'Well': ['A1', 'A1', 'A1', 'B2'], "
                             "'X': [0.5, 1.5, 2.5, 7.25]}\n");
}
