"""The two CellProfiler project files the program carries, loaded by the
installed CellProfiler: HDF5 projects of pipeline format 5, date revision 426,
each module laid out as its revision expects and set as the analysis needs."""
import json
import subprocess
from pathlib import Path

import pytest

from conftest import SOURCE_DIR

CELLPROFILER_PYTHON = "/opt/quillon-cellprofiler/venv/bin/python"
PROJECTS = SOURCE_DIR / "resources/cellprofiler"
REPORT = SOURCE_DIR / "tests/python/cellprofiler_project_report.py"

LOAD_INPUT_LIST = {"Input data file location": "Default Input Folder|", "Name of the file": "input.csv",
                   "Load images based on this data?": "Yes", "Base image location": "Default Input Folder|"}
EXPORT = {"Select the column delimiter": 'Comma (",")',
          "Add image metadata columns to your object data file?": "No",
          "Add image file and folder names to your object data file?": "No",
          "Output file location": "Default Output Folder|", "Export all measurement types?": "Yes",
          "Representation of Nan/Inf": "NaN", "Overwrite existing files without warning?": "Yes",
          "Use the object name for the file name?": "Yes", "Add a prefix to file names?": "No"}


def to_objects(image, objects):
    return {"Select the input image": image, "Name the output object": objects, "Convert to boolean image": "No",
            "Preserve original labels": "Yes", "Background label": "0"}


def resize(image, interpolation):
    return {"Select the input image": image, "Name the output image": image + "ReducedResolution",
            "Resizing method": "Resize by a fraction or multiple of the original size",
            "X Resizing factor": "0.5", "Y Resizing factor": "0.5", "Interpolation method": interpolation}


# Module by module, the settings (as the installed CellProfiler names them) that matter.
EXPECTED = {
    "sizeshape.cpproj": [
        ("LoadData", LOAD_INPUT_LIST),
        ("ConvertImageToObjects", to_objects("CellularMask", "CellMaskObjects")),
        ("MeasureObjectSizeShape", {"Select object sets to measure": "CellMaskObjects",
                                    "Calculate the Zernike features?": "No",
                                    "Calculate the advanced features?": "No"}),
        ("ExportToSpreadsheet", EXPORT),
    ],
    "morphology.cpproj": [
        ("LoadData", LOAD_INPUT_LIST),
        ("Resize", resize("MorphologyTarget", "Bicubic")),
        ("Resize", resize("CellularMask", "Nearest Neighbor")),
        ("ConvertImageToObjects", to_objects("CellularMaskReducedResolution", "CellMaskObjectsReducedResolution")),
        ("ConvertImageToObjects", to_objects("CellularMask", "CellMaskObjects")),
        ("MeasureGranularity", {"Select images to measure": "MorphologyTarget",
                                "Measure within objects?": "Yes", "Select objects to measure": "CellMaskObjects",
                                "Subsampling factor for granularity measurements": "0.25",
                                "Subsampling factor for background reduction": "0.25",
                                "Radius of structuring element": "10", "Range of the granular spectrum": "8"}),
        ("MeasureObjectIntensity", {"Select images to measure": "MorphologyTargetReducedResolution",
                                    "Select objects to measure": "CellMaskObjectsReducedResolution"}),
        ("MeasureObjectIntensityDistribution", {
            "Select images to measure": "MorphologyTargetReducedResolution",
            "Select objects to measure": "CellMaskObjectsReducedResolution",
            "Object to use as center?": "These objects", "Scale the bins?": "Yes", "Number of bins": "4",
            "Maximum radius": "100", "Calculate intensity Zernikes?": "None"}),
        ("MeasureTexture", {"Select images to measure": "MorphologyTarget",
                            "Select objects to measure": "CellMaskObjects",
                            "Enter how many gray levels to measure the texture at": "256",
                            "Measure whole images or objects?": "Objects", "Texture scale to measure": "3"}),
        ("ExportToSpreadsheet", EXPORT),
    ],
}


@pytest.fixture(scope="module")
def report():
    if not Path(CELLPROFILER_PYTHON).exists():
        pytest.skip("CellProfiler is not installed (scripts/setup.sh)")
    paths = [str(PROJECTS / name) for name in EXPECTED]
    done = subprocess.run([CELLPROFILER_PYTHON, str(REPORT), *paths], capture_output=True, text=True,
                          check=True, timeout=300)
    return {name: entry for name, entry in zip(EXPECTED, json.loads(done.stdout).values())}


@pytest.mark.parametrize("name", EXPECTED)
def test_project_is_an_hdf5_project_that_loads_without_error(report, name):
    project = report[name]
    assert project["hdf5"]
    assert project["header"] == ["CellProfiler Pipeline: http://www.cellprofiler.org", "Version:5",
                                 "DateRevision:426"]
    assert project["load_errors"] == []
    assert project["layout_errors"] == []


@pytest.mark.parametrize("name", EXPECTED)
def test_project_modules_are_set_as_the_analysis_needs(report, name):
    modules = report[name]["modules"]
    assert [module for module, _ in modules] == [module for module, _ in EXPECTED[name]]
    for (module, settings), (_, expected) in zip(modules, EXPECTED[name]):
        values = dict(settings)
        assert {text: values.get(text) for text in expected} == expected, module


def test_projects_hold_the_pipeline_text_kept_beside_them():
    if not Path(CELLPROFILER_PYTHON).exists():
        pytest.skip("CellProfiler is not installed (scripts/setup.sh)")
    done = subprocess.run([CELLPROFILER_PYTHON, str(SOURCE_DIR / "tools/make_cellprofiler_projects.py"), "--check"],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
