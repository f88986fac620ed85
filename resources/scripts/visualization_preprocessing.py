#!/usr/bin/env python3
"""Turns one cytoprofiling run into the files a flow-cell viewer loads.

Every position written by this script is in flow-cell pixels: all tiles are
laid out as one mosaic at full resolution, each tile in a slot of the run's
image size (ImageWidth x ImageHeight of RunParameters.json) with 32-pixel
gutters between slots. Pixel (row r, column c) of a tile covers
[c, c + 1) x [r, r + 1) from the tile's origin, so a polygon edge lies on
pixel borders. Tables give pixel indices (polonies) or means of them (cell
centroids), so a table position X, Y lands at origin + (X + 0.5, Y + 0.5),
the centre of its pixel.
"""

import argparse
import concurrent.futures
import functools
import gzip
import json
import math
import multiprocessing
import os
import re
import shlex
import shutil
import sys
import tempfile

import numpy as np
import pyarrow as pa
import pyarrow.parquet as pq

VERSION = "1.1.0"
SCRIPT_NAME = "visualization_preprocessing"
VIZ_FILE_VERSION = "1.1.0"

GUTTER = 32  # flow-cell pixels between neighbouring tile slots
PYRAMID_LAYER_LIMIT = 5
CHUNK_SIZE = 1216  # a third of a tile's short side, so full tiles fill whole chunks
WINDOW_PERCENTILES = (1.0, 99.9)
UNASSIGNED_KEEP_EVERY = 10
TARGET_ZOOM_TILE_SIZES = (1024, 2048, 4096, 8192)
TARGET_ZOOM_POINT_LIMITS = (None, 480_000, 120_000, 30_000)  # per map tile and list
BOUNDARY_MAP_TILE = 512
CELL_PARTITION_ROWS = 10_000
CELL_ID_TILE_SHIFT = 16  # cell id = tile index << 16 | label of the 16-bit cell mask
UINT16_VALUES = 65536
PIXEL_CENTRE = 0.5  # a pixel index names the pixel covering [index, index + 1)

UNASSIGNED = "Unassigned"
DECOY = "Decoy"

HELP_EPILOG = f"""
Outputs (all in OUTPUT_DIR; positions in flow-cell pixels, see above):
  WellInformation.json   list of wells: WellLocation, WellLabel, X, Y, Width,
                         Height and the label anchor LabelX, LabelY (top centre).
  TileInformation.json   list of tiles: Tile, Well, X, Y, Width, Height and the
                         label anchor LabelX, LabelY (centre).
  multiscale_flowcell.zarr
                         Zarr (format 2, "/" chunk keys) with OME-Zarr 0.4
                         "multiscales" and "omero" metadata; arrays "0".."n"
                         of uint8 (channel, y, x), chunks 1 x {CHUNK_SIZE} x {CHUNK_SIZE},
                         each level half the previous one, at most {PYRAMID_LAYER_LIMIT}
                         levels. Level 0 holds 2 flow-cell pixels per pixel
                         (1 with --is-hd); the scale transforms say so.
                         Channels: the cell and nuclear stains when
                         RunParameters.json has a batch whose type mentions
                         "stain" (images named after the panel's
                         AnalysisSettings CellBoundaryTarget / NuclearTarget,
                         default CellBrite / RedDot), every imaging target whose
                         Analyses include ImageSave, every barcoding target with
                         a one-base barcode and, with -d, one layer per
                         barcoding or OPS batch (Projection/Well<W>/<B>_<T>.tif).
                         Target images are Projection/Well<W>/<B>_<T>_<X>.tif.
                         Intensities are windowed between the 1st and 99.9th
                         percentile of the channel (or 0 and
                         --intensity-scaling-factor) and set to 0 where
                         mask.png is 0.
  RawCellStats.parquet   copy of the run's cell table.
  cells/partition/part-NNNNN.parquet
                         the cell table in parts of {CELL_PARTITION_ROWS} rows, with
                         FlowcellX, FlowcellY (cell centroid) added.
  cells/cell_boundary/0/<tx>_<ty>.parquet, cells/nuclear_boundary/0/<tx>_<ty>.parquet
                         GeoParquet 1.0: Cell (uint32 cell id) and geometry
                         (WKB Polygon or MultiPolygon on pixel borders); a cell
                         is filed in the {BOUNDARY_MAP_TILE}-pixel map tile holding its centroid.
  locations/<batch>/<list>.bin.gz
                         gzip of little-endian float32 x, y pairs, one list per
                         barcoding target; "{UNASSIGNED}" keeps every {UNASSIGNED_KEEP_EVERY}th
                         unassigned polony; decoy targets (name or control type
                         containing "decoy") are pooled in "{DECOY}".
  targets/<batch>/<list>/<zoom>/<tx>_<ty>.bin.gz
                         the same lists cut into map tiles of 1024, 2048, 4096
                         and 8192 pixels (zoom 0 to 3), thinned by an even stride
                         to at most 480000, 120000 and 30000 points per map tile
                         at zooms 1 to 3.
  cyto.viz               JSON manifest naming all of the above.

Smoothing: each halving filters with the cubic B-spline kernel
[1, 4, 6, 4, 1] / 16 before taking every second pixel;
--disable-bspline-smoothing averages 2 x 2 blocks instead.
--gaussian-smoothing blurs every projection (sigma 1 pixel) before windowing.
"""


def log(message):
    print(message, flush=True)


