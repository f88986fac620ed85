"""The CellProfiler stand-in on the generator's sample preset: it must write
the spreadsheets the program reads, one row per cell label in order, with
what it measures agreeing with the generator's truth."""
import csv
import math
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

STANDIN = SOURCE_DIR / "tools/cellprofiler_standin.py"
PROJECTS = SOURCE_DIR / "resources/cellprofiler"


@pytest.fixture(scope="module")
def sample_run(tmp_path_factory):
    run = tmp_path_factory.mktemp("sample") / "run"
    subprocess.run([sys.executable, str(SOURCE_DIR / "tools/make_sample_run.py"), str(run), "--preset", "sample"],
                   check=True, capture_output=True)
    return run


def first_tile(run):
    mask = sorted((run / "CellSegmentation").glob("Well*/*_Cell.tif"))[0]
    return mask, mask.name[: -len("_Cell.tif")]


def run_standin(job, project, *images):
    """Runs the stand-in as the program does, with an input list of the given images."""
    job.mkdir()
    (job / "output").mkdir()
    names = ["Image_FileName_CellularMask", "Image_FileName_MorphologyTarget"][: len(images)]
    (job / "input.csv").write_text(",".join(names) + "\n" + ",".join(map(str, images)))
    return subprocess.run(["/usr/bin/python3", str(STANDIN), "-L", "ERROR", "-r", "-c", "-i", str(job),
                           "-o", str(job / "output"), "-p", str(PROJECTS / project)],
                          capture_output=True, text=True)


def read_sheet(path):
    with open(path, newline="") as handle:
        rows = list(csv.reader(handle))
    return rows[0], [dict(zip(rows[0], row)) for row in rows[1:]]


def truth_cells(run, tile):
    with open(run / "truth/cells" / f"{tile}.csv", newline="") as handle:
        return list(csv.DictReader(handle))


def test_size_shape_rows_follow_the_cell_labels(sample_run, tmp_path):
    mask, tile = first_tile(sample_run)
    result = run_standin(tmp_path / "job", "sizeshape.cpproj", mask)
    assert result.returncode == 0, result.stderr

    header, rows = read_sheet(tmp_path / "job/output/CellMaskObjects.csv")
    assert len(header) == 31
    assert header[:3] == ["ImageNumber", "ObjectNumber", "AreaShape_Area"]
    assert header[10] == "AreaShape_Compactness" and header[-1] == "Number_Object_Number"
    cells = truth_cells(sample_run, tile)
    assert len(rows) == len(cells) > 100
    for row, cell in zip(rows, cells):
        assert row["ObjectNumber"] == cell["Cell"]
        assert float(row["AreaShape_Area"]) == float(cell["Area"])
        assert math.isclose(float(row["Location_Center_X"]), float(cell["X"]), abs_tol=1e-6)
        assert math.isclose(float(row["Location_Center_Y"]), float(cell["Y"]), abs_tol=1e-6)
        assert row["AreaShape_Perimeter"] == "NaN"


def test_morphology_writes_both_object_sets(sample_run, tmp_path):
    mask, tile = first_tile(sample_run)
    projection = sorted(mask.parents[2].glob(f"Projection/{mask.parent.name}/*_{tile}_*.tif"))[0]
    result = run_standin(tmp_path / "job", "morphology.cpproj", mask, projection)
    assert result.returncode == 0, result.stderr

    full_header, full_rows = read_sheet(tmp_path / "job/output/CellMaskObjects.csv")
    reduced_header, reduced_rows = read_sheet(tmp_path / "job/output/CellMaskObjectsReducedResolution.csv")
    assert len(full_header) == 66 and len(reduced_header) == 39
    assert full_header[20] == "Texture_Contrast_MorphologyTarget_3_02_256"
    assert reduced_header[10] == "Intensity_MeanIntensity_MorphologyTargetReducedResolution"
    cells = truth_cells(sample_run, tile)
    assert len(full_rows) == len(reduced_rows) == len(cells)
    # Every cell keeps pixels at half resolution, so each has a measured intensity.
    assert all(float(row["Intensity_MeanIntensity_MorphologyTargetReducedResolution"]) > 0 for row in reduced_rows)


@pytest.mark.parametrize("arguments, message", [
    (["-i", "in", "-o", "out", "-p", "p"], "only headless runs"),
    (["-c", "-r", "-i", "in", "-o", "out"], "-p"),
])
def test_command_line_errors(arguments, message):
    result = subprocess.run(["/usr/bin/python3", str(STANDIN), *arguments], capture_output=True, text=True)
    assert result.returncode == 2
    assert message in result.stderr


def test_missing_image_fails_the_run(tmp_path):
    result = run_standin(tmp_path / "job", "sizeshape.cpproj", tmp_path / "absent_Cell.tif")
    assert result.returncode == 1
    assert "absent_Cell.tif" in result.stderr
    assert not (tmp_path / "job/output/CellMaskObjects.csv").exists()


def test_texture_follows_the_grain(tmp_path):
    """Vertical stripes three pixels wide: at distance 3 every horizontal pair
    crosses a stripe edge and no vertical pair does."""
    import numpy as np
    import tifffile

    mask = np.zeros((20, 20), dtype=np.uint16)
    mask[4:16, 4:16] = 1
    # 257 times a grey level reads back as exactly that level of 256.
    stripes = np.where((np.arange(20) // 3) % 2 == 0, 100, 50).astype(np.uint16) * 257
    projection = np.tile(stripes, (20, 1))
    tifffile.imwrite(tmp_path / "T_Cell.tif", mask)
    tifffile.imwrite(tmp_path / "I01_T_X.tif", projection)

    result = run_standin(tmp_path / "job", "morphology.cpproj", tmp_path / "T_Cell.tif", tmp_path / "I01_T_X.tif")
    assert result.returncode == 0, result.stderr
    _, rows = read_sheet(tmp_path / "job/output/CellMaskObjects.csv")
    assert len(rows) == 1
    assert float(rows[0]["Texture_Contrast_MorphologyTarget_3_00_256"]) == pytest.approx(50 ** 2)
    assert float(rows[0]["Texture_Contrast_MorphologyTarget_3_02_256"]) == 0
    assert float(rows[0]["Texture_AngularSecondMoment_MorphologyTarget_3_02_256"]) == pytest.approx(0.5)
    assert rows[0]["Granularity_1_MorphologyTarget"] == "NaN"
