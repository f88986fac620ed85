#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quillon::test {

// A fresh directory under the system temporary directory, removed with its
// contents when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/(const std::string& name) const { return root / name; }

private:
    std::filesystem::path root;
};

// A small file system of its own (a tmpfs mounted on a fresh directory)
// that is full: with Exhausted::Inodes every inode is taken, so creating a
// file fails with ENOSPC ("No space left on device") while free space remains
// for any check of it; with Exhausted::Space every block is taken, so files
// can be created but writing to them fails so. Mounting needs the privilege
// to; where it is missing, mounted() is false and the test should skip.
class FullFilesystem {
public:
    enum class Exhausted { Inodes, Space };
    explicit FullFilesystem(Exhausted what);
    ~FullFilesystem();
    FullFilesystem(const FullFilesystem&) = delete;
    FullFilesystem& operator=(const FullFilesystem&) = delete;

    bool mounted() const { return isMounted; }
    const std::filesystem::path& path() const { return directory.path(); }
    std::filesystem::path operator/(const std::string& name) const { return directory / name; }

private:
    TempDir directory;
    bool isMounted = false;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

// The regular files below a directory, as paths relative to it (none when the
// directory does not exist).
std::set<std::string> filesUnder(const std::filesystem::path& root);

// The project's source tree and the interpreter of its virtual environment.
std::filesystem::path sourceDir();
std::string venvPython();

struct CommandOutput {
    int exitStatus;
    std::string output; // standard output and error together
};

// Runs the venv's Python on a script given as text, with extra arguments.
CommandOutput runPython(const std::string& script, const std::vector<std::string>& args = {});

} // namespace quillon::test
