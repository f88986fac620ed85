#pragma once

#include "common/demultiplexing/demultiplexer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
class Panel;
class RunParametersBase;
} // namespace lumora

class BarcodingInputFiles;
class BarcodingStats;

// The steps of barcoding one tile and batch, plane by plane.
namespace Barcoding {

// The batch's demultiplexer: one sample per entry of the batch's target list
// ("Unassigned" first), so that sample numbers are target rows.
std::shared_ptr<lumora::Demultiplexer> initDemultiplexer(const lumora::Panel& panel,
                                                         const lumora::RunParametersBase& runParameters,
                                                         const std::string& batch);

// Whether the batch has barcodes to read: some target besides "Unassigned"
// with a non-empty barcode. Without one every polony is the batch's only target.
bool batchHasBarcodes(const lumora::Panel& panel, const std::string& batch);

// Demultiplexes every Z plane whose filter and locations can be read and
// adds it to `stats`; true when at least one plane was processed.
bool processZtiles(BarcodingStats& stats, BarcodingInputFiles& inputFiles, const std::vector<std::string>& zNames,
                   const lumora::Panel& panel, const lumora::Demultiplexer& demultiplexer);

// One plane whose filter and locations are loaded.
std::shared_ptr<lumora::Demultiplexer::Output> loadBasesAndDemultiplex(BarcodingInputFiles& inputFiles,
                                                                       const lumora::Panel& panel,
                                                                       const lumora::Demultiplexer& demultiplexer,
                                                                       const std::string& zName);

} // namespace Barcoding
