"""MultiQC module for a quillon output directory: the run statistics of
RunStats.json as tables and bar plots."""
import json
import logging
from typing import Dict, List

from multiqc.base_module import BaseMultiqcModule, ModuleNoSamplesFound
from multiqc.plots import bargraph, table

from multiqc_quillon import runstats

log = logging.getLogger(__name__)

PERCENT = {"min": 0, "max": 100, "suffix": "%", "format": "{:,.2f}"}
COUNT = {"min": 0, "format": "{:,.0f}"}
DECIMAL = {"format": "{:,.3f}"}
TEXT: Dict = {"scale": False}


def _headers(spec: Dict[str, Dict]) -> Dict[str, Dict]:
    return {key: {"title": key, **fmt} for key, fmt in spec.items()}


def _column(rows: runstats.Rows, key: str) -> Dict[str, Dict[str, float]]:
    return {name: {key: row[key]} for name, row in rows.items() if key in row}


class MultiqcModule(BaseMultiqcModule):
    def __init__(self):
        super().__init__(
            name="quillon",
            anchor="quillon",
            info="Cytoprofiling run statistics: barcoding, cells per well and target-site assignment.",
        )

        documents: List[dict] = []
        for f in self.find_log_files("quillon/runstats", filehandles=False):
            try:
                document = json.loads(f["f"])
            except ValueError as error:
                log.warning(f"Skipping {f['root']}/{f['fn']}: not JSON ({error})")
                continue
            if not isinstance(document, dict) or "DemuxStats" not in document or "CytoStats" not in document:
                log.debug(f"Skipping {f['root']}/{f['fn']}: not a quillon run statistics file")
                continue
            documents.append((f, document))
        if not documents:
            raise ModuleNoSamplesFound
        log.info(f"Found {len(documents)} run statistics file(s)")

        # One run is the common case and keeps the row names short; several
        # runs in one report are told apart by their run name.
        several = len(documents) > 1
        tables: Dict[str, runstats.Rows] = {}
        builders = {
            "runs": runstats.run_rows,
            "barcoding_batches": runstats.barcoding_batch_rows,
            "barcoding_targets": runstats.barcoding_target_rows,
            "barcoding_wells": runstats.barcoding_well_rows,
            "unassigned_sequences": runstats.unassigned_sequence_rows,
            "wells": runstats.well_rows,
            "well_batches": runstats.well_batch_rows,
            "well_targets": runstats.well_target_rows,
            "target_sites": runstats.target_site_rows,
            "target_site_wells": runstats.target_site_well_rows,
        }
        for f, document in documents:
            prefix = (document.get("RunName") or f["root"]) if several else ""
            for name, builder in builders.items():
                rows = builder(document, prefix)
                tables.setdefault(name, {}).update(rows)
                for row_name in rows:
                    self.add_data_source(f, s_name=row_name, section=name)
        tables = {name: self.ignore_samples(rows) for name, rows in tables.items()}

        for name, rows in tables.items():
            if rows:
                self.write_data_file(rows, f"multiqc_quillon_{name}")
        self.add_software_version(next((d.get("AnalysisVersion") for _, d in documents if d.get("AnalysisVersion")), None))

        self._general_stats(tables["wells"])
        self._run_section(tables["runs"])
        self._barcoding_sections(tables)
        self._well_sections(tables)
        self._target_site_sections(tables)

    def _general_stats(self, wells: runstats.Rows):
        if wells:
            self.general_stats_addcols(wells, _headers({
                "CellCount": {**COUNT, "scale": "Blues", "description": "Cells found in the well"},
                "PercentConfluency": {**PERCENT, "scale": "Greens", "description": "Share of the well covered by cells"},
            }))

    def _run_section(self, runs: runstats.Rows):
        self.add_section(
            name="Run summary",
            anchor="quillon-run",
            description="Identity of the run and its run-wide figures.",
            plot=table.plot(runs, _headers({
                "RunName": TEXT, "RunID": TEXT, "FlowCellID": TEXT, "AnalysisID": TEXT, "AnalysisVersion": TEXT,
                "NumPolonies": COUNT, "PercentAssignedReads": PERCENT, "PercentMismatch": PERCENT,
                "CellCount": COUNT, "PercentConfluency": PERCENT, "PercentNucleatedCells": PERCENT,
                "AverageAssignedCountsPerMM2": DECIMAL,
            }), pconfig={"id": "quillon-run-table", "title": "quillon: run summary"}),
        )

    def _barcoding_sections(self, tables: Dict[str, runstats.Rows]):
        batches = tables["barcoding_batches"]
        if not batches:
            return
        self.add_section(
            name="Barcoding batches",
            anchor="quillon-barcoding-batches",
            description="Polonies passing filter per barcoding batch, the share assigned to a target barcode "
                        "and the share of assigned polonies that needed a mismatch.",
            plot=table.plot(batches, _headers({
                "NumPolonies": COUNT, "AssignedPolonies": COUNT, "UnassignedPolonies": COUNT,
                "PercentAssignedReads": PERCENT, "PercentMismatch": PERCENT,
            }), pconfig={"id": "quillon-barcoding-batch-table", "title": "quillon: barcoding batches"}),
        )
        self.add_section(
            name="Polonies per batch",
            anchor="quillon-batch-polonies",
            plot=bargraph.plot(
                batches,
                {"AssignedPolonies": {"name": "Assigned"}, "UnassignedPolonies": {"name": "Unassigned"}},
                {"id": "quillon-batch-polonies-plot", "title": "quillon: polonies per barcoding batch",
                 "ylab": "Polonies", "sort_samples": False},
            ),
        )
        targets = tables["barcoding_targets"]
        if targets:
            self.add_section(
                name="Barcoding targets",
                anchor="quillon-barcoding-targets",
                description="Polonies assigned to each target of each barcoding batch and the share with a mismatch.",
                plot=table.plot(targets, _headers({
                    "Batch": TEXT, "Target": TEXT, "ExpectedSequence": TEXT,
                    "NumPolonies": COUNT, "PercentMismatch": PERCENT,
                }), pconfig={"id": "quillon-barcoding-target-table", "title": "quillon: barcoding targets"}),
            )
            self.add_section(
                name="Polonies per target",
                anchor="quillon-target-polonies",
                plot=bargraph.plot(
                    _column(targets, "NumPolonies"), {"NumPolonies": {"name": "Polonies"}},
                    {"id": "quillon-target-polonies-plot", "title": "quillon: polonies per target",
                     "ylab": "Polonies", "sort_samples": False},
                ),
            )
            mismatch = _column(targets, "PercentMismatch")
            if mismatch:
                self.add_section(
                    name="Mismatch rate per target",
                    anchor="quillon-target-mismatch",
                    plot=bargraph.plot(
                        mismatch, {"PercentMismatch": {"name": "Mismatch rate"}},
                        {"id": "quillon-target-mismatch-plot", "title": "quillon: mismatch rate per target",
                         "ylab": "% of assigned polonies", "ymax": 100, "cpswitch": False, "sort_samples": False},
                    ),
                )
        if tables["barcoding_wells"]:
            self.add_section(
                name="Barcoding per well",
                anchor="quillon-barcoding-wells",
                plot=table.plot(tables["barcoding_wells"], _headers({
                    "Batch": TEXT, "Well": TEXT, "NumPolonies": COUNT,
                    "PercentAssignedReads": PERCENT, "PercentMismatch": PERCENT,
                }), pconfig={"id": "quillon-barcoding-well-table", "title": "quillon: barcoding per well"}),
            )
        if tables["unassigned_sequences"]:
            self.add_section(
                name="Most frequent unassigned sequences",
                anchor="quillon-unassigned",
                plot=table.plot(tables["unassigned_sequences"], _headers({
                    "Batch": TEXT, "Sequence": TEXT, "Count": COUNT,
                }), pconfig={"id": "quillon-unassigned-table", "title": "quillon: unassigned sequences"}),
            )

    def _well_sections(self, tables: Dict[str, runstats.Rows]):
        wells = tables["wells"]
        if not wells:
            return
        self.add_section(
            name="Cells per well",
            anchor="quillon-wells",
            description="Cell counts, confluency and barcoding counts assigned to cells, per well.",
            plot=table.plot(wells, _headers({
                "CellCount": COUNT, "PercentConfluency": PERCENT, "PercentNucleatedCells": PERCENT,
                "MeanAssignedBarcodingCountPerCell": DECIMAL, "AssignedCountsPerMM2": DECIMAL,
                "MedianCellDiameter": {"format": "{:,.2f}", "suffix": " µm"},
            }), pconfig={"id": "quillon-well-table", "title": "quillon: cells per well"}),
        )
        self.add_section(
            name="Cell count per well",
            anchor="quillon-well-cells",
            plot=bargraph.plot(
                _column(wells, "CellCount"), {"CellCount": {"name": "Cells"}},
                {"id": "quillon-well-cells-plot", "title": "quillon: cells per well", "ylab": "Cells",
                 "sort_samples": False},
            ),
        )
        confluency = _column(wells, "PercentConfluency")
        if confluency:
            self.add_section(
                name="Confluency per well",
                anchor="quillon-well-confluency",
                plot=bargraph.plot(
                    confluency, {"PercentConfluency": {"name": "Confluency"}},
                    {"id": "quillon-well-confluency-plot", "title": "quillon: confluency per well",
                     "ylab": "% of well area", "ymax": 100, "cpswitch": False, "sort_samples": False},
                ),
            )
        assigned = _column(wells, "MeanAssignedBarcodingCountPerCell")
        if assigned:
            self.add_section(
                name="Assigned counts per cell",
                anchor="quillon-well-assigned",
                plot=bargraph.plot(
                    assigned, {"MeanAssignedBarcodingCountPerCell": {"name": "Mean assigned count per cell"}},
                    {"id": "quillon-well-assigned-plot", "title": "quillon: mean assigned barcoding count per cell",
                     "ylab": "Polonies per cell", "cpswitch": False, "sort_samples": False},
                ),
            )
        if tables["well_batches"]:
            self.add_section(
                name="Batches per well",
                anchor="quillon-well-batches",
                plot=table.plot(tables["well_batches"], _headers({
                    "Well": TEXT, "Batch": TEXT, "MeanAssignedCountPerCell": DECIMAL,
                    "AssignedCountsPerMM2": DECIMAL, "ExtraCellularRatio": DECIMAL,
                }), pconfig={"id": "quillon-well-batch-table", "title": "quillon: batches per well"}),
            )
        if tables["well_targets"]:
            self.add_section(
                name="Targets per well",
                anchor="quillon-well-targets",
                description="Control and antibody targets of each batch in each well.",
                plot=table.plot(tables["well_targets"], _headers({
                    "Well": TEXT, "Batch": TEXT, "Target": TEXT, "Kind": TEXT, "ControlType": TEXT,
                    "ManifestLabel": TEXT, "MeanAssignedCountPerCell": DECIMAL, "AssignedCountPerMM2": DECIMAL,
                    "NuclearFraction": DECIMAL,
                }), pconfig={"id": "quillon-well-target-table", "title": "quillon: targets per well"}),
            )

    def _target_site_sections(self, tables: Dict[str, runstats.Rows]):
        sites = tables["target_sites"]
        if not sites:
            return
        site_headers = _headers({
            "Batch": TEXT, "TargetSite": TEXT, "PercentAssigned": PERCENT, "PercentMismatch": PERCENT,
            "PercentAssignedPureCells": PERCENT, "PercentAssignedMixedCells": PERCENT,
            "PercentUnassignedMixedCells": PERCENT, "PercentUnassignedLowCountCells": PERCENT,
            "AssignedCountsPerMM2": DECIMAL, "MeanAssignedCountPerCell": DECIMAL,
            "MedianAbundantTargetCount": COUNT, "MeanUniqueTargetsPerCell": DECIMAL,
            "ExtraCellularRatio": DECIMAL, "PercentTargetDropout": PERCENT,
        })
        self.add_section(
            name="Target sites",
            anchor="quillon-target-sites",
            description="Read alignment and cell assignment per target site of each OPS batch.",
            plot=table.plot(sites, site_headers,
                            pconfig={"id": "quillon-target-site-table", "title": "quillon: target sites"}),
        )
        categories = {
            "PercentAssignedPureCells": {"name": "Assigned, pure"},
            "PercentAssignedMixedCells": {"name": "Assigned, mixed"},
            "PercentUnassignedMixedCells": {"name": "Unassigned, mixed"},
            "PercentUnassignedLowCountCells": {"name": "Unassigned, low count"},
        }
        assignment = {name: {key: row[key] for key in categories if key in row} for name, row in sites.items()}
        assignment = {name: row for name, row in assignment.items() if row}
        if assignment:
            self.add_section(
                name="Cell assignment per target site",
                anchor="quillon-target-site-cells",
                plot=bargraph.plot(
                    assignment, categories,
                    {"id": "quillon-target-site-cells-plot", "title": "quillon: cell assignment per target site",
                     "ylab": "% of cells", "cpswitch": False, "sort_samples": False},
                ),
            )
        if tables["target_site_wells"]:
            self.add_section(
                name="Target sites per well",
                anchor="quillon-target-site-wells",
                plot=table.plot(tables["target_site_wells"], {"Well": {"title": "Well", **TEXT}, **site_headers},
                                pconfig={"id": "quillon-target-site-well-table",
                                         "title": "quillon: target sites per well"}),
            )
