#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RunSettings;

// The jobs the driver queues for every tile, listed once for the three
// places that depend on them: the worker pool's queue, the mask cache (how
// many jobs share a tile's masks) and the per-cell table (how many records a
// tile waits for before it is final). A new kind of job is added here.
class TilePlan {
public:
    enum class JobKind { Barcoding, IntensityQuant, Ops, CellProfilerSizeShape, CellProfilerMorphology };
    struct Job {
        JobKind kind;
        std::string batch;  // empty for the size-shape job
        std::string target; // the morphology job's imaging target
        uint64_t records;   // the most records the job hands over for the tile
    };

    // Throws when CellProfiler runs and the panel names no target of an imaging batch.
    TilePlan(const RunSettings& settings, bool runsCellProfiler);

    // One tile's jobs that load or share its masks (one per barcoding,
    // imaging and OPS batch), in queue order.
    const std::vector<Job>& maskJobs() const { return maskJobList; }
    // One tile's CellProfiler jobs, queued after every tile's mask jobs.
    const std::vector<Job>& cellProfilerJobs() const { return cellProfilerJobList; }
    // The most records folded into a tile's rows of the per-cell table: the
    // tile's morphology record, handed over with the masks by its first mask
    // job, and each job's records. A job that fails or finds nothing to
    // record hands over fewer.
    uint64_t recordsPerTile() const;

private:
    std::vector<Job> maskJobList;
    std::vector<Job> cellProfilerJobList;
};
