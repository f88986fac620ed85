#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>

namespace lumora {

// The central directory of one base-call zip archive: for each member, the
// byte range of its stored data. Members are never opened. The directory is
// taken to end where the end record starts, so a file holding only the tail
// of an archive reads the same as the whole archive.
class ZipArchiveStat {
public:
    static constexpr uint32_t END_OF_CENTRAL_DIRECTORY = 0x06054B50;
    static constexpr uint32_t CENTRAL_DIRECTORY_HEADER_START = 0x02014B50;
    static constexpr uint64_t END_OF_CENTRAL_DIRECTORY_SIZE = 22;
    // The end record ends the file but for its comment, at most 65,535 bytes.
    static constexpr uint64_t MAX_COMMENT_SIZE = 65535;
    // The instrument's local headers carry an extra field 4 bytes longer than
    // the central record's; with the 30 fixed bytes this puts the data 34
    // bytes plus name and central extra field after the local header.
    static constexpr uint32_t LOCAL_HEADER_DATA_OFFSET = 34;

    class CentralDirectoryEntry {
    public:
        // Reads the record at the stream's position and leaves the stream on
        // the next one.
        explicit CentralDirectoryEntry(std::istream& ifile);

        std::string filename; // last path component of the member name
        uint64_t dataOffset = 0;
        uint64_t dataSize = 0;
    };

    explicit ZipArchiveStat(const std::string& filename);

    std::map<std::string, uint64_t> filename2DataOffset;
    std::map<std::string, uint64_t> filename2DataSize;
};

} // namespace lumora
