#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillon::fuzz {

// The readers take paths, so each fuzz input is written to a file of a
// directory private to the process (under TMPDIR, /dev/shm when it exists),
// removed again at exit.
class FuzzInput {
public:
    // The process's directory, made on first use.
    static const std::filesystem::path& directory();

    // Writes `size` bytes to `relativePath` below the directory (making its
    // folders) and returns the full path.
    static std::filesystem::path write(const std::string& relativePath, const uint8_t* data, size_t size);
    static std::filesystem::path write(const std::string& relativePath, const std::string& text);

    // Silences the libraries' own logging, which would otherwise print a line
    // for most inputs.
    static void quietLogging();
};

// The first byte of an input picks which reader of a harness runs, so that
// one harness and one corpus cover a family of readers.
struct Selected {
    uint8_t reader = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// `numReaders` choices; an empty input selects nothing (`reader` ==
// `numReaders`).
Selected select(const uint8_t* data, size_t size, uint8_t numReaders);

} // namespace quillon::fuzz