def warn(message):
    print(f"Warning: {message}", flush=True)


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog=SCRIPT_NAME,
        description=__doc__,
        epilog=HELP_EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("run_dir", help="run directory (projection images)")
    parser.add_argument("output_dir", help="directory the visualization files are written to")
    parser.add_argument("-f", "--intensity-scaling-factor", type=int, default=None,
                        help="window every image between 0 and this value instead of its percentiles")
    parser.add_argument("-a", "--analysis-dir", default=None,
                        help="directory with RunParameters.json, Panel.json, RunManifest.json [RUN_DIR]")
    parser.add_argument("-c", "--cytoprofiling-dir", default=None,
                        help="directory with RawCellStats.parquet and Wells/ [RUN_DIR/Cytoprofiling/Instrument]")
    parser.add_argument("-p", "--processes", type=int, default=1, help="processes for cell boundaries [1]")
    parser.add_argument("-s", "--segmentation-dir", default=None,
                        help="cell segmentation directory [RUN_DIR/CellSegmentation]")
    parser.add_argument("-v", "--version", action="version", version=version_line())
    parser.add_argument("-t", "--transcript-processes", type=int, default=1,
                        help="processes for polony lists [1]")
    parser.add_argument("-z", "--zarr-processes", type=int, default=1, help="processes for the image pyramid [1]")
    parser.add_argument("-i", "--is-hd", action="store_true", help="keep full resolution in pyramid level 0")
    parser.add_argument("-d", "--batch-projections", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--gaussian-smoothing", action="store_true",
                        help="blur projections (sigma 1 pixel) before windowing")
    parser.add_argument("--disable-bspline-smoothing", action="store_true",
                        help="halve images by 2 x 2 averaging instead of B-spline smoothing")
    args = parser.parse_args(argv)
    if args.analysis_dir is None:
        args.analysis_dir = args.run_dir
    if args.cytoprofiling_dir is None:
        args.cytoprofiling_dir = os.path.join(args.run_dir, "Cytoprofiling", "Instrument")
    if args.segmentation_dir is None:
        args.segmentation_dir = os.path.join(args.run_dir, "CellSegmentation")
    for name in ("processes", "transcript_processes", "zarr_processes"):
        setattr(args, name, max(1, getattr(args, name)))
    return args


def version_line():
    return f"{SCRIPT_NAME} version {VERSION}"


# ---------------------------------------------------------------------------
# Names from the run files end up in paths: only plain names are accepted.

PLAIN_NAME = re.compile(r"^[A-Za-z0-9_.+-]+$")


def is_plain_name(name):
    return bool(name) and bool(PLAIN_NAME.match(name)) and name not in (".", "..")


def safe_component(name):
    """A file-name component derived from a run-file name that cannot leave its directory."""
    cleaned = re.sub(r"[^A-Za-z0-9_.+-]", "_", name) or "_"
    return "_" + cleaned if cleaned.startswith(".") else cleaned


# ---------------------------------------------------------------------------
# Run records


def read_json(path, kind):
    if not os.path.isfile(path):
        raise RuntimeError(f"{kind} file doesn't exist: {path}")
    with open(path, encoding="utf-8") as handle:
        return json.load(handle)


class RunInfo:
    def __init__(self, analysis_dir):
        params = read_json(os.path.join(analysis_dir, "RunParameters.json"), "RunParameters")
        panel = read_json(os.path.join(analysis_dir, "Panel.json"), "Panel")
        manifest_path = os.path.join(analysis_dir, "RunManifest.json")
        manifest = read_json(manifest_path, "RunManifest") if os.path.isfile(manifest_path) else {}
        if not os.path.isfile(manifest_path):
            warn(f"RunManifest.json not found in {analysis_dir}; wells are unlabelled")

        self.run_name = str(params.get("RunName") or params.get("RunID") or "")
        self.well_layout = str(params.get("WellLayout", ""))
        image_info = params.get("ImageInfo") or {}
        self.image_width = int(image_info.get("ImageWidth", 5472))
        self.image_height = int(image_info.get("ImageHeight", 3648))
        self.um_per_pixel = float(image_info.get("PixelSizeUm", 1.0))

        run_tiles = set(params.get("Tiles") or [])
        self.wells = []
        self.tile_well = {}
        self.tiles = []  # run order: by well, then as the well lists them
        for well in params.get("Wells") or []:
            location = well["WellLocation"]
            self.wells.append(location)
            for tile in well.get("Tiles") or []:
                name = tile["Name"]
                self.tile_well[name] = location
                if name in run_tiles and name not in self.tiles:
                    self.tiles.append(name)

        self.barcoding_batches = []
        self.ops_batches = []
        self.stain_batches = []
        for batch in params.get("Batches") or []:
            kind = str(batch.get("Type", "")).lower()
            if kind == "barcodingbatch":
                self.barcoding_batches.append(batch["Name"])
            elif kind == "directinsamplesequencingbatch":
                self.ops_batches.append(batch["Name"])
            elif "stain" in kind and "Name" in batch:
                self.stain_batches.append(batch["Name"])

        self.panel_name = str(panel.get("Name") or panel.get("PanelName") or "")
        settings = panel.get("AnalysisSettings") or {}
        self.cell_stain = settings.get("CellBoundaryTarget") or "CellBrite"
        self.nuclear_stain = settings.get("NuclearTarget") or "RedDot"
        # Sample k of a barcoding batch is entry k of its list; entry 0 is the unassigned placeholder.
        self.batch_targets = {batch: [] for batch in self.barcoding_batches}
        for target in panel.get("BarcodingTargets") or []:
            batch = target.get("BatchName")
            if batch in self.batch_targets:
                self.batch_targets[batch].append({
                    "Target": target.get("Target", ""),
                    "TargetType": target.get("TargetType", ""),
                    "Barcode": target.get("Barcode", ""),
                    "ControlType": target.get("ControlType", ""),
                })
        self.imaging_targets = []
        for target in panel.get("ImagingTargets") or []:
            analyses = [str(a).lower() for a in target.get("Analyses") or []]
            self.imaging_targets.append({
                "BatchName": target.get("BatchName", ""),
                "Target": target.get("Target", ""),
                "TargetType": target.get("TargetType", ""),
                "ImageSave": "imagesave" in analyses,
            })

        self.well_labels = {}
        for well in manifest.get("Wells") or []:
            if "WellLocation" in well:
                self.well_labels[well["WellLocation"]] = well.get("WellLabel", "")


def is_decoy(target):
    return "decoy" in target["Target"].lower() or "decoy" in target["ControlType"].lower()


# ---------------------------------------------------------------------------
# Flow-cell layout

TILE_ROW_COLUMN = re.compile(r"R(\d+)C(\d+)")
WELL_ROW_COLUMN = re.compile(r"^([A-Za-z]+)(\d+)$")


def tile_row_column(name):
    """Row and column of a tile inside its well, from names like L1R02C03S1."""
    match = TILE_ROW_COLUMN.search(name)
    if match:
        return int(match.group(1)), int(match.group(2))
    return None


def well_row_column(location):
    match = WELL_ROW_COLUMN.match(location)
    if not match:
        return None
    row = 0
    for letter in match.group(1).upper():
        row = row * 26 + (ord(letter) - ord("A") + 1)
    return row - 1, int(match.group(2)) - 1


