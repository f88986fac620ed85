// One barcoding job on a large generated tile, against the cost of merely
// reading and inflating the same base-call files. See bench/README.md.

#include "common/haldenfiles/bases.h"
#include "common/haldenfiles/filter.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/WorkSharing.h"
#include "common/utils/file_utils.h"
#include "jobs/Barcoding.h"
#include "jobs/BarcodingInputFiles.h"
#include "jobs/BarcodingJob.h"
#include "jobs/CellMaskManager.h"
#include "results/BarcodingStats.h"
#include "run/FilesystemManager.h"
#include "run/RunOptions.h"
#include "run/RunSettings.h"
#include "stats/AsyncStatsAggregator.h"
#include "tests/support/test_concurrency.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The run to measure, made beforehand by the generator (see bench/README.md).
const char* RUN_VARIABLE = "QUILLON_BENCH_LARGE_RUN";

struct BenchRun {
    fs::path run;
    std::string tile;
    std::string batch;
    std::shared_ptr<lumora::SpatialRunParameters> params;
    std::shared_ptr<lumora::Panel> panel;
};

BenchRun openRun() {
    const char* run = std::getenv(RUN_VARIABLE);
    if (!run) {
        throw std::runtime_error(std::string(RUN_VARIABLE) + " must name a generated run directory");
    }
    BenchRun bench;
    bench.run = run;
    bench.params = std::make_shared<lumora::SpatialRunParameters>(bench.run);
    bench.panel = std::make_shared<lumora::Panel>(bench.run, bench.params);
    bench.tile = bench.params->tiles.at(0);
    bench.batch = bench.params->barcodingBatches.at(0);
    return bench;
}

std::vector<fs::path> baseCallFiles(const BenchRun& bench) {
    std::vector<fs::path> files;
    for (const std::string& z : bench.params->zNames()) {
        for (const auto& mask : bench.panel->batchID2RunManifestMask.at(bench.batch)) {
            for (const int32_t cycle : mask.cycles) {
                files.push_back(lumora::Bases::getFilename(bench.run, bench.batch, bench.tile, cycle, z));
            }
        }
    }
    return files;
}

