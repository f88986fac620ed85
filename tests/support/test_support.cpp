/*
 * Gives tests temporary directories, a file system that is already full, file helpers and a way to
 * run Python scripts. The full file system is a tmpfs mounted over a temporary directory, and it
 * has to be unmounted before that directory is removed.
 */
#include "tests/support/test_support.h"

#include "common/utils/file_utils.h"
#include "common/utils/process_utils.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillon::test {

TempDir::TempDir() : root(lumora::initLocalTmpDirectory("quillon_test")) {}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

namespace {

// Inodes and bytes of the small file system: its root directory takes one
// inode, the fillers the rest.
constexpr const char* FULL_FILESYSTEM_INODES = "nr_inodes=8";
constexpr const char* FULL_FILESYSTEM_SIZE = "size=64k";
// Bounds the loop; well above the eight inodes, so the file system runs out first.
constexpr int MAX_FILLERS = 64;

} // namespace

FullFilesystem::FullFilesystem(Exhausted what) {
    const std::string options = std::string(FULL_FILESYSTEM_SIZE) + "," + FULL_FILESYSTEM_INODES + ",mode=0700";
    if (::mount("tmpfs", directory.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        // A failed mount is not an error here: isMounted stays false and nothing is filled.
        return;
    }
    isMounted = true;
    const std::string block(4096, 'x');
    int error = 0;
    // For Inodes, the root leaves seven of the eight inodes, so filler-0 to filler-6 are created
    // empty and the next open fails with ENOSPC.
    for (int number = 0; number < MAX_FILLERS && error == 0; ++number) {
        const std::filesystem::path filler = directory / ("filler-" + std::to_string(number));
        const int descriptor = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            error = errno;
            break;
        }
        if (what == Exhausted::Space) {
            // For Space, the first filler takes 4096-byte blocks until a write fails; the error
            // then ends the outer loop, leaving inodes for further files.
            while (::write(descriptor, block.data(), block.size()) > 0) {
            }
            error = errno;
        }
        ::close(descriptor);
    }
    // Any other error means the wanted state was not reached. The unmount is done here because the
    // destructor does not run when a constructor throws.
    if (error != ENOSPC) {
        ::umount2(directory.path().c_str(), MNT_DETACH);
        throw std::runtime_error("cannot fill the file system at " + directory.path().string() + ": " +
                                 std::strerror(error));
    }
}

// The body runs before the directory member is destroyed, so the mount is gone when the directory
// is deleted.
FullFilesystem::~FullFilesystem() {
    if (isMounted) {
        ::umount2(directory.path().c_str(), MNT_DETACH);
    }
}

std::set<std::string> filesUnder(const std::filesystem::path& root) {
    std::set<std::string> files;
    // The iterator below would throw on a missing directory.
    if (!std::filesystem::exists(root)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.insert(std::filesystem::relative(entry.path(), root).string());
        }
    }
    return files;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream contents;
    // For an empty file this sets the failbit of contents, yet str() still returns an empty
    // string.
    contents << in.rdbuf();
    return contents.str();
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    // A bare file name has no parent to create.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::filesystem::path sourceDir() {
    return QUILLON_SOURCE_DIR;
}

std::string venvPython() {
    return QUILLON_VENV_PYTHON;
}

CommandOutput runPython(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> command = {venvPython(), "-c", script};
    // Python passes these to the script as sys.argv[1] onwards.
    command.insert(command.end(), args.begin(), args.end());
    lumora::ProcessOptions options;
    options.output = lumora::ChildOutput::Capture;
    options.mergeStderr = true;
    const lumora::ProcessResult result = lumora::runProcess(command, options);
    return {result.exitStatus, result.output};
}

} // namespace quillon::test
