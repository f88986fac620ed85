"""The visualization preprocessing script, run as the program runs it on a small run directory."""
import gzip
import importlib.util
import json
import shutil
import subprocess
import sys

import numpy as np
import pyarrow as pa
import pyarrow.parquet as pq
import pytest
import shapely
import tifffile
import zarr
from PIL import Image

from conftest import SOURCE_DIR

SCRIPT = SOURCE_DIR / "resources/scripts/visualization_preprocessing.py"

WIDTH, HEIGHT = 1200, 600  # tile image size of the fixture run
PITCH = WIDTH + 32  # a tile slot and its gutter
TILES = {"L1R01C01S1": "A1", "L1R01C02S1": "A1", "L1R01C03S1": "A2"}
TILE_ORIGIN_X = {"L1R01C01S1": 0, "L1R01C02S1": PITCH, "L1R01C03S1": 2 * PITCH}
TILE_INDEX = {"L1R01C01S1": 0, "L1R01C02S1": 1, "L1R01C03S1": 2}

SQUARE = (7, slice(10, 20), slice(20, 30))  # label 7 covers rows 10..19, columns 20..29 of the first tile
SQUARE_NUCLEUS = (slice(12, 16), slice(22, 26))
EDGE_CELL = (9, slice(100, 110), slice(1150, 1160))  # near the second tile: its map tile is shared
RING_CELL = (11, slice(300, 305), slice(600, 605))  # a 5 x 5 cell with a one-pixel hole
DIAGONAL_CELL = 13  # two pixels of one label that touch only at a corner: (400, 100) and (401, 101)

B01_TARGETS = [  # barcoding batch: sample k is entry k, after the unassigned sample 0
    {"Target": "GAPDH", "TargetType": "Transcript", "Barcode": "ACGT", "ControlType": ""},
    {"Target": "NEG1", "TargetType": "Transcript", "Barcode": "CCGG", "ControlType": "Decoy"},
    {"Target": "DecoyProbe2", "TargetType": "Transcript", "Barcode": "GGTT", "ControlType": "Negative"},
    {"Target": "odd/name", "TargetType": "Transcript", "Barcode": "TTAA", "ControlType": ""},
]
B02_TARGETS = [  # antibody batch with one-base barcodes: each target is an image channel too
    {"Target": "CD45", "TargetType": "Protein", "Barcode": "A", "ControlType": ""},
    {"Target": "CD8", "TargetType": "Protein", "Barcode": "C", "ControlType": ""},
]

# First tile's B01 polonies: 25 unassigned, 3 GAPDH, 2 of each decoy, 1 with the odd name.
B01_SAMPLES = [0] * 25 + [1, 1, 1, 2, 2, 3, 3, 4]


def write_json(path, value):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(value))


def write_tiff(path, image):
    path.parent.mkdir(parents=True, exist_ok=True)
    tifffile.imwrite(path, image)


def write_barcode_table(path, x, y, samples, column="BarcodeIndex"):
    path.parent.mkdir(parents=True, exist_ok=True)
    table = pa.table({
        "X": pa.array(x, type=pa.int16()), "Y": pa.array(y, type=pa.int16()),
        "Z": pa.array(["1"] * len(x)), column: pa.array(samples, type=pa.uint16()),
        "Cell": pa.array([0] * len(x), type=pa.uint16()), "IsNuclear": pa.array([False] * len(x)),
    })
    pq.write_table(table, path)


def cell_table(rows_per_tile):
    columns = {"Cell": [], "Well": [], "WellLabel": [], "Tile": [], "X": [], "Y": [], "Area": []}
    for tile, rows in rows_per_tile.items():
        labels = np.arange(1, rows + 1)
        columns["Cell"] += list((TILE_INDEX[tile] << 16) | labels)
        columns["Well"] += [TILES[tile]] * rows
        columns["WellLabel"] += ["Label" + TILES[tile]] * rows
        columns["Tile"] += [tile] * rows
        columns["X"] += list((labels % WIDTH).astype(float))
        columns["Y"] += list((labels % HEIGHT).astype(float))
        columns["Area"] += [50] * rows
    table = pa.table({
        "Cell": pa.array(columns["Cell"], type=pa.uint32()), "Well": columns["Well"],
        "WellLabel": columns["WellLabel"], "Tile": columns["Tile"],
        "X": pa.array(columns["X"], type=pa.float32()), "Y": pa.array(columns["Y"], type=pa.float32()),
        "Area": pa.array(columns["Area"], type=pa.uint32()),
    })
    return table.replace_schema_metadata({"FileVersion": "1.1.0", "AnalysisID": "qln.0123456789abcdef0123456789abcdef"})