class Layout:
    """Slots of all tiles in one mosaic: wells on the well grid, tiles by their row and column inside it.

    A tile's row and column count from the well's first row and column, so names numbered across the
    whole flow cell and names numbered inside each well give the same picture.
    """

    def __init__(self, run):
        self.tile_width = run.image_width
        self.tile_height = run.image_height
        tiles = []
        for tile in run.tiles:
            if is_plain_name(tile) and is_plain_name(run.tile_well[tile]):
                tiles.append(tile)
            else:
                warn(f"Skipping tile {tile} of well {run.tile_well[tile]}: not a plain file name")
        positions = {t: tile_row_column(t) for t in tiles}
        well_first = {}
        for tile in tiles:
            if positions[tile] is not None:
                first = well_first.setdefault(run.tile_well[tile], list(positions[tile]))
                first[0] = min(first[0], positions[tile][0])
                first[1] = min(first[1], positions[tile][1])
        relative = {t: (p[0] - well_first[run.tile_well[t]][0], p[1] - well_first[run.tile_well[t]][1])
                    for t, p in positions.items() if p is not None}
        rows_per_well = max((p[0] for p in relative.values()), default=0) + 1
        cols_per_well = max((p[1] for p in relative.values()), default=0) + 1

        well_grid = {}
        for index, well in enumerate(run.wells):
            well_grid[well] = well_row_column(well) or (0, index)

        self.origin = {}
        taken = set()
        for index, tile in enumerate(tiles):
            well_row, well_col = well_grid.get(run.tile_well[tile], (0, 0))
            row, col = relative.get(tile, (0, index))
            slot = (well_row * rows_per_well + row, well_col * cols_per_well + col)
            while slot in taken:  # names that differ only outside R..C.. get the next free column
                slot = (slot[0], slot[1] + 1)
            taken.add(slot)
            self.origin[tile] = (slot[1] * (self.tile_width + GUTTER), slot[0] * (self.tile_height + GUTTER))
        self.tiles = tiles
        self.width = max((x for x, _ in self.origin.values()), default=0) + self.tile_width
        self.height = max((y for _, y in self.origin.values()), default=0) + self.tile_height

    def rect(self, tile):
        x, y = self.origin[tile]
        return x, y, x + self.tile_width, y + self.tile_height


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(value, handle, indent=2)
        handle.write("\n")


def well_and_tile_information(run, layout):
    wells = []
    for well in run.wells:
        rects = [layout.rect(t) for t in layout.tiles if run.tile_well[t] == well]
        if not rects:
            continue
        x0, y0 = min(r[0] for r in rects), min(r[1] for r in rects)
        x1, y1 = max(r[2] for r in rects), max(r[3] for r in rects)
        wells.append({"WellLocation": well, "WellLabel": run.well_labels.get(well, ""),
                      "X": x0, "Y": y0, "Width": x1 - x0, "Height": y1 - y0,
                      "LabelX": (x0 + x1) / 2, "LabelY": y0})
    tiles = []
    for tile in layout.tiles:
        x, y = layout.origin[tile]
        tiles.append({"Tile": tile, "Well": run.tile_well[tile], "X": x, "Y": y,
                      "Width": layout.tile_width, "Height": layout.tile_height,
                      "LabelX": x + layout.tile_width / 2, "LabelY": y + layout.tile_height / 2})
    return wells, tiles


# ---------------------------------------------------------------------------
# Work spread over processes


class Workers:
    """Runs tasks in `processes` fresh interpreters, or in this one when a single process is asked for."""

    def __init__(self, processes):
        self.processes = processes
        self.pool = None

    def __enter__(self):
        if self.processes > 1:
            # Fresh interpreters: the zarr library keeps an event-loop thread that a fork would not carry over.
            context = multiprocessing.get_context("spawn")
            self.pool = concurrent.futures.ProcessPoolExecutor(max_workers=self.processes, mp_context=context)
        return self

    def __exit__(self, *exc_info):
        if self.pool is not None:
            self.pool.shutdown(cancel_futures=True)

    def map(self, function, items):
        """function(item) for every item, in item order."""
        items = list(items)
        if self.pool is None or len(items) <= 1:
            return map(function, items)
        return self.pool.map(function, items)


# ---------------------------------------------------------------------------
# Images


def read_tiff(path):
    import tifffile
    image = np.squeeze(tifffile.imread(path))
    while image.ndim > 2:  # a multi-page or multi-sample file: its first plane
        image = image[0]
    return image


@functools.lru_cache(maxsize=2)
def load_display_mask(path, height, width):
    """mask.png as a keep-mask of one tile's size (nearest-neighbour when its size differs)."""
    if not path:
        return None
    from PIL import Image
    with Image.open(path) as image:
        gray = image.convert("L")
        if gray.size != (width, height):
            gray = gray.resize((width, height), Image.NEAREST)
        return np.asarray(gray) != 0


def fit_to_tile(image, height, width):
    if image.shape == (height, width):
        return image
    fitted = np.zeros((height, width), dtype=image.dtype)
    h, w = min(height, image.shape[0]), min(width, image.shape[1])
    fitted[:h, :w] = image[:h, :w]
    return fitted


def load_projection(path, height, width, mask_path, gaussian):
    """A projection image as uint16 of one tile's size, smoothed and masked as asked; None when absent."""
    if not os.path.isfile(path):
        return None
    image = read_tiff(path)
    if image.shape != (height, width):
        warn(f"{path} is {image.shape[1]} x {image.shape[0]} pixels, not {width} x {height}; cropped or padded")
    image = fit_to_tile(np.asarray(image), height, width)
    if image.dtype != np.uint16:
        image = np.clip(image, 0, UINT16_VALUES - 1).astype(np.uint16)
    if gaussian:
        from scipy import ndimage
        image = np.rint(ndimage.gaussian_filter(image.astype(np.float32), sigma=1.0)).astype(np.uint16)
    mask = load_display_mask(mask_path, height, width)
    if mask is not None:
        image = np.where(mask, image, 0).astype(np.uint16)
    return image


def histogram_task(task):
    image = load_projection(task["path"], task["height"], task["width"], task["mask"], task["gaussian"])
    if image is None:
        return None
    values = image if task["mask"] is None else image[load_display_mask(task["mask"], task["height"], task["width"])]
    return np.bincount(values.ravel(), minlength=UINT16_VALUES)


def percentile_window(histogram, low, high):
    cumulative = np.cumsum(histogram)
    total = cumulative[-1]
    if total == 0:
        return 0.0, 1.0
    start = float(np.searchsorted(cumulative, total * low / 100.0, side="left"))
    end = float(np.searchsorted(cumulative, total * high / 100.0, side="left"))
    return start, max(end, start + 1.0)


