#pragma once

#include "stats/CytoStats.h"
#include "stats/DemuxStats.h"
#include "stats/SpacerStats.h"

#include <memory>

// Root of the run statistics; the three branches are laid out by
// AggregatedStats::Initialize and stay null before it.
struct RunStats {
    std::shared_ptr<DemuxStats::DemuxStats> demuxStats;
    std::shared_ptr<CytoStats::CytoStats> cytoStats;
    std::shared_ptr<SpacerStats::SpacerStats> spacerStats;
};
