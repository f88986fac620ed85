"""Polonies of one tile, barcoding batch and Z plane, with their truth.

Every polony gets an intended pixel of the cell image, a read made from one
target's barcode (exact, with one substitution, with one no-call) or an
unmatchable sequence, and a pass-filter flag. Its stored position is the
pixel pushed back through the tile's registration transform into
base-calling coordinates, so that the program's reading of the files lands on
the intended pixel.
"""
import math
from dataclasses import dataclass

import numpy as np

from .container import LOCATION_MAX_VALUE, LOCATION_OFFSET, SubtileGeometry

KIND_EXACT, KIND_SUBSTITUTION, KIND_NO_CALL, KIND_UNMATCHABLE = 0, 1, 2, 3
KIND_FRACTIONS = (0.62, 0.12, 0.08, 0.18)
FILTERED_FRACTION = 0.08
IN_CELL_FRACTION = 0.7
OUTSIDE_IMAGE_FRACTION = 0.02
FILTERED_SAMPLE = 65535
MIN_SCORE, MAX_SCORE = 2, 41  # called bases; 0 is a no-call
# Intended points stay this far from a pixel's rounding edge, far more than
# the 1/64-pixel step of the stored locations and single-precision error.
JITTER = 0.3
SUBTILE_SPAN = 1600  # base-calling pixels; 16-bit locations reach LOCATION_MAX_VALUE

TRUTH_DTYPE = np.dtype([
    ("px", "<i4"), ("py", "<i4"),  # pixel of the cell image the polony falls on
    ("cell", "<u4"),  # cell label under it, 0 for none
    ("true_target", "<i2"),  # 1-based target the read was made from, 0 for an unmatchable read
    ("expected_sample", "<u2"),  # what demultiplexing must give: 0 unassigned, k target k, 65535 filtered
    ("kind", "u1"), ("passes_filter", "u1"), ("in_nucleus", "u1"),
])


@dataclass
class Registration:
    """Cell-image point = matrix @ base-calling point / super-resolution + offset."""
    matrix: np.ndarray  # 2 x 3, last column the translation
    score: float
    threshold: float


def make_registration(rng: np.random.Generator) -> Registration:
    angle = math.radians(rng.uniform(-0.3, 0.3))
    scale = 1.0 + rng.uniform(-1e-3, 1e-3)
    c, s = scale * math.cos(angle), scale * math.sin(angle)
    tx, ty = rng.uniform(-4, 4, size=2)
    return Registration(np.array([[c, -s, tx], [s, c, ty]]), float(rng.uniform(0.6, 0.95)), 0.5)


