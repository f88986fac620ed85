#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "manifest-tool/pkg/models/enums.h"
#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/spatial/panel.h"

// The panel as people author it: a CSV file of identity lines, property lines
// and sections (batch definitions, target definitions, analysis settings),
// read into the tool's Panel record. The reader stops at the first problem.
namespace kestrel::spatial {

// Where the reader is in the file.
enum panelCsvState : int {
    StateFileVersion = 0,      // the "FileVersion" line is expected
    StateIdentity = 1,         // optional identity lines, then "Name"
    StateProperties = 2,       // panel property lines and section headers
    StateImagingBatch = 3,     // [ImagingBatchDefinition]
    StateBarcodingBatch = 4,   // [BarcodingBatchDefinition]
    StateDISSBatch = 5,        // [DISSBatchDefinition]
    StateImagingTarget = 6,    // [ImagingTargetDefinition]
    StateBarcodingTarget = 7,  // [BarcodingTargetDefinition]
    StateDISSTarget = 8,       // [DISSTargetDefinition]
    StateAnalysisSettings = 9, // [AnalysisSettings]
};

// A DISS target as a row of the panel CSV names it, before it is filed under its batch.
struct DISSTargetCsv : DISSTarget {
    std::string BatchName;
};

// Circle names and the barcodes they stand for.
struct ProbeDb {
    std::map<std::string, std::string> CircleToBarcode;
};

// Header text -> 0-based column of one table section.
using PanelColumnMap = std::map<std::string, int64_t>;

// The state of one conversion. Made by the caller with every map empty,
// State 0, DefaultRunOrder 1 and everything else zero.
struct PanelParser {
    panelCsvState State = StateFileVersion;
    std::string CurrentSectionName;
    // Batches read so far by name; a later batch of one name replaces the earlier entry here.
    std::map<std::string, std::shared_ptr<BarcodingPrimerTube>> BarcodingTubeMap;
    std::map<std::string, std::shared_ptr<ImagingPrimerTube>> ImagingTubeMap;
    std::map<std::string, std::shared_ptr<DISSPrimerTube>> DISSTubeMap;
    // The last DISS target read for each batch.
    std::map<std::string, std::shared_ptr<DISSTarget>> DISSTargetMap;
    bool UsingCircle = false;
    bool BarcodingBatchDefinitionFound = false;
    bool DISSBatchDefinitionFound = false;
    bool BarcodingTargetsFound = false;
    bool ImagingBatchDefinitionFound = false;
    bool ImagingTargetsFound = false;
    bool DISSTargetsFound = false;
    // Run order of the next batch row that gives none.
    int32_t DefaultRunOrder = 1;
    bool NonEmptyRunOrderFound = false;
    bool EmptyRunOrderFound = false;
    PanelColumnMap BarcodingBatchDefinitionColumnMap;
    PanelColumnMap ImagingBatchDefinitionColumnMap;
    PanelColumnMap ImagingTargetColumnMap;
    PanelColumnMap BarcodingTargetColumnMap;
    PanelColumnMap DISSPrimerTubeColumnMap;
    PanelColumnMap DISSTargetColumnMap;
    std::map<panelCsvState, bool> VisitedSections;
    bool HeadersFound = false;
    // 1-based number of the current line; blank and comment lines count.
    int64_t LineCount = 0;
    // The current line as messages echo it.
    std::string ErrLine;
    bool IncludesCellAssignmentFound = false;

    // Whether the row opens a section (its first cell begins with "[").
    std::pair<bool, errors::MaybeError> CheckForSectionStart(const std::vector<std::string>& cells);
    std::pair<bool, errors::MaybeError> SwitchSection(panelCsvState state, const std::string& header);
    // Reads the current section's header row into its column map.
    errors::MaybeError ExtractHeaders(const std::vector<std::string>& cells,
                                      const std::vector<std::string>& requiredColumns);
    // A DISS batch row; the batch is not yet checked.
    std::pair<std::shared_ptr<DISSPrimerTube>, errors::MaybeError> ParseDISSPrimerTubesPanelCsv(
        const std::vector<std::string>& cells);
    // A DISS target row with the batch it names; the target is not yet checked.
    struct DISSTargetRow {
        std::shared_ptr<DISSTargetCsv> target;
        std::shared_ptr<DISSPrimerTube> tube;
        errors::MaybeError error;
    };
    DISSTargetRow ParseISSTargetCsv(const std::vector<std::string>& cells,
                                    const std::map<std::string, std::shared_ptr<DISSPrimerTube>>& dissTubes);
    // The run order of a batch row (`column` -1 when the section has no RunOrder column).
    std::pair<int32_t, errors::MaybeError> ParseCsvRunOrder(const std::vector<std::string>& cells, int64_t column);
    std::pair<bool, errors::MaybeError> ParseCsvBool(const std::string& value, const std::string& fieldName) const;

    // "Line <n>: <message>".
    std::string PrefixLine(const std::string& message) const;
    // "Line <n>: <message>, got: <the line>".
    errors::Error ErrorWithLine(const std::string& message) const;

    // The section's column map, or none for a section without header row.
    PanelColumnMap* columnMap(panelCsvState state);
};

// The trimmed cell at `position`; not present for a negative position or one past the row's end.
std::pair<std::string, bool> GetFieldValue(int64_t position, const std::vector<std::string>& cells);

struct PanelCsvResult {
    std::shared_ptr<Panel> panel; // none on failure
    std::vector<std::string> warnings;
    errors::MaybeError error;
};

// Reads a whole panel CSV text. `probeDb` may be absent. The two options are
// handed to the barcoding and DISS batch row checks; the final whole-panel
// check always runs for cloud analysis and no expected kit.
PanelCsvResult ParseCsv(PanelParser& parser, const std::string& text, const ProbeDb* probeDb, bool onCloudAnalysis,
                        models::SpatialKitType kitType);
PanelCsvResult ParsePanelCsv(PanelParser& parser, const std::string& text, const ProbeDb* probeDb);

struct ProbeDbResult {
    std::shared_ptr<ProbeDb> db;
    errors::MaybeError error;
};

// Reads the probe database ("Name,Sequence,Barcode") from the named file, or
// from `fileContents` when the name is empty.
ProbeDbResult ParseProbeDb(const std::string& filename, const std::string& fileContents);

// A new panel identifier: "cyp_" and the 32 hexadecimal digits of a random
// version-4 UUID. Throws std::exception when the system has no randomness to give.
std::string GenerateSpatialPanelId();

} // namespace kestrel::spatial
