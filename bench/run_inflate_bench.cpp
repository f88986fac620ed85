// The floor for a whole run: reading and inflating every base-call file of a
// generated run with libdeflate on one core, nothing else. bench/run_bench.sh
// divides the one-thread run time by this. See bench/README.md.

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A run made by the generator with loose ".bases.gz" base calls.
const char* RUN_VARIABLE = "QUILLON_BENCH_RUN";

std::vector<fs::path> baseCallFiles() {
    const char* run = std::getenv(RUN_VARIABLE);
    if (!run) {
        throw std::runtime_error(std::string(RUN_VARIABLE) + " must name a generated run directory");
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(run) / "BaseCalling")) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > 9 && name.compare(name.size() - 9, 9, ".bases.gz") == 0) {
            files.push_back(entry.path());
        }
    }
    if (files.empty()) {
        throw std::runtime_error("no .bases.gz files under " + std::string(run));
    }
    std::sort(files.begin(), files.end());
    return files;
}

void BM_InflateRunBaseCalls(benchmark::State& state) {
    const std::vector<fs::path> files = baseCallFiles();
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::vector<uint8_t> compressed;
    std::vector<uint8_t> inflated;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const fs::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            compressed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (compressed.size() < 18) {
                throw std::runtime_error("not a gzip member: " + file.string());
            }
            // The gzip trailer's last four bytes hold the inflated size.
            const size_t tail = compressed.size() - 4;
            const size_t size = compressed[tail] | compressed[tail + 1] << 8 | compressed[tail + 2] << 16 |
                                static_cast<size_t>(compressed[tail + 3]) << 24;
            inflated.resize(size);
            size_t produced = 0;
            if (libdeflate_gzip_decompress(decompressor, compressed.data(), compressed.size(), inflated.data(), size,
                                           &produced) != LIBDEFLATE_SUCCESS) {
                throw std::runtime_error("cannot inflate " + file.string());
            }
            benchmark::DoNotOptimize(inflated.data());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    libdeflate_free_decompressor(decompressor);
    state.counters["files"] = static_cast<double>(files.size());
}

} // namespace

BENCHMARK(BM_InflateRunBaseCalls)->UseManualTime()->Unit(benchmark::kMillisecond);
