"""What a generated run holds: wells, tiles, batches, targets and sizes."""
from dataclasses import dataclass, field

import numpy as np

BASES = "CAGT"  # channel order: code 0 is C, 1 A, 2 G, 3 T
BLOCK = 304  # background block of the intensity quantification; images are whole blocks


@dataclass
class Preset:
    wells: int
    tiles_per_well: int
    width: int
    height: int
    z_planes: int
    polonies: int  # per tile, batch and Z plane
    barcoding_batches: int
    targets: int  # per barcoding batch
    barcode_length: int
    mismatch: int
    imaging_targets: int
    base_form: str
    cell_spacing: int
    tiff_compression: str
    ops_batches: int = 0  # direct-in-sample sequencing batches with cell assignment


PRESETS = {
    "tiny": Preset(wells=1, tiles_per_well=1, width=608, height=608, z_planes=2, polonies=2000,
                   barcoding_batches=1, targets=4, barcode_length=6, mismatch=1, imaging_targets=2,
                   base_form="gz", cell_spacing=26, tiff_compression="none"),
    "sample": Preset(wells=2, tiles_per_well=1, width=2432, height=1824, z_planes=2, polonies=150000,
                     barcoding_batches=1, targets=10, barcode_length=8, mismatch=1, imaging_targets=2,
                     base_form="zip", cell_spacing=30, tiff_compression="deflate"),
    "large": Preset(wells=2, tiles_per_well=2, width=5472, height=3648, z_planes=2, polonies=1500000,
                    barcoding_batches=1, targets=20, barcode_length=12, mismatch=1, imaging_targets=2,
                    base_form="zip", cell_spacing=30, tiff_compression="deflate"),
    # A tiny run with one OPS batch: reads of known spacers per cell (see ops.py).
    "ops": Preset(wells=1, tiles_per_well=1, width=608, height=608, z_planes=2, polonies=2000,
                  barcoding_batches=1, targets=4, barcode_length=6, mismatch=1, imaging_targets=2,
                  base_form="gz", cell_spacing=26, tiff_compression="none", ops_batches=1),
}


@dataclass
class Tile:
    name: str
    well: str


@dataclass
class BarcodingBatch:
    name: str
    barcode_length: int
    mismatch: int
    target_names: list
    barcodes: list
    control_types: list

    @property
    def cycles(self) -> int:
        # One cycle past the barcode, as the instrument runs it; it is never read.
        return self.barcode_length + 1

    @property
    def codes(self) -> np.ndarray:
        return np.array([[BASES.index(b) for b in code] for code in self.barcodes], dtype=np.uint8)

    @property
    def sample_names(self) -> list:
        """Sample numbers index this list: 0 is the unassigned sample."""
        return ["Unassigned"] + list(self.target_names)


@dataclass
class ImagingBatch:
    name: str
    target_names: list


@dataclass
class Layout:
    run_id: str
    run_name: str
    flowcell: str
    width: int
    height: int
    z_names: list
    wells: list
    tiles: list
    barcoding: list
    imaging: list
    polonies: int
    base_form: str
    cell_spacing: int
    tiff_compression: str
    locations_version: int = 2
    super_resolution: int = 2
    shaped_cells: bool = False  # cells 1 to 3 redrawn as tissue.SHAPED_CELLS
    ops: list = field(default_factory=list)  # ops.OpsBatch


def well_names(count: int) -> list:
    return [f"{'ABC'[i // 4]}{i % 4 + 1}" for i in range(count)]


def tile_names(well_index: int, count: int) -> list:
    """Tiles inside their well (rows 2, 5, ... and two columns per well), so
    that the built-in twelve-well masks count them as whole."""
    names = []
    for k in range(count):
        row = 2 + 3 * (k // 2)
        column = 2 + 4 * well_index + (k % 2)
        names.append(f"L1R{row:02d}C{column:02d}S1")
    return names


def make_barcodes(rng: np.random.Generator, count: int, length: int, mismatch: int) -> list:
    """Random barcodes, each pair at least 2 x mismatch + 1 bases apart, so
    that no read lies within the tolerance of two targets."""
    if not 1 <= length <= 16:
        raise ValueError("barcodes hold 1 to 16 bases")
    needed = 2 * mismatch + 1
    for _ in range(20):
        # Greedy: keep the first candidate, drop every one too close to it, repeat.
        candidates = rng.integers(0, 4, size=(max(count * 200, 4000), length), dtype=np.uint8)
        chosen = []
        while len(candidates) and len(chosen) < count:
            chosen.append(candidates[0])
            candidates = candidates[np.count_nonzero(candidates != candidates[0], axis=1) >= needed]
        if len(chosen) == count:
            return ["".join(BASES[i] for i in code) for code in chosen]
    raise ValueError(f"cannot find {count} barcodes of {length} bases that are {needed} bases apart")


def make_layout(preset: Preset, rng: np.random.Generator, seed: int) -> Layout:
    if not 1 <= preset.wells <= 12 or not 1 <= preset.tiles_per_well <= 60:
        raise ValueError("a run has 1 to 12 wells of 1 to 60 tiles")
    if not 1 <= preset.z_planes <= 99 or preset.polonies < 0 or preset.mismatch < 0:
        raise ValueError("a run has 1 to 99 Z planes and no negative polony count or tolerance")
    if preset.barcoding_batches < 0 or preset.targets < 1 or preset.imaging_targets < 0:
        raise ValueError("a barcoding batch has at least one target")
    if preset.width <= 0 or preset.height <= 0 or preset.width % BLOCK or preset.height % BLOCK:
        raise ValueError(f"image sides must be multiples of {BLOCK} pixels")
    if not 0 <= preset.ops_batches <= 9:
        raise ValueError("a run has 0 to 9 OPS batches")
    if preset.polonies % 4:
        raise ValueError("polony counts must be a multiple of 4 (four calls per byte)")
    wells = well_names(preset.wells)
    tiles = [Tile(name, well) for i, well in enumerate(wells) for name in tile_names(i, preset.tiles_per_well)]
    barcoding = []
    for b in range(preset.barcoding_batches):
        barcodes = make_barcodes(rng, preset.targets, preset.barcode_length, preset.mismatch)
        names = [f"GENE{b + 1}_{t + 1:02d}" for t in range(preset.targets)]
        controls = [""] * preset.targets
        if preset.targets >= 3:
            controls[-1] = "NegativeControl"
        barcoding.append(BarcodingBatch(f"B{b + 1:02d}", preset.barcode_length, preset.mismatch,
                                        names, barcodes, controls))
    imaging = []
    if preset.imaging_targets:
        imaging.append(ImagingBatch("I01", [f"PROT_{t + 1:02d}" for t in range(preset.imaging_targets)]))
    return Layout(run_id=f"SAMPLE{seed:06d}", run_name=f"SampleRun_{seed}", flowcell=f"FC{seed:06d}",
                  width=preset.width, height=preset.height,
                  z_names=[f"{z + 1:02d}" for z in range(preset.z_planes)], wells=wells, tiles=tiles,
                  barcoding=barcoding, imaging=imaging, polonies=preset.polonies,
                  base_form=preset.base_form, cell_spacing=preset.cell_spacing,
                  tiff_compression=preset.tiff_compression)
