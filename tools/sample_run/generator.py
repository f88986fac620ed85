"""Writes a whole run directory and its truth/ from a layout and a seed.

truth/ holds:
- truth.json: tiles, Z planes, batches with their sample lists (entry 0 is
  "Unassigned", then the targets) and barcodes, and the polony record layout;
- polonies/<batch>/<tile>Z<z>.npy: one record per polony in file order (its
  pixel, cell label, true target, expected sample number, kind, pass filter,
  nucleus);
- counts/<batch>/<tile>.csv: polonies per cell and sample over all Z planes,
  whole cell and nucleus;
- intensity/<batch>/<tile>.csv: per imaging target and cell the signal level
  and the background-subtracted sums over the cell and its nucleus;
- cells/<tile>.csv: per cell its centroid, area and nuclear area.

- ops/<batch>/<site>/<tile>.json: for OPS runs, the reads' counters and each
  cell's spacer counts and assignment (see ops.py).

Inputs of later analyses (CellProfiler's) belong in RunWriter.write_tile and
records.panel.
"""
import gzip
import json
from pathlib import Path

import numpy as np
import tifffile

from . import container, ops, records, tissue
from .layout import Layout
from .polonies import TRUTH_DTYPE, count_matrices, make_polonies, make_registration
from .zip_store import write_stored_zip

GZIP_LEVEL = 6
TIFF_ROWS_PER_STRIP = 64
# Sub-streams of the seed: each piece of the run draws from its own generator,
# so a piece's bytes do not depend on what was generated before it.
STREAM_LAYOUT, STREAM_TISSUE, STREAM_REGISTRATION, STREAM_POLONIES, STREAM_PROJECTION, STREAM_OPS = range(6)


def rng_for(seed: int, *path: int) -> np.random.Generator:
    return np.random.default_rng([seed, *path])


def cell_mask_path(run: Path, tile) -> Path:
    return run / "CellSegmentation" / f"Well{tile.well}" / f"{tile.name}_Cell.tif"


def nuclear_mask_path(run: Path, tile) -> Path:
    return run / "CellSegmentation" / f"Well{tile.well}" / f"{tile.name}_Nuclear.tif"


def projection_path(run: Path, tile, batch: str, target: str) -> Path:
    return run / "Projection" / f"Well{tile.well}" / f"{batch}_{tile.name}_{target}.tif"


def filter_path(run: Path, batch: str, tile, z: str) -> Path:
    return run / "BaseCalling" / "Filter" / batch / f"{tile.name}Z{z}.filter"


def locations_path(run: Path, batch: str, tile, z: str) -> Path:
    return run / "BaseCalling" / "Location" / batch / f"{tile.name}Z{z}.loc"


def xform_path(run: Path, batch: str, tile) -> Path:
    return run / "BaseCalling" / "CellXform" / batch / f"{tile.name}.xform"


def bases_member_name(batch: str, tile, z: str, cycle: int) -> str:
    return f"{batch}_{tile.name}Z{z}_C{cycle:03d}.bases.gz"


def bases_path(run: Path, batch: str, tile, z: str, cycle: int) -> Path:
    return run / "BaseCalling" / "BaseCalls" / f"{tile.name}Z{z}" / bases_member_name(batch, tile, z, cycle)


def archive_path(run: Path, batch: str, cycle: int) -> Path:
    return run / "BaseCalling" / "BaseCalls" / f"{batch}_C{cycle:03d}.zip"