def subtile_grid(width: int, height: int, super_resolution: int):
    nx = -(-width * super_resolution // SUBTILE_SPAN)
    ny = -(-height * super_resolution // SUBTILE_SPAN)
    sw = -(-width * super_resolution // nx)
    sh = -(-height * super_resolution // ny)
    subtiles = [SubtileGeometry(i, j, i * sw, j * sh, sw, sh) for j in range(ny) for i in range(nx)]
    return nx, ny, sw, sh, subtiles


@dataclass
class PolonySet:
    codes: np.ndarray  # n x cycles channel codes, file order
    scores: np.ndarray  # n x cycles quality scores
    passes: np.ndarray  # n bytes
    x_in_subtile: np.ndarray
    y_in_subtile: np.ndarray
    entries_per_subtile: list
    subtiles: list
    truth: np.ndarray  # TRUTH_DTYPE, file order


def _reads(rng, n, barcodes: np.ndarray, cycles: int, mismatch: int):
    num_targets, length = barcodes.shape
    kind = rng.choice(4, size=n, p=KIND_FRACTIONS).astype(np.uint8)
    true_target = rng.integers(1, num_targets + 1, size=n).astype(np.int16)
    true_target[kind == KIND_UNMATCHABLE] = 0
    codes = rng.integers(0, 4, size=(n, cycles), dtype=np.uint8)
    scores = rng.integers(MIN_SCORE, MAX_SCORE + 1, size=(n, cycles), dtype=np.uint8)
    from_barcode = kind != KIND_UNMATCHABLE
    codes[from_barcode, :length] = barcodes[true_target[from_barcode] - 1]

    rows = np.flatnonzero(kind == KIND_SUBSTITUTION)
    where = rng.integers(0, length, size=rows.size)
    codes[rows, where] = (codes[rows, where] + rng.integers(1, 4, size=rows.size)) % 4
    rows = np.flatnonzero(kind == KIND_NO_CALL)
    where = rng.integers(0, length, size=rows.size)
    scores[rows, where] = 0

    # Unmatchable reads must stay more than the tolerance away from every barcode.
    redo = np.flatnonzero(kind == KIND_UNMATCHABLE)
    while redo.size:
        codes[redo, :length] = rng.integers(0, 4, size=(redo.size, length), dtype=np.uint8)
        nearest = np.full(redo.size, length + 1)
        for t in range(num_targets):
            nearest = np.minimum(nearest, np.count_nonzero(codes[redo, :length] != barcodes[t], axis=1))
        redo = redo[nearest <= mismatch]
    return kind, true_target, codes, scores


def expected_samples(codes: np.ndarray, scores: np.ndarray, barcodes: np.ndarray, mismatch: int) -> np.ndarray:
    """A read matches a target within the tolerance, a no-call counting as a
    mismatch; barcodes are far enough apart for at most one match."""
    length = barcodes.shape[1]
    no_call = scores[:, :length] == 0
    sample = np.zeros(len(codes), dtype=np.uint16)
    for t in range(barcodes.shape[0]):
        mismatches = np.count_nonzero((codes[:, :length] != barcodes[t]) | no_call, axis=1)
        sample[mismatches <= mismatch] = t + 1
    return sample


def _intended_points(rng, n, width, height, in_cell_pixels: np.ndarray):
    px = np.empty(n, dtype=np.int64)
    py = np.empty(n, dtype=np.int64)
    place = rng.random(n)
    in_cell = place < IN_CELL_FRACTION
    outside = place >= 1.0 - OUTSIDE_IMAGE_FRACTION
    anywhere = ~in_cell & ~outside
    if in_cell_pixels.size:
        chosen = in_cell_pixels[rng.integers(0, in_cell_pixels.size, size=int(in_cell.sum()))]
        py[in_cell], px[in_cell] = np.divmod(chosen, width)
    else:
        anywhere |= in_cell
    px[anywhere] = rng.integers(0, width, size=int(anywhere.sum()))
    py[anywhere] = rng.integers(0, height, size=int(anywhere.sum()))
    # Beyond the left or right edge by 2 to 12 pixels.
    k = int(outside.sum())
    left = rng.random(k) < 0.5
    px[outside] = np.where(left, -rng.integers(2, 13, size=k), width + rng.integers(0, 11, size=k))
    py[outside] = rng.integers(0, height, size=k)
    x = px + rng.uniform(-JITTER, JITTER, size=n)
    y = py + rng.uniform(-JITTER, JITTER, size=n)
    return x, y


def make_polonies(rng: np.random.Generator, n: int, labels: np.ndarray, nuclei: np.ndarray,
                  in_cell_pixels: np.ndarray, barcodes: np.ndarray, cycles: int, mismatch: int,
                  registration: Registration, super_resolution: int) -> PolonySet:
    height, width = labels.shape
    x, y = _intended_points(rng, n, width, height, in_cell_pixels)
    kind, true_target, codes, scores = _reads(rng, n, barcodes, cycles, mismatch)
    passes = (rng.random(n) >= FILTERED_FRACTION).astype(np.uint8)

    # Back through the registration into base-calling pixels.
    m = registration.matrix
    inverse = np.linalg.inv(m[:, :2])
    pre = inverse @ np.vstack([x - m[0, 2], y - m[1, 2]])
    bx, by = pre[0] * super_resolution, pre[1] * super_resolution

    nx, ny, sw, sh, subtiles = subtile_grid(width, height, super_resolution)
    si = np.clip(np.floor(bx / sw), 0, nx - 1).astype(np.int64)
    sj = np.clip(np.floor(by / sh), 0, ny - 1).astype(np.int64)
    subtile = sj * nx + si
    order = np.argsort(subtile, kind="stable")
    x_in = bx - si * sw
    y_in = by - sj * sh
    if n and (min(x_in.min(), y_in.min()) < -LOCATION_OFFSET or max(x_in.max(), y_in.max()) > LOCATION_MAX_VALUE):
        raise ValueError("polony outside the reach of its subtile's 16-bit locations")

    # The program rounds a point to the pixel holding it by adding 0.5 and
    # truncating toward zero.
    px = np.trunc(x + 0.5).astype(np.int64)
    py = np.trunc(y + 0.5).astype(np.int64)
    inside = (px >= 0) & (px < width) & (py >= 0) & (py < height)
    cell = np.zeros(n, dtype=np.uint32)
    nucleus = np.zeros(n, dtype=np.uint8)
    cell[inside] = labels[py[inside], px[inside]]
    nucleus[inside] = nuclei[py[inside], px[inside]] != 0

    sample = expected_samples(codes, scores, barcodes, mismatch)
    sample[passes == 0] = FILTERED_SAMPLE

    truth = np.empty(n, dtype=TRUTH_DTYPE)
    truth["px"], truth["py"], truth["cell"] = px, py, cell
    truth["true_target"], truth["expected_sample"] = true_target, sample
    truth["kind"], truth["passes_filter"], truth["in_nucleus"] = kind, passes, nucleus

    counts = np.bincount(subtile, minlength=nx * ny)
    return PolonySet(codes=codes[order], scores=scores[order], passes=passes[order],
                     x_in_subtile=x_in[order], y_in_subtile=y_in[order],
                     entries_per_subtile=[int(c) for c in counts], subtiles=subtiles, truth=truth[order])


def count_matrices(truth: np.ndarray, num_samples: int, num_cells: int):
    """Polonies per target row and cell column, over the whole cell and over
    its nucleus; filtered polonies and those outside every cell are not counted."""
    counted = (truth["expected_sample"] != FILTERED_SAMPLE) & (truth["cell"] != 0)
    index = truth["expected_sample"][counted].astype(np.int64) * num_cells + truth["cell"][counted] - 1
    cell = np.bincount(index, minlength=num_samples * num_cells).reshape(num_samples, num_cells)
    nuclear_index = index[truth["in_nucleus"][counted] != 0]
    nuclear = np.bincount(nuclear_index, minlength=num_samples * num_cells).reshape(num_samples, num_cells)
    return cell, nuclear
