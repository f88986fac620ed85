// One intensity job on a full-size tile (5472 x 3648 pixels) of an imaging
// batch with two targets, made by the project's generator, against the time
// it takes only to read and decode the job's four TIFF files (cell mask,
// nuclear mask, two projection images). The argument selects the files'
// compression: 0 none, 1 deflate (the generator's full-size default).
#include "bench/quick_mode.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/buffer_pool.h"
#include "common/utils/file_utils.h"
#include "common/utils/process_utils.h"
#include "jobs/CellMaskManager.h"
#include "jobs/IntensityQuant.h"
#include "jobs/IntensityQuantJob.h"
#include "jobs/ProjectionImage.h"
#include "results/CellBarcodeStats.h"
#include "results/CellMorphologyStats.h"
#include "results/SegmentationMask.h"
#include "run/FilesystemManager.h"
#include "run/RunOptions.h"
#include "run/RunSettings.h"
#include "stats/AsyncStatsAggregator.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string TILE = "L1R02C02S1";
const std::string WELL = "A1";
const std::string BATCH = "I01";
const std::array<std::string, 2> TARGETS = {"PROT_01", "PROT_02"};
const std::array<const char*, 2> COMPRESSIONS = {"none", "deflate"};
// Image width and height in quick mode: two of the background's blocks.
const char* const QUICK_SIZE = "608";

// The generator in the source tree and the project's interpreter, as the
// build configured them (this file's own path may be relative to the build tree).
fs::path sourceDir() {
    return QUILLON_SOURCE_DIR;
}
fs::path python() {
    return QUILLON_VENV_PYTHON;
}

// One generated run per compression, in a private temporary directory removed at exit.
struct Runs {
    Runs() : dir(lumora::initLocalTmpDirectory("intensity_bench")) {
        spdlog::set_level(spdlog::level::warn); // the job's start and completion lines
        for (size_t c = 0; c < COMPRESSIONS.size(); ++c) {
            lumora::ProcessOptions options;
            options.output = lumora::ChildOutput::Capture;
            options.mergeStderr = true;
            std::vector<std::string> command = {python().string(),
                                                (sourceDir() / "tools/make_sample_run.py").string(),
                                                run(c).string(),
                                                "--preset",
                                                "large",
                                                "--wells",
                                                "1",
                                                "--tiles-per-well",
                                                "1",
                                                "--barcoding-batches",
                                                "0",
                                                "--polonies",
                                                "4",
                                                "--tiff-compression",
                                                COMPRESSIONS[c]};
            if (quillon::bench::quickMode()) {
                // The same tile and targets on the smallest image the generator makes.
                command.insert(command.end(), {"--width", QUICK_SIZE, "--height", QUICK_SIZE});
            }
            const lumora::ProcessResult result = lumora::runProcess(command, options);
            if (!result.success()) {
                throw std::runtime_error("sample run generator failed (" + result.describe() + "): " + result.output);
            }
        }
    }
    ~Runs() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path run(size_t compression) const { return dir / COMPRESSIONS[compression]; }

    fs::path dir;
};

const Runs& runs() {
    static const Runs instance;
    return instance;
}

void BM_ReadTiffFiles(benchmark::State& state) {
    const fs::path run = runs().run(static_cast<size_t>(state.range(0)));
    const fs::path masks = run / "CellSegmentation" / ("Well" + WELL);
    // As in a run, the images' buffers come back to the pools for the next read.
    lumora::BufferPools pools(1);
    for (auto _ : state) {
        const lumora::CellMask cells(masks / (TILE + "_Cell.tif"), lumora::CellMask::Storage::Copied,
                                     pools.of<uint16_t>());
        const lumora::NuclearMask nuclei(masks / (TILE + "_Nuclear.tif"), lumora::NuclearMask::Storage::Copied,
                                         pools.of<uint8_t>());
        benchmark::DoNotOptimize(cells.pixels.data());
        benchmark::DoNotOptimize(nuclei.pixels.data());
        for (const std::string& target : TARGETS) {
            const ProjectionImage projection(ProjectionImage::getFilename(run, WELL, TILE, BATCH, target),
                                             pools.of<uint16_t>());
            benchmark::DoNotOptimize(projection.pixels.data());
        }
    }
}

// The whole job as a worker runs it: masks through a fresh tile cache (with
// the tile's morphology and confluency record), both projections read and
// quantified, the record handed to the statistics.
void BM_IntensityQuantJob(benchmark::State& state) {
    const fs::path run = runs().run(static_cast<size_t>(state.range(0)));
    auto options = std::make_shared<RunOptions>();
    options->runFolder = run;
    options->output = run / "out";
    auto filesystem = std::make_shared<FilesystemManager>(options);
    auto params = std::make_shared<lumora::SpatialRunParameters>(run);
    auto panel = std::make_shared<lumora::Panel>(run, params);
    auto settings = std::make_shared<RunSettings>(panel, params, options, filesystem);
    // One run's pools, kept from job to job as in a run.
    lumora::BufferPools pools(1);
    for (auto _ : state) {
        state.PauseTiming();
        auto aggregator = std::make_shared<AsyncStatsAggregator>(settings);
        aggregator->keepDrainedRecords = true; // to see that the job handed its record over
        auto cache = std::make_shared<CellMaskManager>(1, &pools);
        state.ResumeTiming();
        IntensityQuantJob job(TILE, BATCH, settings, aggregator, cache, &pools);
        job.execute();
        state.PauseTiming();
        aggregator->aggregate();
        if (aggregator->aggregatedIntensityStats.size() != 1) {
            state.SkipWithError("the job handed over no record");
        }
        aggregator.reset();
        state.ResumeTiming();
    }
}

// The arithmetic of one target alone, images already in memory: the
// per-block background and the per-cell sums.
void BM_QuantifyOneTarget(benchmark::State& state) {
    const fs::path run = runs().run(0);
    const fs::path masks = run / "CellSegmentation" / ("Well" + WELL);
    const lumora::CellMask cells(masks / (TILE + "_Cell.tif"));
    const lumora::NuclearMask nuclei(masks / (TILE + "_Nuclear.tif"));
    const ProjectionImage projection(ProjectionImage::getFilename(run, WELL, TILE, BATCH, TARGETS[0]));
    const CellMorphologyStats morphology(cells, &nuclei);
    for (auto _ : state) {
        CellBarcodeStats record(static_cast<int32_t>(morphology.size()), 1, true);
        const std::vector<int32_t> background = IntensityQuant::calculateCellBackground(
            projection, cells, morphology, IntensityQuant::BLOCK_SIZE, IntensityQuant::BACKGROUND_PERCENTILE);
        if (state.range(0) == 1) {
            IntensityQuant::quantifyTargetIntensity(projection, cells, &nuclei, record, background, 0);
        }
        benchmark::DoNotOptimize(record.cellCounts.data());
    }
}

} // namespace

BENCHMARK(BM_QuantifyOneTarget)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTiffFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IntensityQuantJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
