#pragma once

// Builders of small, valid instrument run files for the tests: the sectioned
// container and its four kinds, gzip streams and the instrument's zip
// archives of stored members. Each test then corrupts exactly what it means to.

#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillon::test {

inline void appendLE32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

inline void appendLE16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

inline void appendFloat(std::string& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    appendLE32(out, bits);
}

inline void putLE32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

inline uint32_t getLE32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
    }
    return value;
}

struct SectionSpec {
    int32_t bitWidth = 8;
    int32_t numCycles = 1;
    int32_t numChannels = 1;
    std::vector<int32_t> subtiles;
    std::string definitions;
    std::string data; // appended to the data area as given
};

constexpr uint32_t BASE_MAGIC = 0x45534142;
constexpr uint32_t FILT_MAGIC = 0x544C4946;
constexpr uint32_t LOCA_MAGIC = 0x41434F4C;
constexpr uint32_t XFRM_MAGIC = 0x4D524658;
constexpr size_t HEADER_SIZE = 24;
constexpr size_t DATA_OFFSET_FIELD = 16;
constexpr size_t NUM_SECTIONS_FIELD = 20;

inline std::string buildContainer(uint32_t magic, int32_t majorVersion, const std::vector<SectionSpec>& sections,
                                  int32_t baseVersion = 2, int32_t minorVersion = 0) {
    std::string table;
    for (const SectionSpec& s : sections) {
        appendLE32(table, static_cast<uint32_t>(s.definitions.size()));
        appendLE32(table, static_cast<uint32_t>(s.bitWidth));
        appendLE32(table, static_cast<uint32_t>(s.numCycles));
        appendLE32(table, static_cast<uint32_t>(s.numChannels));
        appendLE32(table, static_cast<uint32_t>(s.subtiles.size()));
        for (const int32_t count : s.subtiles) {
            appendLE32(table, static_cast<uint32_t>(count));
        }
        table += s.definitions;
    }
    std::string file;
    appendLE32(file, magic);
    appendLE32(file, static_cast<uint32_t>(baseVersion));
    appendLE32(file, static_cast<uint32_t>(majorVersion));
    appendLE32(file, static_cast<uint32_t>(minorVersion));
    appendLE32(file, static_cast<uint32_t>(HEADER_SIZE + table.size()));
    appendLE32(file, static_cast<uint32_t>(sections.size()));
    file += table;
    for (const SectionSpec& s : sections) {
        file += s.data;
    }
    return file;
}

// Channel codes packed four to a byte, first polony in the low bits; the
// calls of the last (count mod 4) polonies do not fit a whole byte and are
// left out, as the instrument does.
inline std::string packCalls(const std::vector<uint8_t>& codes) {
    std::string packed(codes.size() / 4, '\0');
    for (size_t p = 0; p < packed.size() * 4; ++p) {
        packed[p / 4] = static_cast<char>(static_cast<uint8_t>(packed[p / 4]) | ((codes[p] & 3) << (2 * (p % 4))));
    }
    return packed;
}

inline std::string basesFile(const std::vector<uint8_t>& codes, const std::vector<uint8_t>& scores,
                             std::vector<int32_t> subtiles = {}) {
    if (subtiles.empty()) {
        subtiles = {static_cast<int32_t>(codes.size())};
    }
    SectionSpec calls{2, 1, 1, subtiles, "", packCalls(codes)};
    SectionSpec quality{8, 1, 1, subtiles, "", std::string(scores.begin(), scores.end())};
    return buildContainer(BASE_MAGIC, 1, {calls, quality});
}

inline std::string filterFile(const std::vector<uint8_t>& passes, std::vector<int32_t> subtiles = {}) {
    if (subtiles.empty()) {
        subtiles = {static_cast<int32_t>(passes.size())};
    }
    return buildContainer(FILT_MAGIC, 1, {{8, 1, 1, subtiles, "", std::string(passes.begin(), passes.end())}});
}

struct SubtileGeometry {
    int32_t x, y, left, top, width, height;
};

// `locs` holds (x, y) pairs of 16-bit fixed-point values, subtile by subtile.
// Version 2 carries `v2Header` (mantissa, offset, super-resolution factor).
inline std::string locationsFile(int32_t majorVersion, const std::vector<SubtileGeometry>& geometry,
                                 const std::vector<int32_t>& subtiles, const std::vector<uint16_t>& locs,
                                 std::vector<int32_t> v2Header = {5, 128, 2}) {
    std::string definitions;
    if (majorVersion == 2) {
        for (const int32_t value : v2Header) {
            appendLE32(definitions, static_cast<uint32_t>(value));
        }
    }
    for (const SubtileGeometry& g : geometry) {
        for (const int32_t value : {g.x, g.y, g.left, g.top, g.width, g.height}) {
            appendLE32(definitions, static_cast<uint32_t>(value));
        }
    }
    std::string data;
    for (const uint16_t value : locs) {
        appendLE16(data, value);
    }
    return buildContainer(LOCA_MAGIC, majorVersion, {{32, 1, 1, subtiles, definitions, data}});
}

