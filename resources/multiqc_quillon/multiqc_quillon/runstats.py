"""Turns a quillon RunStats.json document into flat report rows.

Kept apart from MultiQC so that the figures a report shows can be checked
without rendering one. Every function returns an ordered mapping from a row
name to a mapping of column values. The file writes -999 (or -999.0) and
null where a value could not be computed; such values are left out, so that
the report shows an empty cell instead of a misleading number.
"""
import math
from typing import Any, Dict, Iterable, Optional

PLACEHOLDER = -999

Rows = Dict[str, Dict[str, Any]]


def value(raw: Any) -> Optional[Any]:
    """The reported value, or None for a placeholder or a missing value."""
    if raw is None:
        return None
    if isinstance(raw, bool):
        return raw
    if isinstance(raw, (int, float)):
        if isinstance(raw, float) and math.isnan(raw):
            return None
        if raw == PLACEHOLDER:
            return None
    return raw


def _row(pairs: Iterable) -> Dict[str, Any]:
    return {key: v for key, v in ((key, value(raw)) for key, raw in pairs) if v is not None}


def _name(*parts: str) -> str:
    return " | ".join(part for part in parts if part)


def run_rows(stats: dict, prefix: str = "") -> Rows:
    demux = stats.get("DemuxStats", {})
    cyto = stats.get("CytoStats", {})
    label = _name(prefix, stats.get("RunName") or stats.get("RunID") or "run")
    return {
        label: _row([
            ("RunName", stats.get("RunName")),
            ("RunID", stats.get("RunID")),
            ("FlowCellID", stats.get("FlowCellID")),
            ("AnalysisID", stats.get("AnalysisID")),
            ("AnalysisVersion", stats.get("AnalysisVersion")),
            ("NumPolonies", demux.get("NumPolonies")),
            ("PercentAssignedReads", demux.get("PercentAssignedReads")),
            ("PercentMismatch", demux.get("PercentMismatch")),
            ("CellCount", cyto.get("CellCount")),
            ("PercentConfluency", cyto.get("PercentConfluency")),
            ("PercentNucleatedCells", cyto.get("PercentNucleatedCells")),
            ("AverageAssignedCountsPerMM2", cyto.get("AverageAssignedCountsPerMM2")),
        ])
    }


def barcoding_batch_rows(stats: dict, prefix: str = "") -> Rows:
    rows: Rows = {}
    for batch in stats.get("DemuxStats", {}).get("Batches", []):
        row = _row([
            ("NumPolonies", batch.get("NumPolonies")),
            ("PercentAssignedReads", batch.get("PercentAssignedReads")),
            ("PercentMismatch", batch.get("PercentMismatch")),
        ])
        polonies = row.get("NumPolonies")
        assigned = row.get("PercentAssignedReads")
        if polonies is not None and assigned is not None:
            row["AssignedPolonies"] = int(round(polonies * assigned / 100.0))
            row["UnassignedPolonies"] = polonies - row["AssignedPolonies"]
        rows[_name(prefix, batch["BatchName"])] = row
    return rows


def barcoding_target_rows(stats: dict, prefix: str = "") -> Rows:
    rows: Rows = {}
    for batch in stats.get("DemuxStats", {}).get("Batches", []):
        for target in batch.get("Targets", []):
            rows[_name(prefix, batch["BatchName"], target["TargetName"])] = _row([
                ("Batch", batch["BatchName"]),
                ("Target", target["TargetName"]),
                ("ExpectedSequence", target.get("ExpectedSequence")),
                ("NumPolonies", target.get("NumPolonies")),
                ("PercentMismatch", target.get("PercentMismatch")),
            ])
    return rows


def barcoding_well_rows(stats: dict, prefix: str = "") -> Rows:
    rows: Rows = {}
    for batch in stats.get("DemuxStats", {}).get("Batches", []):
        for well in batch.get("Wells", []):
            rows[_name(prefix, batch["BatchName"], well["WellLocation"])] = _row([
                ("Batch", batch["BatchName"]),
                ("Well", well["WellLocation"]),
                ("NumPolonies", well.get("NumPolonies")),
                ("PercentAssignedReads", well.get("PercentAssignedReads")),
                ("PercentMismatch", well.get("PercentMismatch")),
            ])
    return rows


def unassigned_sequence_rows(stats: dict, prefix: str = "", limit: int = 10) -> Rows:
    rows: Rows = {}
    for batch in stats.get("DemuxStats", {}).get("Batches", []):
        for rank, entry in enumerate(batch.get("UnassignedSequences", [])[:limit], start=1):
            rows[_name(prefix, batch["BatchName"], str(rank))] = _row([
                ("Batch", batch["BatchName"]),
                ("Sequence", entry.get("Sequence")),
                ("Count", entry.get("Count")),
            ])
    return rows


