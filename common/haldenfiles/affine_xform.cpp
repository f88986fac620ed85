#include "common/haldenfiles/affine_xform.h"

#include "common/haldenfiles/binary_file.h"
#include "common/haldenfiles/little_endian.h"
#include "common/utils/errors.h"
#include "common/utils/format_utils.h"
#include "common/utils/logger.h"

#include <fstream>

namespace lumora {

namespace fs = std::filesystem;

AffineXform::AffineXform(const fs::path& filename, int cycle, int channel, int subtile) {
    thresh = DEFAULT_SCORE_THRESH;
    if (!fs::exists(filename)) {
        throw MissingFileError(string_format("Xform file doesn't exist: %s", filename.c_str()));
    }
    std::ifstream ifile(filename, std::ios::binary);
    const std::string name = filename.string();
    const BinaryFileHeader header = BinaryFile<float>::readHeader(ifile, name, EXPECTED_MAGIC_NUMBER, EXPECTED_VERSION);
    const std::vector<float> values =
        BinaryFile<float>::loadData(ifile, name, header, subtile, DATA_SECTION, cycle, channel);

    if (header.sections.size() != 1) {
        throw InvalidFileError(string_format("Unexpected number of sections in xform file %s: %d", filename.c_str(),
                                             static_cast<int>(header.sections.size())));
    }
    const std::vector<uint8_t>& definitions = header.sections[DATA_SECTION].dataDefinitions;
    if (definitions.size() == sizeof(float)) {
        thresh = readLittleEndian<float>(definitions.data());
    } else {
        Logger::debug(string_format("xform score thresh not written to xform file. Using default value %s: %s",
                                    string_format("%f", DEFAULT_SCORE_THRESH).c_str(), filename.c_str()));
    }
    if (static_cast<int64_t>(values.size()) != NUM_VALUES) {
        throw InvalidFileError(string_format("Unexpected number of elements in xform file %s: %d", filename.c_str(),
                                             static_cast<int>(values.size())));
    }
    // b0 .. b8 are a 3 x 3 matrix stored column by column; its last row is unused.
    mat = {values[0], values[3], values[6], values[1], values[4], values[7]};
    score = values[9];
}

fs::path AffineXform::getProjectionFilename(const fs::path& analysisDir, const std::string& tile,
                                            const std::string& batch) {
    return analysisDir / string_format("BaseCalling/CellXform/%s/%s.xform", batch.c_str(), tile.c_str());
}

fs::path AffineXform::getFilename(const fs::path& analysisDir, const std::string& tile, const std::string& batch,
                                  const std::string& zStep) {
    return analysisDir / string_format("XForms/%s_%sZ%s.xform", batch.c_str(), tile.c_str(), zStep.c_str());
}

} // namespace lumora