// b0 .. b8 a 3 x 3 matrix column by column, b9 the score.
inline std::string xformFile(const std::vector<float>& values, std::optional<float> threshold = std::nullopt) {
    std::string definitions;
    if (threshold) {
        appendFloat(definitions, *threshold);
    }
    std::string data;
    for (const float value : values) {
        appendFloat(data, value);
    }
    return buildContainer(XFRM_MAGIC, 1, {{32, 1, 1, {static_cast<int32_t>(values.size())}, definitions, data}});
}

// A translation by (tx, ty) with the given score.
inline std::vector<float> translation(float tx, float ty, float score = 0.9f) {
    return {1, 0, 0, 0, 1, 0, tx, ty, 1, score};
}

inline std::string gzip(const std::string& data) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::string out(libdeflate_gzip_compress_bound(compressor, data.size()), '\0');
    const size_t size = libdeflate_gzip_compress(compressor, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    if (size == 0) {
        throw std::runtime_error("gzip compression failed");
    }
    out.resize(size);
    return out;
}

// A zip archive laid out as the instrument writes it: stored members whose
// local header carries an extra field 4 bytes longer than the central record's.
class ZipBuilder {
public:
    struct Member {
        Member(std::string name, std::string data, uint16_t flags = 0, uint16_t method = 0,
               std::optional<uint32_t> compressedSize = std::nullopt, std::string centralExtra = "")
            : name(std::move(name)), data(std::move(data)), flags(flags), method(method),
              compressedSize(compressedSize), centralExtra(std::move(centralExtra)) {}

        std::string name;
        std::string data;
        uint16_t flags = 0;
        uint16_t method = 0;
        std::optional<uint32_t> compressedSize; // when it should differ from the data size
        std::string centralExtra;
    };

    ZipBuilder& add(Member member) {
        members.push_back(std::move(member));
        return *this;
    }
    ZipBuilder& add(const std::string& name, const std::string& data) { return add(Member(name, data)); }
    ZipBuilder& comment(std::string text) {
        archiveComment = std::move(text);
        return *this;
    }

    std::string build() {
        std::string archive;
        std::string directory;
        dataOffsets.clear();
        for (const Member& m : members) {
            const uint32_t localOffset = static_cast<uint32_t>(archive.size());
            const uint32_t compressed = m.compressedSize.value_or(static_cast<uint32_t>(m.data.size()));
            const std::string localExtra = m.centralExtra + std::string(4, '\0');
            appendLE32(archive, 0x04034B50);
            appendLE16(archive, 10);
            appendLE16(archive, m.flags);
            appendLE16(archive, m.method);
            appendLE32(archive, 0); // time and date
            appendLE32(archive, 0); // CRC-32, not checked by the reader
            appendLE32(archive, compressed);
            appendLE32(archive, static_cast<uint32_t>(m.data.size()));
            appendLE16(archive, static_cast<uint16_t>(m.name.size()));
            appendLE16(archive, static_cast<uint16_t>(localExtra.size()));
            archive += m.name + localExtra;
            dataOffsets.push_back(archive.size());
            archive += m.data;

            appendLE32(directory, 0x02014B50);
            appendLE16(directory, 20);
            appendLE16(directory, 10);
            appendLE16(directory, m.flags);
            appendLE16(directory, m.method);
            appendLE32(directory, 0);
            appendLE32(directory, 0);
            appendLE32(directory, compressed);
            appendLE32(directory, static_cast<uint32_t>(m.data.size()));
            appendLE16(directory, static_cast<uint16_t>(m.name.size()));
            appendLE16(directory, static_cast<uint16_t>(m.centralExtra.size()));
            appendLE16(directory, 0); // comment length
            appendLE32(directory, 0); // disk number start, internal attributes
            appendLE32(directory, 0); // external attributes
            appendLE32(directory, localOffset);
            directory += m.name + m.centralExtra;
        }
        const uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
        archive += directory;
        appendLE32(archive, 0x06054B50);
        appendLE16(archive, 0);
        appendLE16(archive, 0);
        appendLE16(archive, static_cast<uint16_t>(members.size()));
        appendLE16(archive, static_cast<uint16_t>(members.size()));
        appendLE32(archive, static_cast<uint32_t>(directory.size()));
        appendLE32(archive, directoryOffset);
        appendLE16(archive, static_cast<uint16_t>(archiveComment.size()));
        archive += archiveComment;
        return archive;
    }

    // Where each member's data really starts, in the order added.
    std::vector<uint64_t> dataOffsets;

private:
    std::vector<Member> members;
    std::string archiveComment;
};

} // namespace quillon::test