def well_rows(stats: dict, prefix: str = "") -> Rows:
    rows: Rows = {}
    for well in stats.get("CytoStats", {}).get("Wells", []):
        rows[_name(prefix, well["WellLocation"])] = _row([
            ("CellCount", well.get("CellCount")),
            ("PercentConfluency", well.get("PercentConfluency")),
            ("PercentNucleatedCells", well.get("PercentNucleatedCells")),
            ("MeanAssignedBarcodingCountPerCell", well.get("MeanAssignedBarcodingCountPerCell")),
            ("AssignedCountsPerMM2", well.get("AssignedCountsPerMM2")),
            ("MedianCellDiameter", well.get("MedianCellDiameter")),
        ])
    return rows


def well_batch_rows(stats: dict, prefix: str = "") -> Rows:
    rows: Rows = {}
    for well in stats.get("CytoStats", {}).get("Wells", []):
        for batch in well.get("Batches", []):
            rows[_name(prefix, well["WellLocation"], batch["BatchName"])] = _row([
                ("Well", well["WellLocation"]),
                ("Batch", batch["BatchName"]),
                ("MeanAssignedCountPerCell", batch.get("MeanAssignedCountPerCell")),
                ("AssignedCountsPerMM2", batch.get("AssignedCountsPerMM2")),
                ("ExtraCellularRatio", batch.get("ExtraCellularRatio")),
            ])
    return rows


def well_target_rows(stats: dict, prefix: str = "") -> Rows:
    rows: Rows = {}
    for well in stats.get("CytoStats", {}).get("Wells", []):
        for batch in well.get("Batches", []):
            for kind, key in (("Control", "ControlTargets"), ("Antibody", "AntibodyTargets")):
                for target in batch.get(key, []):
                    rows[_name(prefix, well["WellLocation"], batch["BatchName"], target["TargetName"])] = _row([
                        ("Well", well["WellLocation"]),
                        ("Batch", batch["BatchName"]),
                        ("Target", target["TargetName"]),
                        ("Kind", kind),
                        ("ControlType", target.get("ControlType")),
                        ("ManifestLabel", target.get("ManifestLabel")),
                        ("MeanAssignedCountPerCell", target.get("MeanAssignedCountPerCell")),
                        ("AssignedCountPerMM2", target.get("AssignedCountPerMM2")),
                        ("NuclearFraction", target.get("NuclearFraction")),
                    ])
    return rows


CELL_ASSIGNMENT_KEYS = (
    "PercentAssignedPureCells",
    "PercentAssignedMixedCells",
    "PercentUnassignedMixedCells",
    "PercentUnassignedLowCountCells",
    "AssignedCountsPerMM2",
    "MeanAssignedCountPerCell",
    "MedianAbundantTargetCount",
    "MeanUniqueTargetsPerCell",
    "ExtraCellularRatio",
    "PercentTargetDropout",
)


def _target_site_row(batch: str, well: Optional[str], site: dict) -> Dict[str, Any]:
    polonies = site.get("PolonyAssignmentStats", {})
    cells = site.get("CellAssignmentStats", {})
    pairs = [("Batch", batch)]
    if well is not None:
        pairs.append(("Well", well))
    pairs += [
        ("TargetSite", site["TargetSiteName"]),
        ("PercentAssigned", polonies.get("PercentAssigned")),
        ("PercentMismatch", polonies.get("PercentMismatch")),
    ]
    pairs += [(key, cells.get(key)) for key in CELL_ASSIGNMENT_KEYS]
    return _row(pairs)


def target_site_rows(stats: dict, prefix: str = "") -> Rows:
    rows: Rows = {}
    for batch in stats.get("TargetStats", {}).get("Batches", []):
        for site in batch.get("TargetSites", []):
            rows[_name(prefix, batch["BatchName"], site["TargetSiteName"])] = _target_site_row(
                batch["BatchName"], None, site)
    return rows


def target_site_well_rows(stats: dict, prefix: str = "") -> Rows:
    rows: Rows = {}
    for batch in stats.get("TargetStats", {}).get("Batches", []):
        for well in batch.get("Wells", []):
            for site in well.get("TargetSites", []):
                rows[_name(prefix, batch["BatchName"], well["WellLocation"], site["TargetSiteName"])] = (
                    _target_site_row(batch["BatchName"], well["WellLocation"], site))
    return rows
