"""A whole run with the installed CellProfiler on a tiny generated run of one
imaging target whose cells 1 to 3 are a square, a rectangle and a square ring:
the per-cell table carries every CellProfiler column, the size-shape figures
of those cells match their geometry, and hardly any cell lacks a figure."""
import csv
import math
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pyarrow.parquet as pq
import pytest

from conftest import SOURCE_DIR, quillon_binary

sys.path.insert(0, str(SOURCE_DIR / "tools"))
from sample_run.tissue import SHAPED_CELLS  # noqa: E402

CELLPROFILER = "/opt/quillon-cellprofiler/bin/cellprofiler"
GENERATOR = SOURCE_DIR / "tools/make_sample_run.py"
TARGET = "PROT_01.I01"  # the one imaging target of the generated run, with its batch
MIN_AREA = 20  # cells smaller than this may lack figures CellProfiler cannot compute for them
MAX_NAN_FRACTION = 0.01

SIZE_SHAPE = ["AreaShape_" + name for name in (
    "Compactness", "ConvexArea", "Eccentricity", "EquivalentDiameter", "EulerNumber", "Extent", "FormFactor",
    "MajorAxisLength", "MaxFeretDiameter", "MaximumRadius", "MeanRadius", "MedianRadius", "MinFeretDiameter",
    "MinorAxisLength", "Orientation", "Perimeter", "Solidity")]
TEXTURES = ("AngularSecondMoment", "Contrast", "Correlation", "DifferenceEntropy", "DifferenceVariance", "Entropy",
            "InfoMeas1", "InfoMeas2", "InverseDifferenceMoment", "SumAverage", "SumEntropy", "SumVariance",
            "Variance")
GRANULARITY = [f"Granularity_{n}_{TARGET}" for n in range(1, 9)]
TEXTURE = [f"Texture_{feature}_{TARGET}_3_0{angle}_256" for feature in TEXTURES for angle in range(4)]
INTENSITY = [f"Intensity_{name}_{TARGET}" for name in (
    "IntegratedIntensityEdge", "IntegratedIntensity", "LowerQuartileIntensity", "MADIntensity", "MassDisplacement",
    "MaxIntensityEdge", "MaxIntensity", "MeanIntensityEdge", "MeanIntensity", "MedianIntensity", "MinIntensityEdge",
    "MinIntensity", "StdIntensityEdge", "StdIntensity", "UpperQuartileIntensity")]
LOCATION = [f"Location_{kind}_{axis}_{TARGET}" for kind in ("CenterMassIntensity", "MaxIntensity") for axis in "XY"]
RADIAL = [f"RadialDistribution_{name}_{TARGET}_{n}of4" for name in ("FracAtD", "MeanFrac", "RadialCV")
          for n in range(1, 5)]
CELLPROFILER_COLUMNS = SIZE_SHAPE + GRANULARITY + TEXTURE + INTENSITY + LOCATION + RADIAL
RARELY_NAN = ["AreaShape_ConvexArea", "AreaShape_Perimeter", "AreaShape_Solidity", GRANULARITY[0]] + TEXTURE + RADIAL


def shape_figures(width, height, hole):
    """Size-shape figures of a width x height block of pixels with a centred
    square hole, measured on the pixel centres as CellProfiler does: outlines
    run through the centres of the boundary pixels (the hole's outline cuts
    its four corners diagonally), ellipse axes from the second moments of
    the pixel centres."""
    mask = np.ones((height, width), dtype=bool)
    top, left = (height - hole) // 2, (width - hole) // 2
    mask[top:top + hole, left:left + hole] = False
    area = int(mask.sum())
    perimeter = 2 * (width - 1) + 2 * (height - 1) + (4 * (hole - 1) + 4 * math.sqrt(2) if hole else 0)
    rows, cols = np.nonzero(mask)
    covariance = np.cov(np.vstack([cols, rows]), bias=True)
    small, large = np.linalg.eigvalsh(covariance)
    figures = {
        "ConvexArea": width * height,
        "Solidity": area / (width * height),
        "Extent": area / (width * height),
        "EulerNumber": 0 if hole else 1,
        "Perimeter": perimeter,
        "EquivalentDiameter": math.sqrt(4 * area / math.pi),
        "FormFactor": 4 * math.pi * area / perimeter ** 2,
        "Compactness": perimeter ** 2 / (4 * math.pi * area),
        "MaxFeretDiameter": math.hypot(width - 1, height - 1),
        "MinFeretDiameter": min(width, height) - 1,
        "MajorAxisLength": 4 * math.sqrt(large),
        "MinorAxisLength": 4 * math.sqrt(small),
        "Eccentricity": math.sqrt(1 - small / large),
    }
    if not hole:
        figures["MaximumRadius"] = min(width, height) / 2
    return figures


@pytest.fixture(scope="module")
def analysed(tmp_path_factory):
    if not os.access(CELLPROFILER, os.X_OK):
        pytest.skip("CellProfiler is not installed (scripts/setup.sh)")
    binary = quillon_binary()
    root = tmp_path_factory.mktemp("cellprofiler_run")
    run, output = root / "run", root / "out"
    subprocess.run([sys.executable, str(GENERATOR), str(run), "--preset", "tiny", "--imaging-targets", "1",
                    "--shaped-cells"], check=True, capture_output=True)
    done = subprocess.run([binary, "-o", str(output), "-H", "-j", "2", "--cellprofiler", CELLPROFILER, str(run)],
                          capture_output=True, text=True, env=dict(os.environ, TMPDIR=str(root)), timeout=900)
    assert done.returncode == 0, done.stdout + done.stderr
    with open(output / "RawCellStats.csv", newline="") as handle:
        rows = list(csv.DictReader(handle))
    return output, rows


def test_every_cellprofiler_column_is_in_both_tables(analysed):
    output, rows = analysed
    header = list(rows[0])
    assert [name for name in CELLPROFILER_COLUMNS if name not in header] == []
    parquet_columns = pq.ParquetFile(output / "RawCellStats.parquet").schema_arrow.names
    assert [name for name in CELLPROFILER_COLUMNS if name not in parquet_columns] == []
    log = (output / "Logs/Quillon.log").read_text()
    assert "[warning]" not in "\n".join(line for line in log.splitlines() if "cellprofiler" in line.lower())


@pytest.mark.parametrize("label", range(1, len(SHAPED_CELLS) + 1), ids=["square", "rectangle", "ring"])
def test_size_shape_figures_of_the_shaped_cells_follow_their_geometry(analysed, label):
    _, rows = analysed
    width, height, hole = SHAPED_CELLS[label - 1]
    row = next(row for row in rows if int(row["Cell"]) == label)
    assert int(row["Area"]) == width * height - hole * hole
    expected = shape_figures(width, height, hole)
    measured = {name: float(row["AreaShape_" + name]) for name in expected}
    assert measured == pytest.approx(expected, rel=1e-4, abs=1e-4)


def test_hardly_any_cell_of_twenty_pixels_or_more_lacks_a_figure(analysed):
    _, rows = analysed
    cells = [row for row in rows if int(row["Area"]) >= MIN_AREA]
    assert len(cells) > 100
    lacking = [row["Cell"] for row in cells if any(math.isnan(float(row[name])) for name in RARELY_NAN)]
    assert len(lacking) <= MAX_NAN_FRACTION * len(cells), lacking[:10]