def _write(path: Path, data: bytes) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def _write_tiff(path: Path, image: np.ndarray, compression: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    tifffile.imwrite(path, image, photometric="minisblack", rowsperstrip=TIFF_ROWS_PER_STRIP,
                     compression=None if compression == "none" else "zlib", metadata=None)


def _write_csv(path: Path, header: str, columns) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    lines = [header] + [",".join(str(v) for v in row) for row in zip(*columns)]
    path.write_text("\n".join(lines) + "\n")


def gzip_bytes(data: bytes) -> bytes:
    # mtime 0 keeps the member bytes the same from run to run.
    return gzip.compress(data, compresslevel=GZIP_LEVEL, mtime=0)


class RunWriter:
    def __init__(self, out: Path, layout: Layout, seed: int):
        self.out = Path(out)
        self.layout = layout
        self.seed = seed
        self.truth = self.out / "truth"
        # (batch, cycle) -> list of (member name, bytes) for the zip form
        self.archive_members = {}

    def write(self) -> None:
        layout = self.layout
        self.out.mkdir(parents=True, exist_ok=True)
        records.dump_json(self.out / "RunParameters.json", records.run_parameters(layout))
        records.dump_json(self.out / "Panel.json", records.panel(layout))
        records.dump_json(self.out / "RunManifest.json", records.run_manifest(layout))
        if layout.ops:
            records.dump_json(self.out / "TargetCellAssignmentManifest.json", ops.tca_manifest(layout.ops))
        (self.out / "BaseCalling" / "BaseCalls").mkdir(parents=True, exist_ok=True)
        for tile_index, tile in enumerate(layout.tiles):
            self.write_tile(tile_index, tile)
        self.write_archives()
        self.write_truth_index()

    def write_tile(self, tile_index: int, tile) -> None:
        layout = self.layout
        cells = tissue.make_tissue(rng_for(self.seed, STREAM_TISSUE, tile_index),
                                   layout.width, layout.height, layout.cell_spacing)
        if layout.shaped_cells:
            tissue.shape_cells(cells)
        _write_tiff(cell_mask_path(self.out, tile), cells.labels, layout.tiff_compression)
        _write_tiff(nuclear_mask_path(self.out, tile), cells.nuclei, layout.tiff_compression)
        shape = tissue.morphology(cells)
        _write_csv(self.truth / "cells" / f"{tile.name}.csv", "Cell,X,Y,Area,NuclearArea",
                   [range(1, cells.num_cells + 1), np.round(shape["x"], 4), np.round(shape["y"], 4),
                    shape["area"], shape["nuclear_area"]])

        lit = tissue.signal_pixels(cells.labels.shape)
        for batch_index, batch in enumerate(layout.imaging):
            rows = {"cell": [], "target": [], "signal": [], "cell_sum": [], "nuclear_sum": []}
            for target_index, target in enumerate(batch.target_names):
                rng = rng_for(self.seed, STREAM_PROJECTION, tile_index, batch_index, target_index)
                levels = tissue.make_signal_levels(rng, cells.num_cells)
                image = tissue.projection_image(rng, cells, levels, lit)
                _write_tiff(projection_path(self.out, tile, batch.name, target), image, layout.tiff_compression)
                sums = tissue.intensity_truth(cells, levels, lit)
                rows["cell"] += range(1, cells.num_cells + 1)
                rows["target"] += [target] * cells.num_cells
                rows["signal"] += list(sums["signal"])
                rows["cell_sum"] += list(sums["cell_sum"])
                rows["nuclear_sum"] += list(sums["nuclear_sum"])
            _write_csv(self.truth / "intensity" / batch.name / f"{tile.name}.csv",
                       "Cell,Target,Signal,CellSum,NuclearSum",
                       [rows["cell"], rows["target"], rows["signal"], rows["cell_sum"], rows["nuclear_sum"]])

        for batch_index, batch in enumerate(layout.ops):
            ops.write_tile_reads(rng_for(self.seed, STREAM_OPS, tile_index, batch_index), self.out, self.truth,
                                 tile, batch, cells.labels, cells.num_cells)

        in_cell_pixels = np.flatnonzero(cells.labels.reshape(-1))
        for batch_index, batch in enumerate(layout.barcoding):
            self.write_barcoding(tile_index, tile, batch_index, batch, cells, in_cell_pixels)

    def write_barcoding(self, tile_index, tile, batch_index, batch, cells, in_cell_pixels) -> None:
        layout = self.layout
        registration = make_registration(rng_for(self.seed, STREAM_REGISTRATION, tile_index, batch_index))
        _write(xform_path(self.out, batch.name, tile),
               container.xform_file(registration.matrix, registration.score, registration.threshold))
        num_samples = len(batch.sample_names)
        cell_counts = np.zeros((num_samples, cells.num_cells), dtype=np.int64)
        nuclear_counts = np.zeros_like(cell_counts)
        barcodes = batch.codes
        for z_index, z in enumerate(layout.z_names):
            rng = rng_for(self.seed, STREAM_POLONIES, tile_index, batch_index, z_index)
            polonies = make_polonies(rng, layout.polonies, cells.labels, cells.nuclei, in_cell_pixels,
                                     barcodes, batch.cycles, batch.mismatch, registration,
                                     layout.super_resolution)
            counts = polonies.entries_per_subtile
            _write(filter_path(self.out, batch.name, tile, z), container.filter_file(polonies.passes, counts))
            _write(locations_path(self.out, batch.name, tile, z),
                   container.locations_file(polonies.x_in_subtile, polonies.y_in_subtile, counts,
                                            polonies.subtiles, layout.super_resolution,
                                            layout.locations_version))
            for cycle in range(1, batch.cycles + 1):
                raw = container.bases_file(polonies.codes[:, cycle - 1], polonies.scores[:, cycle - 1], counts)
                self.store_bases(batch.name, tile, z, cycle, raw)
            truth_file = self.truth / "polonies" / batch.name / f"{tile.name}Z{z}.npy"
            truth_file.parent.mkdir(parents=True, exist_ok=True)
            np.save(truth_file, polonies.truth)
            c, n = count_matrices(polonies.truth, num_samples, cells.num_cells)
            cell_counts += c
            nuclear_counts += n

        samples = np.repeat(np.arange(num_samples), cells.num_cells)
        cell_ids = np.tile(np.arange(1, cells.num_cells + 1), num_samples)
        names = [batch.sample_names[s] for s in samples]
        _write_csv(self.truth / "counts" / batch.name / f"{tile.name}.csv",
                   "Cell,Sample,Target,CellCount,NuclearCount",
                   [cell_ids, samples, names, cell_counts.reshape(-1), nuclear_counts.reshape(-1)])

    def store_bases(self, batch: str, tile, z: str, cycle: int, raw: bytes) -> None:
        form = self.layout.base_form
        if form == "bases":
            _write(bases_path(self.out, batch, tile, z, cycle).with_suffix(""), raw)
        elif form == "gz":
            _write(bases_path(self.out, batch, tile, z, cycle), gzip_bytes(raw))
        else:
            name = f"{tile.name}Z{z}/{bases_member_name(batch, tile, z, cycle)}"
            self.archive_members.setdefault((batch, cycle), []).append((name, gzip_bytes(raw)))

    def write_archives(self) -> None:
        for (batch, cycle), members in sorted(self.archive_members.items()):
            with_dirs = []
            seen = set()
            for name, data in members:
                directory = name.split("/")[0] + "/"
                if directory not in seen:
                    seen.add(directory)
                    with_dirs.append((directory, b""))
                with_dirs.append((name, data))
            write_stored_zip(archive_path(self.out, batch, cycle), with_dirs)
        self.archive_members.clear()

    def write_truth_index(self) -> None:
        layout = self.layout
        index = {
            "Seed": self.seed,
            "BaseForm": layout.base_form,
            "ImageWidth": layout.width,
            "ImageHeight": layout.height,
            "Zs": layout.z_names,
            "Tiles": [{"Name": t.name, "Well": t.well} for t in layout.tiles],
            "BarcodingBatches": [{"Name": b.name, "Cycles": b.cycles, "BarcodeLength": b.barcode_length,
                                  "Mismatch": b.mismatch, "Samples": b.sample_names,
                                  "Barcodes": [""] + list(b.barcodes)} for b in layout.barcoding],
            "ImagingBatches": [{"Name": b.name, "Targets": b.target_names} for b in layout.imaging],
            "PolonyFields": [[name, TRUTH_DTYPE.fields[name][0].str] for name in TRUTH_DTYPE.names],
            "PolonyKinds": ["exact", "substitution", "no-call", "unmatchable"],
            "ProjectionBackground": tissue.PROJECTION_BACKGROUND,
        }
        if layout.ops:
            index["OpsBatches"] = [{"Name": b.name, "Cycles": b.cycles, "Site": ops.ASSIGNED_SITE,
                                    "Spacers": dict(zip(b.spacer_names, b.spacers))} for b in layout.ops]
        self.truth.mkdir(parents=True, exist_ok=True)
        (self.truth / "truth.json").write_text(json.dumps(index, indent=2) + "\n")
