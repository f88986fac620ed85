"""Cells, nuclei and projection images of one tile.

Cells are disks on a jittered grid, one per occupied grid square, so they
never touch; each nucleus is a smaller concentric disk. Disks make the
centroid of every whole cell an exact pixel and keep each cell's pixels
around it, which the intensity truth below relies on.
"""
from dataclasses import dataclass

import numpy as np

NUCLEUS_VALUE = 255
PROJECTION_BACKGROUND = 120
# Inside cells every third pixel along a row carries no signal, so that at
# least a third of the in-cell pixels of any block sit at the background and
# the block's 5th percentile is the background itself.
DARK_PIXEL_PERIOD = 3
NEGATIVE_CELL_FRACTION = 0.15
MAX_SIGNAL = 2000


@dataclass
class Tissue:
    labels: np.ndarray  # uint16, 0 background, cells 1..N
    nuclei: np.ndarray  # uint8, non-zero inside a nucleus
    num_cells: int


def make_tissue(rng: np.random.Generator, width: int, height: int, spacing: int,
                occupancy: float = 0.8) -> Tissue:
    grid_w = -(-width // spacing)
    grid_h = -(-height // spacing)
    occupied = rng.random((grid_h, grid_w)) < occupancy
    # Only whole grid squares hold cells: no cell is cut by the image edge.
    occupied[:, (np.arange(grid_w) + 1) * spacing > width] = False
    occupied[(np.arange(grid_h) + 1) * spacing > height, :] = False
    radius = rng.uniform(0.28 * spacing, 0.42 * spacing, size=(grid_h, grid_w))
    slack = np.floor(spacing / 2 - radius - 1).clip(min=0)
    base_x = np.arange(grid_w) * spacing + spacing // 2
    base_y = np.arange(grid_h) * spacing + spacing // 2
    centre_x = base_x[None, :] + np.rint(rng.uniform(-1, 1, size=(grid_h, grid_w)) * slack)
    centre_y = base_y[:, None] + np.rint(rng.uniform(-1, 1, size=(grid_h, grid_w)) * slack)
    nucleus_radius = radius * rng.uniform(0.45, 0.6, size=(grid_h, grid_w))

    # Labels 1..N in a shuffled order over the grid, as a segmentation would
    # number them, so that label order says nothing about position.
    num_cells = int(occupied.sum())
    if num_cells > 65535:
        raise ValueError("too many cells for a 16-bit cell mask")
    label_grid = np.zeros((grid_h, grid_w), dtype=np.uint16)
    label_grid[occupied] = rng.permutation(num_cells).astype(np.uint16) + 1

    labels = np.zeros((height, width), dtype=np.uint16)
    nuclei = np.zeros((height, width), dtype=np.uint8)
    columns = np.arange(width)
    square_of_column = columns // spacing
    for gy in range(grid_h):
        rows = np.arange(gy * spacing, min((gy + 1) * spacing, height))
        cx = centre_x[gy, square_of_column]
        cy = centre_y[gy, square_of_column]
        d2 = (columns[None, :] - cx[None, :]) ** 2 + (rows[:, None] - cy[None, :]) ** 2
        inside = (d2 <= radius[gy, square_of_column][None, :] ** 2) & occupied[gy, square_of_column][None, :]
        in_nucleus = inside & (d2 <= nucleus_radius[gy, square_of_column][None, :] ** 2)
        labels[rows[0]:rows[-1] + 1] = np.where(inside, label_grid[gy, square_of_column][None, :], 0)
        nuclei[rows[0]:rows[-1] + 1] = np.where(in_nucleus, NUCLEUS_VALUE, 0)
    return Tissue(labels=labels, nuclei=nuclei, num_cells=num_cells)


# Cells 1, 2 and 3 as redrawn by shape_cells: (width, height, side of a
# centred square hole) in pixels. Axis-aligned shapes whose shape figures
# (area, extent, convex area, Euler number, moments) follow from their sides.
SHAPED_CELLS = ((10, 10, 0), (14, 6, 0), (12, 12, 4))


def shape_cells(tissue: Tissue) -> None:
    """Redraws the cells labelled 1, 2, ... as the SHAPED_CELLS, each centred
    where its disk was; the nucleus keeps the pixels that stay in the cell."""
    if tissue.num_cells < len(SHAPED_CELLS):
        raise ValueError(f"shaped cells need a tile of at least {len(SHAPED_CELLS)} cells")
    for label, (width, height, hole) in enumerate(SHAPED_CELLS, start=1):
        disk = tissue.labels == label
        rows, cols = np.nonzero(disk)
        top = int(round(rows.mean())) - height // 2
        left = int(round(cols.mean())) - width // 2
        shape = np.zeros_like(disk)
        shape[top:top + height, left:left + width] = True
        hole_top, hole_left = top + (height - hole) // 2, left + (width - hole) // 2
        shape[hole_top:hole_top + hole, hole_left:hole_left + hole] = False
        covered = tissue.labels[shape]
        if np.any((covered != 0) & (covered != label)):
            raise ValueError(f"shaped cell {label} would overlap another cell")
        tissue.labels[disk] = 0
        tissue.labels[shape] = label
        tissue.nuclei[disk & ~shape] = 0


def morphology(tissue: Tissue) -> dict:
    """Per-cell area, nuclear area and centroid (mean column and row)."""
    flat = tissue.labels.reshape(-1).astype(np.int64)
    n = tissue.num_cells + 1
    rows, cols = np.indices(tissue.labels.shape)
    area = np.bincount(flat, minlength=n)
    nuclear = np.bincount(flat, weights=(tissue.nuclei.reshape(-1) != 0), minlength=n)
    sum_x = np.bincount(flat, weights=cols.reshape(-1), minlength=n)
    sum_y = np.bincount(flat, weights=rows.reshape(-1), minlength=n)
    with np.errstate(invalid="ignore", divide="ignore"):
        return {"area": area[1:], "nuclear_area": nuclear[1:].astype(np.int64),
                "x": sum_x[1:] / area[1:], "y": sum_y[1:] / area[1:]}


def signal_pixels(shape) -> np.ndarray:
    rows, cols = np.indices(shape)
    return (rows + cols) % DARK_PIXEL_PERIOD != 0


def make_signal_levels(rng: np.random.Generator, num_cells: int) -> np.ndarray:
    """Per-cell signal above background of one imaging target; some cells carry none."""
    levels = np.rint(rng.lognormal(mean=5.5, sigma=0.8, size=num_cells)).clip(1, MAX_SIGNAL)
    levels[rng.random(num_cells) < NEGATIVE_CELL_FRACTION] = 0
    return levels.astype(np.int64)


def projection_image(rng: np.random.Generator, tissue: Tissue, levels: np.ndarray,
                     lit: np.ndarray) -> np.ndarray:
    """Background everywhere (with noise outside cells, which no cell sees),
    plus each cell's level on its signal pixels."""
    lut = np.concatenate([[0], levels])
    image = lut[tissue.labels] * lit
    outside = tissue.labels == 0
    image = image + PROJECTION_BACKGROUND
    image[outside] += rng.integers(0, 40, size=int(outside.sum()))
    return image.astype(np.uint16)


def intensity_truth(tissue: Tissue, levels: np.ndarray, lit: np.ndarray) -> dict:
    """Background-subtracted sums per cell and per nucleus."""
    flat = tissue.labels.reshape(-1).astype(np.int64)
    n = tissue.num_cells + 1
    lit_flat = lit.reshape(-1)
    lit_cell = np.bincount(flat, weights=lit_flat, minlength=n)[1:].astype(np.int64)
    lit_nuclear = np.bincount(flat, weights=lit_flat & (tissue.nuclei.reshape(-1) != 0),
                              minlength=n)[1:].astype(np.int64)
    return {"signal": levels, "cell_sum": levels * lit_cell, "nuclear_sum": levels * lit_nuclear}