// Reads and inflates every base-call file of the job once; returns seconds.
double inflateOnly(const std::vector<fs::path>& files) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::vector<uint8_t> compressed;
    std::vector<uint8_t> inflated;
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& file : files) {
        // One read per file into a reused buffer, the least any reader has to
        // do; reading a character at a time would inflate the baseline.
        std::ifstream in(file, std::ios::binary);
        compressed.resize(fs::file_size(file));
        if (!in.read(reinterpret_cast<char*>(compressed.data()), static_cast<std::streamsize>(compressed.size()))) {
            throw std::runtime_error("cannot read " + file.string());
        }
        // The gzip trailer's last four bytes hold the inflated size.
        const size_t size = compressed[compressed.size() - 4] | compressed[compressed.size() - 3] << 8 |
                            compressed[compressed.size() - 2] << 16 |
                            static_cast<size_t>(compressed[compressed.size() - 1]) << 24;
        inflated.resize(size);
        size_t produced = 0;
        if (libdeflate_gzip_decompress(decompressor, compressed.data(), compressed.size(), inflated.data(), size,
                                       &produced) != LIBDEFLATE_SUCCESS) {
            throw std::runtime_error("cannot inflate " + file.string());
        }
        benchmark::DoNotOptimize(inflated.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    libdeflate_free_decompressor(decompressor);
    return seconds;
}

int64_t polonyCount(const BenchRun& bench) {
    int64_t count = 0;
    for (const std::string& z : bench.params->zNames()) {
        count +=
            lumora::Filter(lumora::Filter::getFilename(bench.run, bench.tile, bench.batch, z, "filter")).numPolonies;
    }
    return count;
}

void BM_InflateBaseCallsOnly(benchmark::State& state) {
    const BenchRun bench = openRun();
    const std::vector<fs::path> files = baseCallFiles(bench);
    for (auto _ : state) {
        state.SetIterationTime(inflateOnly(files));
    }
    state.SetItemsProcessed(state.iterations() * polonyCount(bench));
}

// The run the benchmarks' jobs belong to, a -j 8 run: its pools are kept from
// one iteration and one repetition to the next, as from one job to the next
// in a run.
constexpr int RUN_WORKERS = 8;
quillon::test::TestConcurrency& benchRun() {
    static quillon::test::TestConcurrency concurrency(RUN_WORKERS);
    return concurrency;
}

// The job with `idleWorkers` of the run's other workers idle and helping
// with its pieces.
void barcodingJobInARun(benchmark::State& state, int idleWorkers) {
    spdlog::set_level(spdlog::level::warn);
    const BenchRun bench = openRun();
    const fs::path output = lumora::initLocalTmpDirectory("quillon_barcoding_bench");
    auto options = std::make_shared<RunOptions>();
    options->runFolder = bench.run;
    options->output = output;
    auto filesystem = std::make_shared<FilesystemManager>(options);
    auto settings = std::make_shared<RunSettings>(bench.panel, bench.params, options, filesystem);
    const auto demultiplexer = Barcoding::initDemultiplexer(*bench.panel, *bench.params, bench.batch);

    // The job is compared with the inflation of its own base-call files, taken
    // as the best of a few passes so that a cold file cache does not count.
    const std::vector<fs::path> files = baseCallFiles(bench);
    double inflateSeconds = inflateOnly(files);
    for (int pass = 0; pass < 2; ++pass) {
        inflateSeconds = std::min(inflateSeconds, inflateOnly(files));
    }

    quillon::test::TestConcurrency& concurrency = benchRun();
    const quillon::test::IdleWorkers helpers(concurrency.sharing(), idleWorkers);
    double jobSeconds = 0;
    for (auto _ : state) {
        auto aggregator = std::make_shared<AsyncStatsAggregator>(settings);
        auto cache = std::make_shared<CellMaskManager>(1, &concurrency.buffers());
        BarcodingJob job(bench.tile, bench.batch, settings, demultiplexer, aggregator, cache, concurrency);
        const auto start = std::chrono::steady_clock::now();
        job.execute();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // As in a run, the table is synced and renamed into place beside
        // the job; the benchmark waits for that outside the job's time.
        concurrency.commits().waitForAll();
        const std::vector<std::string> commitFailures = concurrency.commitFailures();
        if (!commitFailures.empty()) {
            state.SkipWithError(commitFailures.front().c_str());
            break;
        }
        state.SetIterationTime(seconds);
        jobSeconds += seconds;
    }
    state.SetItemsProcessed(state.iterations() * polonyCount(bench));
    state.SetLabel(bench.tile + " " + bench.batch);
    state.counters["inflate_s"] = inflateSeconds;
    state.counters["job_to_inflate"] = jobSeconds / static_cast<double>(state.iterations()) / inflateSeconds;
    fs::remove_all(output);
}

void BM_BarcodingJob(benchmark::State& state) {
    barcodingJobInARun(state, 0);
}

// The job as the last one of the run, when the other seven workers have no
// job left and help with its pieces.
void BM_BarcodingJobBesideIdleWorkers(benchmark::State& state) {
    barcodingJobInARun(state, RUN_WORKERS - 1);
}

// The job's three stages timed apart: the tile's masks with morphology and
// confluency, the Z planes (reading, demultiplexing, cell look-up) and the
// barcode table.
void BM_BarcodingStages(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const BenchRun bench = openRun();
    const fs::path output = lumora::initLocalTmpDirectory("quillon_barcoding_bench");
    const auto demultiplexer = Barcoding::initDemultiplexer(*bench.panel, *bench.params, bench.batch);
    const std::string well = bench.params->getWell(bench.tile);
    double masksSeconds = 0;
    double planesSeconds = 0;
    double tableSeconds = 0;
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The run's pools and sharing, without idle workers.
    quillon::test::TestConcurrency& concurrency = benchRun();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CellMaskManager cache(1, &concurrency.buffers());
        const auto masks = cache.tryLoadSegmentationMasks(
            bench.run / "CellSegmentation", bench.tile, well, false, true, nullptr, bench.params->wellLayout,
            MaskSize{bench.params->imageWidth, bench.params->imageHeight});
        masksSeconds += since(start);

        const auto planesStart = std::chrono::steady_clock::now();
        BarcodingInputFiles inputFiles(bench.run, bench.tile, well, bench.batch, bench.panel, nullptr, true, false,
                                       2.0f, concurrency.sharing());
        inputFiles.cellMask = masks.cellMask;
        inputFiles.nuclearMask = masks.nuclearMask;
        BarcodingStats stats(bench.tile, bench.batch, cache.numCells,
                             bench.panel->batch2TargetNames.at(bench.batch).size(), masks.nuclearMask != nullptr,
                             concurrency.buffers().of<PolonyBarcodingData>());
        Barcoding::processZtiles(stats, inputFiles, bench.params->zNames(), *bench.panel, *demultiplexer);
        planesSeconds += since(planesStart);

        const auto tableStart = std::chrono::steady_clock::now();
        stats.polonyStats->toParquet(output / "table.parquet", *bench.params, nullptr);
        tableSeconds += since(tableStart);
        state.SetIterationTime(since(start));
    }
    const auto perIteration = static_cast<double>(state.iterations());
    state.counters["masks_s"] = masksSeconds / perIteration;
    state.counters["planes_s"] = planesSeconds / perIteration;
    state.counters["table_s"] = tableSeconds / perIteration;
    fs::remove_all(output);
}

} // namespace

BENCHMARK(BM_BarcodingStages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateBaseCallsOnly)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarcodingJob)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarcodingJobBesideIdleWorkers)->UseManualTime()->Unit(benchmark::kMillisecond);