def window_to_uint8(image, start, end):
    scaled = (image.astype(np.float32) - start) * (255.0 / (end - start))
    return np.clip(np.rint(scaled), 0, 255).astype(np.uint8)


BSPLINE_KERNEL = np.array([1, 4, 6, 4, 1], dtype=np.float32) / 16.0


def halve(image, bspline):
    """Half of each side (rounded up)."""
    if bspline:
        from scipy import ndimage
        smooth = ndimage.convolve1d(image.astype(np.float32), BSPLINE_KERNEL, axis=0, mode="nearest")
        smooth = ndimage.convolve1d(smooth, BSPLINE_KERNEL, axis=1, mode="nearest")
        return smooth[::2, ::2]
    height, width = image.shape
    padded = np.pad(image.astype(np.float32), ((0, height % 2), (0, width % 2)), mode="edge")
    return (padded[0::2, 0::2] + padded[1::2, 0::2] + padded[0::2, 1::2] + padded[1::2, 1::2]) / 4.0


def to_uint8(values):
    return np.clip(np.rint(values), 0, 255).astype(np.uint8)


def place_tile_task(task):
    """Windows one tile image and writes it into the channel's level-0 scratch mosaic."""
    image = load_projection(task["path"], task["height"], task["width"], task["mask"], task["gaussian"])
    if image is None:
        return False
    image = window_to_uint8(image, task["start"], task["end"])
    if task["scale"] == 2:
        image = to_uint8(halve(image, task["bspline"]))
    mosaic = np.memmap(task["mosaic"], dtype=np.uint8, mode="r+", shape=tuple(task["shape"]))
    y, x = task["y"], task["x"]
    h, w = min(image.shape[0], mosaic.shape[0] - y), min(image.shape[1], mosaic.shape[1] - x)
    mosaic[y:y + h, x:x + w] = image[:h, :w]
    mosaic.flush()
    return True


def pyramid_band_task(task):
    """Writes rows [r0, r1) of one level: copied from its scratch mosaic (level 0) or halved from the level above."""
    import zarr
    level_shape = tuple(task["shape"])
    r0, r1 = task["rows"]
    if task["source"] is None:
        band = np.array(np.memmap(task["target"], dtype=np.uint8, mode="r", shape=level_shape)[r0:r1])
    else:
        source = np.memmap(task["source"], dtype=np.uint8, mode="r", shape=tuple(task["source_shape"]))
        pad = 2 if task["bspline"] else 0  # the B-spline kernel reaches two rows beyond the band
        s0, s1 = max(0, 2 * r0 - pad), min(source.shape[0], 2 * r1 + pad)
        halved = to_uint8(halve(np.array(source[s0:s1]), task["bspline"]))
        first = (2 * r0 - s0) // 2
        band = halved[first:first + (r1 - r0)]
        target = np.memmap(task["target"], dtype=np.uint8, mode="r+", shape=level_shape)
        target[r0:r1] = band
        target.flush()
    array = zarr.open_array(task["zarr"], mode="r+")
    array[task["channel"], r0:r1, :] = band
    return True


class ImageChannel:
    def __init__(self, label, kind, batch, target, paths):
        self.label, self.kind, self.batch, self.target, self.paths = label, kind, batch, target, paths


def projection_path(run_dir, well, batch, tile, target=None):
    name = f"{batch}_{tile}.tif" if target is None else f"{batch}_{tile}_{target}.tif"
    return os.path.join(run_dir, "Projection", f"Well{well}", name)


def image_channels(run, layout, args):
    wanted = []  # (kind, batch, target-or-None)
    for batch in run.stain_batches:
        wanted.append(("CellStain", batch, run.cell_stain))
        wanted.append(("NuclearStain", batch, run.nuclear_stain))
    for target in run.imaging_targets:
        if target["ImageSave"]:
            wanted.append(("Imaging", target["BatchName"], target["Target"]))
    for batch in run.barcoding_batches:
        for target in run.batch_targets[batch]:
            if len(target["Barcode"]) == 1:
                wanted.append(("Barcoding", batch, target["Target"]))
    if args.batch_projections:
        for batch in run.barcoding_batches + run.ops_batches:
            wanted.append(("Batch", batch, None))

    channels, labels = [], set()
    for kind, batch, target in wanted:
        if not is_plain_name(batch) or (target is not None and not is_plain_name(target)):
            warn(f"Skipping image target {target} of batch {batch}: not a plain file name")
            continue
        paths = {}
        for tile in layout.tiles:
            path = projection_path(args.run_dir, run.tile_well[tile], batch, tile, target)
            if os.path.isfile(path):
                paths[tile] = path
        if not paths:
            warn(f"No projection images for {target or batch} of batch {batch}; channel left out")
            continue
        label = target if target is not None else batch
        if label in labels:
            label = f"{label}.{batch}"
        labels.add(label)
        channels.append(ImageChannel(label, kind, batch, target, paths))
    return channels


