#include "fuzz/fuzz_input.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace quillon::fuzz {

namespace fs = std::filesystem;

namespace {

fs::path makeDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp");
    std::error_code error;
    if ((tmp == nullptr || *tmp == '\0') && fs::is_directory("/dev/shm", error)) {
        base = "/dev/shm";
    }
    std::string pattern = (base / "quillon-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a directory for fuzz inputs under " + base.string());
    }
    return pattern;
}

struct DirectoryRemover {
    fs::path path;
    ~DirectoryRemover() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

} // namespace

const fs::path& FuzzInput::directory() {
    static const DirectoryRemover dir{makeDirectory()};
    return dir.path;
}

fs::path FuzzInput::write(const std::string& relativePath, const uint8_t* data, size_t size) {
    const fs::path path = directory() / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write fuzz input " + path.string());
    }
    return path;
}

fs::path FuzzInput::write(const std::string& relativePath, const std::string& text) {
    return write(relativePath, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void FuzzInput::quietLogging() {
    spdlog::set_level(spdlog::level::off);
}

Selected select(const uint8_t* data, size_t size, uint8_t numReaders) {
    if (size == 0) {
        return {numReaders, data, 0};
    }
    return {static_cast<uint8_t>(data[0] % numReaders), data + 1, size - 1};
}

} // namespace quillon::fuzz