def build_run(root, cyto_dir=None):
    """A three-tile run: two tiles in well A1, one in A2, with every input the script reads."""
    cyto_dir = cyto_dir or root / "Cytoprofiling" / "Instrument"
    write_json(root / "RunParameters.json", {
        "RunName": "VizRun", "RunID": "R1", "InstrumentName": "I1", "WellLayout": "TwelveWellStandard",
        "Tiles": list(TILES) + ["../escape"],
        "Wells": [{"WellLocation": "A1", "Tiles": [{"Name": "L1R01C01S1"}, {"Name": "L1R01C02S1"}]},
                  {"WellLocation": "A2", "Tiles": [{"Name": "L1R01C03S1"}, {"Name": "../escape"}]}],
        "Batches": [{"Type": "BarcodingBatch", "Name": "B01", "Cycles": 4},
                    {"Type": "BarcodingBatch", "Name": "B02", "Cycles": 1},
                    {"Type": "StainBatch", "Name": "S01"}],
        "Zs": ["1"], "ZPositions": [0.0],
        "ImageInfo": {"ImageWidth": WIDTH, "ImageHeight": HEIGHT, "PixelSizeUm": 0.325},
    })
    write_json(root / "Panel.json", {
        "Name": "VizPanel", "KitType": "KitTypeCytoprofiling",
        "BarcodingTargets": [dict(t, BatchName="B01") for t in B01_TARGETS]
        + [dict(t, BatchName="B02") for t in B02_TARGETS],
        "ImagingTargets": [
            {"BatchName": "I01", "Target": "CD3", "TargetType": "Protein", "Analyses": ["ImageSave", "IntensityQuant"]},
            {"BatchName": "I01", "Target": "CD4", "TargetType": "Protein", "Analyses": ["IntensityQuant"]},
        ],
    })
    write_json(root / "RunManifest.json", {"Wells": [{"WellLocation": "A1", "WellLabel": "Control"},
                                                     {"WellLocation": "A2", "WellLabel": "Treated"}]})

    for tile, well in TILES.items():
        cells = np.zeros((HEIGHT, WIDTH), dtype=np.uint16)
        nuclei = np.zeros((HEIGHT, WIDTH), dtype=np.uint8)
        if tile == "L1R01C01S1":
            for label, rows, cols in (SQUARE, EDGE_CELL, RING_CELL):
                cells[rows, cols] = label
            cells[302, 602] = 0
            cells[400, 100] = cells[401, 101] = DIAGONAL_CELL
            nuclei[SQUARE_NUCLEUS] = 255
        else:
            cells[200:210, 40:50] = 1
        write_tiff(root / "CellSegmentation" / f"Well{well}" / f"{tile}_Cell.tif", cells)
        write_tiff(root / "CellSegmentation" / f"Well{well}" / f"{tile}_Nuclear.tif", nuclei)

        ramp = np.tile(np.arange(WIDTH, dtype=np.uint16) * 10, (HEIGHT, 1))
        projection = root / "Projection" / f"Well{well}"
        write_tiff(projection / f"I01_{tile}_CD3.tif", ramp)
        write_tiff(projection / f"I01_{tile}_CD4.tif", ramp)
        write_tiff(projection / f"S01_{tile}_CellBrite.tif", np.full((HEIGHT, WIDTH), 1000, dtype=np.uint16))
        write_tiff(projection / f"B02_{tile}_CD45.tif", ramp)

    samples = np.array(B01_SAMPLES)
    x = np.arange(len(samples)) * 30
    write_barcode_table(cyto_dir / "Wells/WellA1/B01/L1R01C01S1_barcodes.parquet", x, x // 3, samples)
    # The second tile's table names its samples BarcodeId.
    write_barcode_table(cyto_dir / "Wells/WellA1/B01/L1R01C02S1_barcodes.parquet", [5, 6], [7, 8], [1, 0],
                        column="BarcodeId")
    write_barcode_table(cyto_dir / "Wells/WellA1/B02/L1R01C01S1_barcodes.parquet", [1, 2], [3, 4], [1, 2])
    pq.write_table(cell_table({"L1R01C01S1": 12_000, "L1R01C02S1": 13_000}), cyto_dir / "RawCellStats.parquet",
                   row_group_size=12_000)
    return root


def run_script(script, *args):
    return subprocess.run([sys.executable, str(script), *map(str, args)], capture_output=True, text=True)


@pytest.fixture(scope="module")
def viz(tmp_path_factory):
    """One run as the program makes it: a script copy without extension, several processes per stage."""
    root = build_run(tmp_path_factory.mktemp("run"))
    script = tmp_path_factory.mktemp("tmp") / "aB3dE5gH7j"
    shutil.copyfile(SCRIPT, script)
    output = root / "out" / "visualization"
    result = run_script(script, root, output, "--processes", 2, "--transcript-processes", 2, "--zarr-processes", 2)
    assert result.returncode == 0, result.stdout + result.stderr
    return root, output, result


def load_module():
    spec = importlib.util.spec_from_file_location("visualization_preprocessing", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def read_points(path):
    return np.frombuffer(gzip.decompress(path.read_bytes()), dtype="<f4").reshape(-1, 2)


def boundaries(output, layer):
    files = sorted((output / "cells" / layer / "0").glob("*.parquet"))
    return {f.stem: pq.read_table(f) for f in files}


def test_prints_version_and_command(viz):
    _, output, result = viz
    lines = result.stdout.splitlines()
    assert lines[0] == "visualization_preprocessing version 1.1.0"
    assert lines[1].startswith("Command: ") and str(output) in lines[1]
    version = run_script(SCRIPT, "--version")
    assert (version.returncode, version.stdout.strip()) == (0, "visualization_preprocessing version 1.1.0")


def test_writes_every_output(viz):
    _, output, _ = viz
    for name in ("WellInformation.json", "TileInformation.json", "multiscale_flowcell.zarr", "RawCellStats.parquet",
                 "locations", "targets", "cells/cell_boundary/0", "cells/nuclear_boundary/0", "cells/partition",
                 "cyto.viz"):
        assert (output / name).exists(), name
    assert not [p for p in output.iterdir() if p.name.startswith(".")], "scratch files left behind"


def test_tiles_sit_in_slots_with_gutters_and_wells_carry_labels(viz):
    _, output, _ = viz
    tiles = json.loads((output / "TileInformation.json").read_text())
    assert [(t["Tile"], t["Well"], t["X"], t["Y"], t["Width"], t["Height"]) for t in tiles] == [
        (tile, TILES[tile], TILE_ORIGIN_X[tile], 0, WIDTH, HEIGHT) for tile in TILES]
    wells = {w["WellLocation"]: w for w in json.loads((output / "WellInformation.json").read_text())}
    assert (wells["A1"]["WellLabel"], wells["A1"]["X"], wells["A1"]["Width"]) == ("Control", 0, PITCH + WIDTH)
    assert (wells["A2"]["WellLabel"], wells["A2"]["X"]) == ("Treated", 2 * PITCH)


def test_pyramid_opens_with_zarr_and_its_levels_halve(viz):
    _, output, _ = viz
    group = zarr.open_group(output / "multiscale_flowcell.zarr", mode="r")
    multiscales = group.attrs["multiscales"][0]
    paths = [d["path"] for d in multiscales["datasets"]]
    assert len(paths) == 5
    labels = [c["label"] for c in group.attrs["omero"]["channels"]]
    assert labels == ["CellBrite", "CD3", "CD45"]  # no RedDot images, CD4 is not saved, CD8 has no images
    shapes = [group[p].shape for p in paths]
    assert shapes[0] == (3, HEIGHT // 2, (2 * PITCH + WIDTH) // 2)
    for bigger, smaller in zip(shapes, shapes[1:]):
        assert smaller == (3, -(-bigger[1] // 2), -(-bigger[2] // 2))
    assert all(group[p].dtype == np.uint8 and group[p].chunks == (1, 1216, 1216) for p in paths)
    scales = [d["coordinateTransformations"][0]["scale"] for d in multiscales["datasets"]]
    assert scales == [[1.0, 2.0 ** (level + 1), 2.0 ** (level + 1)] for level in range(5)]


def test_pyramid_windows_each_channel_and_leaves_gutters_black(viz):
    _, output, _ = viz
    level0 = zarr.open_group(output / "multiscale_flowcell.zarr", mode="r")["0"][:]
    gutter = slice(WIDTH // 2 + 2, PITCH // 2 - 2)
    assert not level0[:, :, gutter].any()
    ramp = level0[1, 100, : WIDTH // 2]
    assert ramp[0] == 0 and ramp[-5:].min() >= 250 and np.all(np.diff(ramp.astype(int)) >= 0)
    # A constant stain has no spread: its one value sits at the bottom of the window.
    assert level0[0, 10:-10, 10:WIDTH // 2 - 10].max() == 0


def test_scaling_factor_mask_png_and_batch_layers(tmp_path):
    root = build_run(tmp_path / "run")
    mask = np.full((HEIGHT, WIDTH), 255, dtype=np.uint8)
    mask[:, : WIDTH // 2] = 0
    Image.fromarray(mask).save(root / "mask.png")
    write_tiff(root / "Projection/WellA1/B01_L1R01C01S1.tif", np.full((HEIGHT, WIDTH), 500, dtype=np.uint16))
    output = tmp_path / "viz"
    result = run_script(SCRIPT, root, output, "-f", 2000, "--is-hd", "--disable-bspline-smoothing",
                        "--gaussian-smoothing", "-d")
    assert result.returncode == 0, result.stderr
    group = zarr.open_group(output / "multiscale_flowcell.zarr", mode="r")
    assert [c["label"] for c in group.attrs["omero"]["channels"]] == ["CellBrite", "CD3", "CD45", "B01"]
    level0 = group["0"]
    assert level0.shape[1:] == (HEIGHT, 2 * PITCH + WIDTH)
    stain = level0[0, :, :WIDTH]
    assert not stain[:, : WIDTH // 2].any()
    assert np.all(stain[:, WIDTH // 2:] == 128)  # 1000 of a 0..2000 window
    assert np.all(level0[3, :, WIDTH // 2:WIDTH] == 64)  # 500 of the same window


@pytest.mark.parametrize("layer, cell, box", [
    ("cell_boundary", SQUARE[0], shapely.box(20, 10, 30, 20)),
    ("nuclear_boundary", SQUARE[0], shapely.box(22, 12, 26, 16)),
    ("cell_boundary", EDGE_CELL[0], shapely.box(1150, 100, 1160, 110)),
    ("cell_boundary", RING_CELL[0], shapely.Polygon(shapely.box(600, 300, 605, 305).exterior,
                                                     [shapely.box(602, 302, 603, 303).exterior])),
    ("cell_boundary", DIAGONAL_CELL, shapely.MultiPolygon([shapely.box(100, 400, 101, 401),
                                                           shapely.box(101, 401, 102, 402)])),
])
def test_polygons_of_known_cells_come_back_exactly(viz, layer, cell, box):
    _, output, _ = viz
    found = []
    for name, table in boundaries(output, layer).items():
        for cell_id, wkb in zip(table.column("Cell").to_pylist(), table.column("geometry").to_pylist()):
            if cell_id == cell:  # tile index 0
                found.append((name, shapely.from_wkb(wkb)))
    assert len(found) == 1
    name, geometry = found[0]
    # Same vertices and no others: straight runs of pixel borders are single edges.
    assert shapely.normalize(geometry).equals_exact(shapely.normalize(box), 0)
    centroid = box.centroid
    assert name == f"{int(centroid.x // 512)}_{int(centroid.y // 512)}"


def test_boundary_files_are_geoparquet_and_hold_each_cell_once(viz):
    _, output, _ = viz
    tables = boundaries(output, "cell_boundary")
    ids = [i for t in tables.values() for i in t.column("Cell").to_pylist()]
    assert sorted(ids) == sorted([7, 9, 11, DIAGONAL_CELL, (1 << 16) | 1, (2 << 16) | 1])
    # Map tile 2_0 reaches over both of the first two tiles: it holds a cell of each.
    assert sorted(tables["2_0"].column("Cell").to_pylist()) == [EDGE_CELL[0], (1 << 16) | 1]
    geo = json.loads(next(iter(tables.values())).schema.metadata[b"geo"])
    assert geo["primary_column"] == "geometry" and geo["columns"]["geometry"]["encoding"] == "WKB"
    # The second tile's cell lies in its own slot.
    second = [t for t in tables.values() if (1 << 16) | 1 in t.column("Cell").to_pylist()][0]
    wkb = second.column("geometry").to_pylist()[second.column("Cell").to_pylist().index((1 << 16) | 1)]
    assert shapely.from_wkb(wkb).equals(shapely.box(PITCH + 40, 200, PITCH + 50, 210))


def test_polony_lists_hold_the_barcode_table_positions(viz):
    _, output, _ = viz
    samples = np.array(B01_SAMPLES)
    x = (np.arange(len(samples)) * 30).astype(np.float32)
    positions = np.column_stack([x, x // 3]) + 0.5  # pixel centres
    locations = output / "locations" / "B01"
    unassigned = positions[samples == 0][::10]
    second_tile = np.array([[PITCH + 6.5, 8.5]], dtype=np.float32)
    np.testing.assert_array_equal(read_points(locations / "Unassigned.bin.gz"), np.vstack([unassigned, second_tile]))
    np.testing.assert_array_equal(read_points(locations / "GAPDH.bin.gz"),
                                  np.vstack([positions[samples == 1], [[PITCH + 5.5, 7.5]]]))
    np.testing.assert_array_equal(read_points(locations / "Decoy.bin.gz"), positions[(samples == 2) | (samples == 3)])
    np.testing.assert_array_equal(read_points(locations / "odd_name.bin.gz"), positions[samples == 4])
    assert sorted(p.name for p in locations.iterdir()) == ["Decoy.bin.gz", "GAPDH.bin.gz", "Unassigned.bin.gz",
                                                           "odd_name.bin.gz"]
    np.testing.assert_array_equal(read_points(output / "locations/B02/CD8.bin.gz"), [[2.5, 4.5]])


def test_target_map_tiles_hold_each_list_at_every_zoom(viz):
    _, output, _ = viz
    gapdh = read_points(output / "locations/B01/GAPDH.bin.gz")
    for zoom, size in enumerate((1024, 2048, 4096, 8192)):
        files = sorted((output / "targets/B01/GAPDH" / str(zoom)).glob("*.bin.gz"))
        points = np.vstack([read_points(f) for f in files])
        assert sorted(map(tuple, points)) == sorted(map(tuple, gapdh))
        for f in files:
            tx, ty = map(int, f.name.split(".")[0].split("_"))
            assert np.all(np.floor(read_points(f) / size) == [tx, ty])


def test_coarse_zooms_are_thinned_to_their_limits(tmp_path):
    module = load_module()
    points = np.column_stack([np.arange(500_000) % 1000, np.arange(500_000) // 1000]).astype(np.float32)
    assert module.write_map_tiles(str(tmp_path), points) == [1, 1, 1, 1]
    counts = [len(read_points(next((tmp_path / str(zoom)).iterdir()))) for zoom in range(4)]
    assert counts == [500_000, 250_000, 100_000, 29_412]  # every k-th point, k the smallest that fits


def test_cell_table_is_copied_and_cut_into_parts(viz):
    root, output, _ = viz
    source = pq.read_table(root / "Cytoprofiling/Instrument/RawCellStats.parquet")
    assert pq.read_table(output / "RawCellStats.parquet").equals(source)
    parts = sorted((output / "cells/partition").glob("part-*.parquet"))
    tables = [pq.read_table(p) for p in parts]
    assert [t.num_rows for t in tables] == [10_000, 10_000, 5_000]
    joined = pa.concat_tables(tables)
    assert joined.select(source.column_names).equals(source.replace_schema_metadata(joined.schema.metadata))
    assert tables[0].schema.metadata[b"AnalysisID"] == b"qln.0123456789abcdef0123456789abcdef"
    last = joined.slice(joined.num_rows - 1)
    assert last.column("FlowcellX")[0].as_py() == PITCH + last.column("X")[0].as_py() + 0.5


def test_manifest_names_the_run(viz):
    _, output, _ = viz
    manifest = json.loads((output / "cyto.viz").read_text())
    assert manifest["FileVersion"] == "1.1.0"
    assert (manifest["RunName"], manifest["PanelName"], manifest["UmPerPixel"]) == ("VizRun", "VizPanel", 0.325)
    assert (manifest["AnalysisID"], manifest["CellCount"]) == ("qln.0123456789abcdef0123456789abcdef", 25_000)
    assert manifest["WellLayout"] == "TwelveWellStandard"
    assert [w["WellLabel"] for w in manifest["Wells"]] == ["Control", "Treated"]
    assert manifest["TilePositions"]["L1R01C03S1"]["X"] == 2 * PITCH
    assert manifest["ImageConfig"]["Channels"] == ["CellBrite", "CD3", "CD45"]
    assert [t["Name"] for t in manifest["ProteinTargets"]] == ["Unassigned", "CD45", "CD8"]
    assert [t["Name"] for t in manifest["TranscriptTargets"]] == ["Unassigned", "GAPDH", "Decoy", "odd/name"]


def test_names_that_are_not_plain_never_become_paths(viz):
    root, output, _ = viz
    assert "../escape" not in (output / "TileInformation.json").read_text()
    assert not (root / "escape").exists() and not (output.parent / "escape").exists()


def test_tables_default_to_the_instruments_directory(tmp_path):
    root = build_run(tmp_path / "run")
    default_run = run_script(SCRIPT, root, tmp_path / "viz")
    assert default_run.returncode == 0, default_run.stderr
    assert json.loads((tmp_path / "viz/cyto.viz").read_text())["CellCount"] == 25_000

    elsewhere = build_run(tmp_path / "run2", cyto_dir=tmp_path / "analysis")
    assert run_script(SCRIPT, elsewhere, tmp_path / "viz2").returncode == 1
    explicit = run_script(SCRIPT, elsewhere, tmp_path / "viz2", "--cytoprofiling-dir", tmp_path / "analysis")
    assert explicit.returncode == 0, explicit.stderr


@pytest.mark.parametrize("remove, message", [
    ("Cytoprofiling/Instrument/RawCellStats.parquet", "RawCellStats.parquet not found"),
    ("RunParameters.json", "RunParameters file doesn't exist"),
])
def test_missing_inputs_fail_with_a_reason(tmp_path, remove, message):
    root = build_run(tmp_path / "run")
    (root / remove).unlink()
    result = run_script(SCRIPT, root, tmp_path / "viz")
    assert result.returncode == 1
    assert message in result.stderr


@pytest.mark.parametrize("bspline", [True, False])
def test_levels_written_in_bands_equal_the_whole_level_halved(tmp_path, bspline):
    module = load_module()
    source = np.random.default_rng(1).integers(0, 256, (2 * 1216 + 101, 50), dtype=np.uint8)
    shape = (-(-source.shape[0] // 2), 25)  # two bands: 1216 rows and the rest
    source_file, target_file = tmp_path / "level0.u8", tmp_path / "level1.u8"
    np.memmap(source_file, dtype=np.uint8, mode="w+", shape=source.shape)[:] = source
    np.memmap(target_file, dtype=np.uint8, mode="w+", shape=shape).flush()
    array = zarr.open_group(tmp_path / "p.zarr", mode="w", zarr_format=2).create_array(
        "1", shape=(1, *shape), chunks=(1, 1216, 1216), dtype="uint8")
    for r0 in (0, 1216):
        module.pyramid_band_task({"zarr": str(tmp_path / "p.zarr/1"), "channel": 0, "rows": (r0, min(shape[0], r0 + 1216)),
                                  "shape": shape, "target": str(target_file), "bspline": bspline,
                                  "source": str(source_file), "source_shape": source.shape})
    whole = module.to_uint8(module.halve(source, bspline))
    np.testing.assert_array_equal(array[0], whole)
    np.testing.assert_array_equal(np.memmap(target_file, dtype=np.uint8, mode="r", shape=shape), whole)