def write_channels(layout, args, channels, mask_path, zarr_path, level_shapes, scratch, workers):
    """Fills every level of the pyramid channel by channel, through scratch mosaics of each level;
    returns each channel's intensity window."""
    scale = 1 if args.is_hd else 2
    bspline = not args.disable_bspline_smoothing
    windows = []
    for index, channel in enumerate(channels):
        base = {"height": layout.tile_height, "width": layout.tile_width, "mask": mask_path,
                "gaussian": args.gaussian_smoothing}
        if args.intensity_scaling_factor is not None:
            start, end = 0.0, float(max(args.intensity_scaling_factor, 1))
        else:
            histogram = np.zeros(UINT16_VALUES, dtype=np.int64)
            tasks = [dict(base, path=path) for path in channel.paths.values()]
            for tile_histogram in workers.map(histogram_task, tasks):
                if tile_histogram is not None:
                    histogram += tile_histogram
            start, end = percentile_window(histogram, *WINDOW_PERCENTILES)
        windows.append({"Channel": channel.label, "Min": start, "Max": end})
        log(f"Image channel {channel.label}: {len(channel.paths)} tiles, window {start:g} to {end:g}")

        level_files = [os.path.join(scratch, f"{index}_{level}.u8") for level in range(len(level_shapes))]
        for path, shape in zip(level_files, level_shapes):
            np.memmap(path, dtype=np.uint8, mode="w+", shape=shape).flush()
        tasks = []
        for tile, path in channel.paths.items():
            x, y = layout.origin[tile]
            tasks.append(dict(base, path=path, start=start, end=end, scale=scale, bspline=bspline,
                              mosaic=level_files[0], shape=level_shapes[0], x=x // scale, y=y // scale))
        list(workers.map(place_tile_task, tasks))

        for level, shape in enumerate(level_shapes):
            bands = []
            for r0 in range(0, shape[0], CHUNK_SIZE):
                bands.append({"zarr": os.path.join(zarr_path, str(level)), "channel": index,
                              "rows": (r0, min(shape[0], r0 + CHUNK_SIZE)), "shape": shape,
                              "target": level_files[level], "bspline": bspline,
                              "source": None if level == 0 else level_files[level - 1],
                              "source_shape": None if level == 0 else level_shapes[level - 1]})
            list(workers.map(pyramid_band_task, bands))
        for path in level_files:
            os.remove(path)
    return windows


def write_pyramid(run, layout, args, channels, mask_path):
    import numcodecs
    import zarr

    scale = 1 if args.is_hd else 2
    bspline = not args.disable_bspline_smoothing
    level_shapes = [(math.ceil(layout.height / scale), math.ceil(layout.width / scale))]
    while len(level_shapes) < PYRAMID_LAYER_LIMIT and min(level_shapes[-1]) > 1:
        h, w = level_shapes[-1]
        level_shapes.append((math.ceil(h / 2), math.ceil(w / 2)))

    zarr_path = os.path.join(args.output_dir, "multiscale_flowcell.zarr")
    group = zarr.open_group(zarr_path, mode="w", zarr_format=2)
    for level, (h, w) in enumerate(level_shapes):
        group.create_array(str(level), shape=(len(channels), h, w), chunks=(1, CHUNK_SIZE, CHUNK_SIZE),
                           dtype="uint8", fill_value=0,
                           compressors=numcodecs.Blosc(cname="lz4", clevel=5, shuffle=numcodecs.Blosc.BITSHUFFLE),
                           chunk_key_encoding={"name": "v2", "separator": "/"})

    scratch = tempfile.mkdtemp(prefix=".pyramid-", dir=args.output_dir)
    try:
        with Workers(args.zarr_processes) as workers:
            windows = write_channels(layout, args, channels, mask_path, zarr_path, level_shapes, scratch, workers)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    datasets = [{"path": str(level),
                 "coordinateTransformations": [{"type": "scale", "scale": [1.0, float(scale * 2 ** level),
                                                                           float(scale * 2 ** level)]}]}
                for level in range(len(level_shapes))]
    group.attrs["multiscales"] = [{
        "version": "0.4",
        "name": "flowcell",
        "axes": [{"name": "c", "type": "channel"}, {"name": "y", "type": "space"}, {"name": "x", "type": "space"}],
        "datasets": datasets,
        "type": "bspline" if bspline else "mean",
        "metadata": {"unit": "flow-cell pixel", "um_per_pixel": run.um_per_pixel},
    }]
    group.attrs["omero"] = {
        "version": "0.4",
        "rdefs": {"model": "greyscale"},
        "channels": [{"label": c.label, "color": "FFFFFF", "active": True,
                      "window": {"start": 0, "end": 255, "min": 0, "max": 255}} for c in channels],
    }
    return {"Path": "multiscale_flowcell.zarr", "Channels": [c.label for c in channels],
            "ChannelKinds": [c.kind for c in channels], "Levels": len(level_shapes),
            "ChunkSize": CHUNK_SIZE, "Scale": scale, "Width": level_shapes[0][1], "Height": level_shapes[0][0],
            "Smoothing": "bspline" if bspline else "mean", "GaussianSmoothing": bool(args.gaussian_smoothing),
            "Windows": windows}


# ---------------------------------------------------------------------------
# Polony lists


def barcode_table_path(cyto_dir, well, batch, tile):
    return os.path.join(cyto_dir, "Wells", f"Well{well}", batch, f"{tile}_barcodes.parquet")


def polony_task(task):
    """One tile's barcode table as flow-cell positions grouped by list name."""
    path = task["path"]
    if not os.path.isfile(path):
        return None
    schema = pq.read_schema(path)
    index_column = "BarcodeIndex" if "BarcodeIndex" in schema.names else "BarcodeId"
    table = pq.read_table(path, columns=["X", "Y", index_column])
    x = table.column("X").to_numpy().astype(np.float32) + np.float32(task["x"] + PIXEL_CENTRE)
    y = table.column("Y").to_numpy().astype(np.float32) + np.float32(task["y"] + PIXEL_CENTRE)
    ids = table.column(index_column)
    names = task["names"]
    if pa.types.is_integer(ids.type):
        index = ids.to_numpy().astype(np.int64)
        valid = (index >= 0) & (index < len(names))
        if not valid.all():
            warn(f"{path}: {int((~valid).sum())} polonies with a barcode index outside the batch's targets")
        lists = {}
        for sample in np.unique(index[valid]):
            lists.setdefault(names[sample], []).append(np.flatnonzero(index == sample))
        selected = {name: np.sort(np.concatenate(parts)) for name, parts in lists.items()}
    else:  # target names instead of sample numbers
        labels = np.asarray(ids.to_pylist(), dtype=object)
        known = task["name_of_target"]
        selected = {}
        for label in np.unique(labels):
            name = known.get(label)
            if name is None:
                warn(f"{path}: unknown barcode {label}")
                continue
            rows = np.flatnonzero(labels == label)
            selected[name] = np.sort(np.concatenate([selected[name], rows])) if name in selected else rows
    result = {}
    for name, rows in selected.items():
        if name == UNASSIGNED:
            rows = rows[::UNASSIGNED_KEEP_EVERY]
        result[name] = np.column_stack([x[rows], y[rows]])
    return result


def write_gzip(path, data):
    with open(path, "wb") as handle:
        handle.write(gzip.compress(data, compresslevel=6, mtime=0))


def thin(points, limit):
    if limit is None or len(points) <= limit:
        return points
    return points[::math.ceil(len(points) / limit)]


def write_map_tiles(directory, points):
    """The list cut into map tiles at every zoom level; returns the map tiles written per zoom."""
    counts = []
    for zoom, (size, limit) in enumerate(zip(TARGET_ZOOM_TILE_SIZES, TARGET_ZOOM_POINT_LIMITS)):
        zoom_dir = os.path.join(directory, str(zoom))
        os.makedirs(zoom_dir, exist_ok=True)
        keys = np.floor(points / size).astype(np.int64)
        order = np.lexsort((keys[:, 0], keys[:, 1]))
        keys, ordered = keys[order], points[order]
        starts = np.flatnonzero(np.any(np.diff(keys, axis=0) != 0, axis=1)) + 1 if len(keys) else []
        written = 0
        for group_keys, group in zip(np.split(keys, starts), np.split(ordered, starts)):
            if len(group) == 0:
                continue
            tx, ty = group_keys[0]
            write_gzip(os.path.join(zoom_dir, f"{tx}_{ty}.bin.gz"),
                       np.ascontiguousarray(thin(group, limit), dtype="<f4").tobytes())
            written += 1
        counts.append(written)
    return counts


def write_polony_lists(run, layout, args):
    """Returns the manifest entries of the protein and transcript lists."""
    entries = []
    with Workers(args.transcript_processes) as workers:
        for batch in run.barcoding_batches:
            if is_plain_name(batch):
                entries.extend(write_batch_lists(run, layout, args, batch, workers))
            else:
                warn(f"Skipping barcoding batch {batch}: not a plain file name")
    return entries


def write_batch_lists(run, layout, args, batch, workers):
    targets = run.batch_targets[batch]
    names = [UNASSIGNED] + [DECOY if is_decoy(t) else t["Target"] for t in targets]
    name_of_target = {t["Target"]: name for t, name in zip(targets, names[1:])}
    name_of_target[UNASSIGNED] = UNASSIGNED
    tasks = []
    for tile in layout.tiles:
        x, y = layout.origin[tile]
        tasks.append({"path": barcode_table_path(args.cytoprofiling_dir, run.tile_well[tile], batch, tile),
                      "x": x, "y": y, "names": names, "name_of_target": name_of_target})
    lists = {}
    tables = 0
    for result in workers.map(polony_task, tasks):
        if result is None:
            continue
        tables += 1
        for name, points in result.items():
            lists.setdefault(name, []).append(points)
    if tables == 0:
        warn(f"No barcode tables for batch {batch} in {args.cytoprofiling_dir}")
        return []
    log(f"Barcoding batch {batch}: {tables} barcode tables")

    batch_types = [t["TargetType"] for t in targets]
    batch_kind = max(set(batch_types), key=batch_types.count) if batch_types else ""
    batch_component = safe_component(batch)
    location_dir = os.path.join(args.output_dir, "locations", batch_component)
    os.makedirs(location_dir, exist_ok=True)
    entries = []
    for name in dict.fromkeys(names):
        points = np.concatenate(lists[name]) if name in lists else np.zeros((0, 2), dtype=np.float32)
        component = safe_component(name)
        write_gzip(os.path.join(location_dir, f"{component}.bin.gz"), np.ascontiguousarray(points, dtype="<f4").tobytes())
        map_tiles = write_map_tiles(os.path.join(args.output_dir, "targets", batch_component, component), points)
        kinds = {t["TargetType"] for t in targets if name_of_target[t["Target"]] == name}
        entries.append({
            "Batch": batch,
            "Name": name,
            # Unassigned and pooled lists follow the batch's own kind.
            "TargetType": kinds.pop() if len(kinds) == 1 else batch_kind,
            "Count": int(len(points)),
            "Locations": f"locations/{batch_component}/{component}.bin.gz",
            "Targets": f"targets/{batch_component}/{component}",
            "MapTiles": map_tiles,
        })
    return entries


# ---------------------------------------------------------------------------
# Cell boundaries

# Directions of boundary edges: east, south, west, north (y grows downwards).
STEP = ((1, 0), (0, 1), (-1, 0), (0, -1))


def trace_rings(mask):
    """Outlines of a binary mask along pixel borders, as closed vertex lists in pixel-corner coordinates.

    Each ring keeps the inside on its right, so outer rings run clockwise on screen and holes the other
    way. Where two pixels touch only at a corner the walk turns towards the inside, so such pixels get
    rings of their own. Vertices only sit where the outline turns.
    """
    m = np.pad(np.asarray(mask, dtype=bool), 1)
    inside = m[1:-1, 1:-1]
    edges = []  # (start x, start y, direction)
    for direction, outside in ((0, m[:-2, 1:-1]), (1, m[1:-1, 2:]), (2, m[2:, 1:-1]), (3, m[1:-1, :-2])):
        rows, cols = np.nonzero(inside & ~outside)
        if direction == 0:
            xs, ys = cols, rows
        elif direction == 1:
            xs, ys = cols + 1, rows
        elif direction == 2:
            xs, ys = cols + 1, rows + 1
        else:
            xs, ys = cols, rows + 1
        edges.extend(zip(xs.tolist(), ys.tolist(), [direction] * len(xs)))
    outgoing = {}
    for x, y, direction in edges:
        outgoing.setdefault((x, y), set()).add(direction)

    # The turn rule pairs every edge arriving at a vertex with exactly one leaving it, so following
    # it from any edge comes back to that edge.
    walked = set()
    rings = []
    for start in edges:
        if start in walked:
            continue
        vertices, directions = [], []
        x, y, d = start
        while True:
            walked.add((x, y, d))
            vertices.append((x, y))
            directions.append(d)
            x, y = x + STEP[d][0], y + STEP[d][1]
            choices = outgoing[(x, y)]
            for turn in (1, 0, 3):  # right, straight, left
                if (d + turn) % 4 in choices:
                    d = (d + turn) % 4
                    break
            if (x, y, d) == start:
                break
        corners = [v for i, v in enumerate(vertices) if directions[i] != directions[i - 1]]
        if corners:
            rings.append(corners)
    return rings


def signed_area(ring):
    xs = np.array([v[0] for v in ring], dtype=np.float64)
    ys = np.array([v[1] for v in ring], dtype=np.float64)
    return 0.5 * float(np.dot(xs, np.roll(ys, -1)) - np.dot(np.roll(xs, -1), ys))


def rings_to_geometry(rings, offset_x, offset_y):
    import shapely
    outers, holes = [], []
    for ring in rings:
        coordinates = [(x + offset_x, y + offset_y) for x, y in ring]
        coordinates.append(coordinates[0])
        (outers if signed_area(ring) > 0 else holes).append(coordinates)
    if not outers:
        return None
    if len(outers) == 1:
        return shapely.Polygon(outers[0], holes)
    shells = [shapely.Polygon(outer) for outer in outers]
    owned = [[] for _ in outers]
    for hole in holes:
        point = shapely.Polygon(hole).representative_point()
        for index, shell in enumerate(shells):
            if shell.covers(point):
                owned[index].append(hole)
                break
    return shapely.MultiPolygon([shapely.Polygon(outer, owned[i]) for i, outer in enumerate(outers)])


GEO_METADATA = json.dumps({
    "version": "1.0.0",
    "primary_column": "geometry",
    "columns": {"geometry": {"encoding": "WKB", "geometry_types": ["Polygon", "MultiPolygon"]}},
}).encode()


def write_boundary_file(path, cells, wkbs):
    table = pa.table({"Cell": pa.array(cells, type=pa.uint32()), "geometry": pa.array(wkbs, type=pa.binary())})
    table = table.replace_schema_metadata({b"geo": GEO_METADATA})
    pq.write_table(table, path, compression="snappy")


def map_tile_keys(rect):
    x0, y0, x1, y1 = rect
    return {(tx, ty) for tx in range(x0 // BOUNDARY_MAP_TILE, (x1 - 1) // BOUNDARY_MAP_TILE + 1)
            for ty in range(y0 // BOUNDARY_MAP_TILE, (y1 - 1) // BOUNDARY_MAP_TILE + 1)}


def boundary_task(task):
    """Polygons of one tile's cells and nuclei. Map tiles that only this tile reaches are written at once;
    those shared with neighbouring tiles come back to be merged."""
    import shapely
    from scipy import ndimage

    cell_path, nuclear_path = task["cell_mask"], task["nuclear_mask"]
    if not os.path.isfile(cell_path):
        warn(f"Cell mask missing for {task['tile']}: {cell_path}")
        return task["tile"], {}
    cells = np.asarray(read_tiff(cell_path))
    height, width = task["height"], task["width"]
    if cells.shape[0] > height or cells.shape[1] > width:
        # Cells beyond the slot would land in map tiles that a neighbouring tile writes.
        warn(f"Cell mask of {task['tile']} is larger than {width} x {height} pixels; cropped")
        cells = cells[:height, :width]
    nuclei = np.asarray(read_tiff(nuclear_path)) if os.path.isfile(nuclear_path) else None
    if nuclei is not None:
        nuclei = nuclei[:height, :width]
    if nuclei is not None and nuclei.shape != cells.shape:
        warn(f"Nuclear mask of {task['tile']} has another size than its cell mask; nuclei left out")
        nuclei = None
    ox, oy = task["x"], task["y"]
    if not np.issubdtype(cells.dtype, np.integer):
        cells = cells.astype(np.int64)

    shared = {tuple(k) for k in task["shared_keys"]}
    groups = {}  # map tile -> layer -> (cells, wkbs)
    for index, box in enumerate(ndimage.find_objects(cells)):
        if box is None:
            continue
        label = index + 1
        crop = cells[box] == label
        pixel_rows, pixel_cols = np.nonzero(crop)
        cx = ox + box[1].start + pixel_cols.mean() + PIXEL_CENTRE
        cy = oy + box[0].start + pixel_rows.mean() + PIXEL_CENTRE
        key = (int(cx // BOUNDARY_MAP_TILE), int(cy // BOUNDARY_MAP_TILE))
        cell_id = (task["tile_index"] << CELL_ID_TILE_SHIFT) | label
        layers = [("cell_boundary", crop)]
        if nuclei is not None:
            nucleus = crop & (nuclei[box] != 0)
            if nucleus.any():
                layers.append(("nuclear_boundary", nucleus))
        for layer, pixels in layers:
            geometry = rings_to_geometry(trace_rings(pixels), ox + box[1].start, oy + box[0].start)
            if geometry is None:
                continue
            entry = groups.setdefault(key, {}).setdefault(layer, ([], []))
            entry[0].append(cell_id)
            entry[1].append(shapely.to_wkb(geometry))

    returned = {}
    for key, layers in groups.items():
        if key in shared:
            returned[key] = layers
            continue
        for layer, (ids, wkbs) in layers.items():
            write_boundary_file(os.path.join(task["output_dir"], "cells", layer, "0", f"{key[0]}_{key[1]}.parquet"),
                                ids, wkbs)
    return task["tile"], returned


def write_cell_boundaries(run, layout, args, tile_index):
    layer_dirs = {layer: os.path.join(args.output_dir, "cells", layer, "0")
                  for layer in ("cell_boundary", "nuclear_boundary")}
    for directory in layer_dirs.values():
        os.makedirs(directory, exist_ok=True)
    tile_keys = {tile: map_tile_keys(layout.rect(tile)) for tile in layout.tiles}
    contributors = {}
    for tile, keys in tile_keys.items():
        for key in keys:
            contributors.setdefault(key, set()).add(tile)
    waiting = {key: tiles for key, tiles in contributors.items() if len(tiles) > 1}

    tasks = []
    for tile in layout.tiles:
        x, y = layout.origin[tile]
        mask_dir = os.path.join(args.segmentation_dir, f"Well{run.tile_well[tile]}")
        tasks.append({"tile": tile, "tile_index": tile_index[tile], "x": x, "y": y,
                      "width": layout.tile_width, "height": layout.tile_height,
                      "cell_mask": os.path.join(mask_dir, f"{tile}_Cell.tif"),
                      "nuclear_mask": os.path.join(mask_dir, f"{tile}_Nuclear.tif"),
                      "shared_keys": sorted(tile_keys[tile] & waiting.keys()),
                      "output_dir": args.output_dir})

    pending = {}  # shared map tile -> layer -> (cell ids, polygons)

    def flush(key):
        for layer, (ids, wkbs) in pending.pop(key, {}).items():
            order = np.argsort(ids, kind="stable")
            write_boundary_file(os.path.join(layer_dirs[layer], f"{key[0]}_{key[1]}.parquet"),
                                [ids[i] for i in order], [wkbs[i] for i in order])

    # A shared map tile is written as soon as every tile that reaches it has reported, which keeps
    # only the borders of the tiles in flight in memory.
    with Workers(args.processes) as workers:
        for tile, returned in workers.map(boundary_task, tasks):
            for key, layers in returned.items():
                for layer, (ids, wkbs) in layers.items():
                    entry = pending.setdefault(key, {}).setdefault(layer, ([], []))
                    entry[0].extend(ids)
                    entry[1].extend(wkbs)
            for key in tile_keys[tile] & waiting.keys():
                waiting[key].discard(tile)
                if not waiting[key]:
                    flush(key)
    for key in list(pending):
        flush(key)


# ---------------------------------------------------------------------------
# Cell table


def read_cell_table_summary(path):
    """AnalysisID, cell count and each tile's index as the cell ids give it."""
    parquet = pq.ParquetFile(path)
    metadata = parquet.schema_arrow.metadata or {}
    analysis_id = metadata.get(b"AnalysisID", b"").decode()
    pairs = pq.read_table(path, columns=["Cell", "Tile"])
    tile_index = {}
    if pairs.num_rows:
        cell = pairs.column("Cell").to_numpy().astype(np.uint64)
        tiles = pairs.column("Tile").to_pylist()
        indexes = (cell >> CELL_ID_TILE_SHIFT).tolist()
        for tile, index in zip(tiles, indexes):
            tile_index.setdefault(tile, int(index))
    return analysis_id, parquet.metadata.num_rows, tile_index


def with_flowcell_position(batch, layout):
    tiles = batch.column("Tile").to_pylist()
    origin_x = np.array([layout.origin.get(t, (0, 0))[0] + PIXEL_CENTRE for t in tiles], dtype=np.float32)
    origin_y = np.array([layout.origin.get(t, (0, 0))[1] + PIXEL_CENTRE for t in tiles], dtype=np.float32)
    x = batch.column("X").to_numpy(zero_copy_only=False).astype(np.float32) + origin_x
    y = batch.column("Y").to_numpy(zero_copy_only=False).astype(np.float32) + origin_y
    table = pa.Table.from_batches([batch])
    table = table.append_column("FlowcellX", pa.array(x, type=pa.float32()))
    return table.append_column("FlowcellY", pa.array(y, type=pa.float32()))


def write_cell_partitions(path, layout, output_dir):
    partition_dir = os.path.join(output_dir, "cells", "partition")
    os.makedirs(partition_dir, exist_ok=True)
    parquet = pq.ParquetFile(path)
    metadata = parquet.schema_arrow.metadata
    buffered, buffered_rows, part = [], 0, 0

    def write(table):
        nonlocal part
        table = table.replace_schema_metadata(metadata)
        pq.write_table(table, os.path.join(partition_dir, f"part-{part:05d}.parquet"), compression="snappy")
        part += 1

    for batch in parquet.iter_batches(batch_size=CELL_PARTITION_ROWS):
        buffered.append(with_flowcell_position(batch, layout))
        buffered_rows += batch.num_rows
        while buffered_rows >= CELL_PARTITION_ROWS:
            table = pa.concat_tables(buffered)
            write(table.slice(0, CELL_PARTITION_ROWS))
            rest = table.slice(CELL_PARTITION_ROWS)
            buffered, buffered_rows = ([rest] if rest.num_rows else []), rest.num_rows
    if buffered_rows:
        write(pa.concat_tables(buffered))
    return part


# ---------------------------------------------------------------------------


def clear_earlier_outputs(output_dir):
    for name in ("multiscale_flowcell.zarr", "locations", "targets", "cells"):
        path = os.path.join(output_dir, name)
        if os.path.isdir(path):
            shutil.rmtree(path)


def main(argv):
    args = parse_args(argv)
    log(version_line())
    log("Command: " + " ".join(shlex.quote(word) for word in [sys.argv[0]] + list(argv)))

    run = RunInfo(args.analysis_dir)
    layout = Layout(run)
    os.makedirs(args.output_dir, exist_ok=True)
    clear_earlier_outputs(args.output_dir)
    for name in ("locations", "targets"):  # present even for a run without barcoding batches
        os.makedirs(os.path.join(args.output_dir, name))
    log(f"{len(layout.tiles)} tiles in a flow-cell mosaic of {layout.width} x {layout.height} pixels")

    wells, tiles = well_and_tile_information(run, layout)
    write_json(os.path.join(args.output_dir, "WellInformation.json"), wells)
    write_json(os.path.join(args.output_dir, "TileInformation.json"), tiles)

    cell_table = os.path.join(args.cytoprofiling_dir, "RawCellStats.parquet")
    if not os.path.isfile(cell_table):
        raise RuntimeError(f"RawCellStats.parquet not found in {args.cytoprofiling_dir}")
    analysis_id, cell_count, table_tile_index = read_cell_table_summary(cell_table)
    tile_index = {tile: table_tile_index.get(tile, index) for index, tile in enumerate(run.tiles)}
    shutil.copyfile(cell_table, os.path.join(args.output_dir, "RawCellStats.parquet"))
    parts = write_cell_partitions(cell_table, layout, args.output_dir)
    log(f"{cell_count} cells in {parts} cell table parts")

    mask_path = os.path.join(args.analysis_dir, "mask.png")
    mask_path = mask_path if os.path.isfile(mask_path) else None
    channels = image_channels(run, layout, args)
    image_config = write_pyramid(run, layout, args, channels, mask_path)

    polony_lists = write_polony_lists(run, layout, args)
    write_cell_boundaries(run, layout, args, tile_index)

    imaging = [{"Channel": c.label, "Kind": c.kind, "Batch": c.batch, "Target": c.target} for c in channels]
    manifest = {
        "FileVersion": VIZ_FILE_VERSION,
        "ImageConfig": image_config,
        "RunName": run.run_name,
        "PanelName": run.panel_name,
        "UmPerPixel": run.um_per_pixel,
        "ImagingTargets": imaging,
        "ProteinTargets": [e for e in polony_lists if e["TargetType"].lower() == "protein"],
        "TranscriptTargets": [e for e in polony_lists if e["TargetType"].lower() != "protein"],
        "Wells": wells,
        "WellLayout": run.well_layout,
        "TilePositions": {t["Tile"]: {k: t[k] for k in ("Well", "X", "Y", "Width", "Height")} for t in tiles},
        "CellBoundaries": "cells/cell_boundary/0",
        "NuclearBoundaries": "cells/nuclear_boundary/0",
        "CellTable": "cells/partition",
        "AnalysisID": analysis_id,
        "CellCount": cell_count,
    }
    write_json(os.path.join(args.output_dir, "cyto.viz"), manifest)
    log(f"Visualization files written to {args.output_dir}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Exception as error:  # the runner only sees the exit status; the reason goes to its log
        print(f"Error: {error}", file=sys.stderr, flush=True)
        sys.exit(1)
