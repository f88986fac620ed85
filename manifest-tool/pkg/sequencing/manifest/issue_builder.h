/*
 * Declares the factory that turns a finding about a sequencing manifest into an Issue value. The
 * caller picks the maker for the kind of problem and hands over the offending values and, for most
 * kinds, the lines where they stand. The makers are const and return the Issue instead of storing
 * it, so passing it on is up to the caller and one builder can serve a whole import. The private
 * helpers at the end of the class work out the line numbers for the public makers.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/manifest/issues.h"
#include "manifest-tool/pkg/sequencing/manifest/manifest.h"
#include "manifest-tool/pkg/sequencing/manifest/manifest_map.h"

namespace kestrel::sequencing::manifest {

using runcommon::Issue;
using runcommon::IssueLines;

// The fixed text "1–64 characters including ..." that name rules quote.
extern const char* const NAME_CHARACTERS_TEXT;

// Makes every issue kind of a sequencing manifest import. Where the caller
// passes no lines, the builder looks them up in its map (when it has one):
// settings by name and lane, run values by key, samples by name. The sample
// lines are indexed once, when the builder is made: an import can report an
// issue for every pair of samples, and the map's samples do not change after
// it is read.
class IssueBuilder {
public:
    // A builder made this way has neither a map nor a sample index, so map() returns null and only
    // lines passed by the caller are at hand.
    IssueBuilder() = default;
    // Explicit, so a bare map pointer never turns into a builder unnoticed; making one indexes the
    // samples, which is work to do once and not per issue.
    explicit IssueBuilder(const ManifestMap* map);

    // Null for a default-made builder, so callers must test the result before using it.
    const ManifestMap* map() const { return mMap; }

    // Reader and loader kinds.
    Issue lineTooLongIssue(IssueLines lines, const std::vector<std::string>& cells, int64_t length) const;
    Issue lineWithNoSectionIssue(IssueLines lines) const;
    // Takes a single line number, where the other reader kinds that point into the manifest take
    // an IssueLines.
    Issue errorProcessingManifestLine(int64_t line, const std::string& failure) const;
    Issue InvalidFileTypeIssue(IssueLines lines, const std::string& requiredType, const std::string& extension) const;
    Issue ErrorReadingFile(const std::string& path, const std::string& failure) const;
    // Two adjacent integers: the line comes first, then the character. Swapping them still
    // compiles.
    Issue JsonSyntaxError(IssueLines lines, int64_t line, int64_t character, const std::string& failure) const;
    Issue JsonUnMarshallError(IssueLines lines, int64_t line, int64_t character, const std::string& failure) const;
    Issue JsonUnknownError(IssueLines lines, const std::string& failure) const;

    // Run parameter and kit kinds.
    Issue invalidComboError(const std::string& workflow, const std::string& kit, const std::string& chemistry) const;
    Issue invalidChemistryVersionIssue(const std::string& chemistry) const;
    Issue invalidPrepWorkFlowIssue(const std::string& workflow, const std::string& chemistry) const;
    // Chemistry comes before workflow here, while invalidPrepWorkFlowIssue takes workflow first.
    // Both are strings, so the compiler does not catch a swap.
    Issue invalidVantorPrepTypeComboWorkflowIssue(const std::string& chemistry, const std::string& workflow) const;
    // The sum and the limit are separate arguments with the shift between them; all three are
    // int64_t, so their order needs care at the call.
    Issue invalidTotalCyclesIssue(IssueLines lines, int64_t sum, const std::string& kit, const std::string& workflow,
                                  int64_t shiftPmgBy, int64_t maxCycles) const;
    Issue invalidFirstCartridgeMaxReads(IssueLines lines, const std::vector<std::string>& reads, int64_t total,
                                        int64_t maxCycles, const std::string& kit, const std::string& workflow) const;

    // Run value kinds.
    Issue invalidRunValueKeyIssue(IssueLines lines, const std::string& key) const;
    Issue invalidRunValueIssue(IssueLines lines, const std::string& key, const std::string& value) const;
    Issue duplicateRunValuesKey(IssueLines lines, const std::string& key) const;
    Issue tagsRunValueCaseSensitive(IssueLines lines, const std::string& key) const;
    Issue invalidTagValue(IssueLines lines, const std::string& key, const std::string& tag) const;
    Issue tagsTooLong(IssueLines lines, const std::string& key) const;
    Issue tagsFormatUnexpected(IssueLines lines, const std::string& key) const;
    Issue runValuesValueFormatUnexpected(IssueLines lines, const std::string& key) const;
    Issue invalidRunValuesExternalIdIssue(IssueLines lines, const std::string& key, const std::string& value) const;

    // Sample kinds.
    Issue invalidSampleNameIssue(IssueLines lines, const std::string& name) const;
    Issue invalidProjectIssue(IssueLines lines, const std::string& name, const std::string& project) const;
    Issue invalidSampleExternalIdIssue(IssueLines lines, const std::string& name, const std::string& externalId) const;
    Issue invalidSCustomMetadataIssue(IssueLines lines, const std::string& name, const std::string& key,
                                      const std::string& value) const;
    Issue unMatchedMetadataIssue(IssueLines lines, const std::string& name) const;
    Issue unMatchedExternalIdIssue(IssueLines lines, const std::string& name) const;
    Issue unMatchedProjectIssue(IssueLines lines, const std::string& name) const;
    // Identifies the sample by number and not by name, unlike the other sample kinds, so a lookup
    // by name has nothing to go on here.
    Issue invalidJsonLaneIssue(IssueLines lines, int64_t lane, int64_t sampleNumber) const;

    // Lane setting kinds.
    Issue invalidLaneI1MismatchThresholdIssue(IssueLines lines, int64_t value, int64_t lane) const;
    Issue invalidLaneI2MismatchThresholdIssue(IssueLines lines, int64_t value, int64_t lane) const;
    Issue invalidR1AdapterIssue(IssueLines lines, int64_t lane, const std::string& adapter) const;
    Issue invalidR2AdapterStringIssue(IssueLines lines, int64_t lane, const std::string& adapter) const;
    Issue invalidR1AdapterLaneIssue(IssueLines lines, int64_t lane) const;
    Issue invalidR2AdapterTrimLaneIssue(IssueLines lines, int64_t lane) const;
    Issue invalidR2AdapterTrimIssue(IssueLines lines, int64_t lane) const;
    // The value is passed as text, so a setting that does not parse as a number can still be
    // handed over just as it was written. The same holds for the stringency and overlap kinds.
    Issue r1AdapterMinimumTrimmedLengthError(IssueLines lines, const std::string& value, int64_t lane,
                                             int64_t cycles) const;
    Issue r2AdapterMinimumTrimmedLengthError(IssueLines lines, const std::string& value, int64_t lane,
                                             int64_t cycles) const;
    Issue r1AdapterMinimumStringencyError(IssueLines lines, const std::string& value, int64_t lane) const;
    Issue r2AdapterMinimumStringencyError(IssueLines lines, const std::string& value, int64_t lane) const;
    Issue r1AdapterMinimumOverlapError(IssueLines lines, const std::string& value, int64_t lane, int64_t cycles) const;
    Issue r2AdapterMinimumOverlapError(IssueLines lines, const std::string& value, int64_t lane, int64_t cycles) const;
    // The three names are all strings and come in the order cycles, trim, adapter, so one maker
    // can serve different reads.
    Issue cyclesMinTrimError(IssueLines lines, int64_t cycles, const std::string& cyclesName,
                             const std::string& trimName, const std::string& adapterName, int64_t lane) const;
    Issue adapterTrimTypeError(IssueLines lines, const std::string& value, int64_t lane) const;
    Issue invalidSpikeInAsUnassignedLaneIssue(IssueLines lines, int64_t lane) const;
    Issue maskCalculationError(IssueLines lines, const std::string& setting, const std::string& mask, int64_t lane,
                               const std::string& failure) const;
    Issue repeatedReadMaskSegments(IssueLines lines, const std::string& setting, int64_t lane) const;

    // Index kinds.
    Issue invalidIndexLenIssue(IssueLines lines, int64_t lane, const std::string& read) const;
    Issue invalidSampleIdx1LenIssue(IssueLines lines, const std::string& name, int64_t length, int64_t expected) const;
    Issue invalidSampleIdx2LenIssue(IssueLines lines, const std::string& name, int64_t length, int64_t expected) const;
    Issue invalidSampleIndexLengthIssue(IssueLines lines, const std::string& name) const;
    // Both indexes belong to the one named sample; a clash between two samples goes to
    // indexCollisionBetweenSamplesIssue, which takes two names instead.
    Issue sameSampleIndexCollisionIssue(IssueLines lines, const std::string& name, int64_t lane, int64_t i1Threshold,
                                        int64_t i2Threshold, const SampleIndex& first, const SampleIndex& second) const;
    Issue indexCollisionBetweenSamplesIssue(IssueLines lines, const std::string& firstName,
                                            const std::string& secondName, int64_t lane, int64_t i1Threshold,
                                            int64_t i2Threshold) const;

private:
    // The lane is part of the lookup because one setting name can stand in the manifest for
    // several lanes.
    IssueLines settingLines(IssueLines lines, const std::string& setting, int64_t lane) const;
    IssueLines runValueLines(IssueLines lines, const std::string& key) const;
    IssueLines sampleLines(IssueLines lines, const std::string& name) const;
    IssueLines minusOneLines(IssueLines lines) const;
    // Returns a reference, so the list must outlive the call, also for a name that has no lines;
    // it can never be a local of the function.
    const std::vector<int64_t>& linesOfSample(const std::string& name) const;

    // Not owned: the builder never deletes the map, so whoever made it must keep it alive while
    // the builder may still look lines up.
    const ManifestMap* mMap = nullptr;
    // Shared and const, so copying a builder shares one index instead of building it again. Null
    // in a default-made builder.
    std::shared_ptr<const SampleLinesByName> mSampleLines;
};

} // namespace kestrel::sequencing::manifest
