"""The per-cell tables of a generated run of several wells and tiles, as the
program writes them: CSV layout, cell ids, and the Parquet copy's typing and
row groups."""
import csv
import json
import os
import subprocess
import sys

import numpy as np
import pyarrow.parquet as pq
import pytest

from conftest import SOURCE_DIR, quillon_binary

GENERATOR = SOURCE_DIR / "tools/make_sample_run.py"
FIXED = ["Cell", "Well", "WellLabel", "Tile", "X", "Y", "Area", "NuclearArea", "Xum", "Yum", "AreaUm",
         "NuclearAreaUm"]


@pytest.fixture(scope="module")
def analysed(tmp_path_factory):
    binary = quillon_binary()
    root = tmp_path_factory.mktemp("cell_tables")
    run, output = root / "run", root / "out"
    subprocess.run([sys.executable, str(GENERATOR), str(run), "--preset", "tiny", "--wells", "2",
                    "--tiles-per-well", "2"], check=True, capture_output=True)
    done = subprocess.run([binary, "-o", str(output), "--skip-html-report", "--skip-cellprofiler", str(run)],
                          capture_output=True, text=True, env=dict(os.environ, TMPDIR=str(root)), timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    return run, output


def read_rows(output):
    with open(output / "RawCellStats.csv", newline="") as handle:
        return list(csv.reader(handle))


def test_csv_header_and_lines_follow_the_table_layout(analysed):
    run, output = analysed
    data = (output / "RawCellStats.csv").read_bytes()
    assert b"\r" not in data and data.endswith(b"\n")
    header = data.split(b"\n", 1)[0].decode()
    # Fixed names quoted, count names bare, no trailing separator.
    assert header.startswith(",".join(f'"{name}"' for name in FIXED) + ",Unassigned.B01,")
    assert not header.endswith(",")
    rows = read_rows(output)
    assert all(len(row) == len(rows[0]) for row in rows)


def test_cell_ids_are_tile_index_times_65536_plus_label(analysed):
    run, output = analysed
    parameters = json.loads((run / "RunParameters.json").read_text())
    tiles = parameters["Tiles"]
    assert len(tiles) == 4
    rows = read_rows(output)[1:]
    seen = {}
    for row in rows:
        seen.setdefault(row[3], []).append(int(row[0]))
    # Tiles in run order, each with its cells by ascending label from 1.
    assert list(seen) == [tile for tile in tiles if tile in seen]
    for tile, ids in seen.items():
        index = tiles.index(tile)
        assert ids == [index * 65536 + label for label in range(1, len(ids) + 1)], tile
    um = parameters["ImageInfo"]["PixelSizeUm"]
    for row in rows:
        assert np.float32(row[8]) == np.float32(float(np.float32(row[4])) * um)
        assert np.float32(row[10]) == np.float32(int(row[6]) * um * um)


def test_parquet_copy_has_one_row_group_per_tile_and_the_csv_values(analysed):
    run, output = analysed
    rows = read_rows(output)
    header, rows = rows[0], rows[1:]
    file = pq.ParquetFile(output / "RawCellStats.parquet")
    metadata = file.metadata
    assert metadata.created_by == "Halden Coravels"
    assert list(file.schema_arrow.metadata) == [b"FileVersion", b"AnalysisID"]
    kinds = [(file.schema.column(c).physical_type, file.schema.column(c).converted_type)
             for c in range(metadata.num_columns)]
    assert kinds[:12] == [("INT32", "UINT_32"), ("BYTE_ARRAY", "UTF8"), ("BYTE_ARRAY", "UTF8"),
                          ("BYTE_ARRAY", "UTF8"), ("FLOAT", "NONE"), ("FLOAT", "NONE"), ("INT32", "UINT_32"),
                          ("INT32", "UINT_32"), ("FLOAT", "NONE"), ("FLOAT", "NONE"), ("FLOAT", "NONE"),
                          ("FLOAT", "NONE")]
    assert set(kinds[12:]) == {("FLOAT", "NONE")}
    groups = [metadata.row_group(g) for g in range(metadata.num_row_groups)]
    assert {g.column(c).compression for g in groups for c in range(metadata.num_columns)} == {"SNAPPY"}
    tiles_in_csv = []
    for row in rows:
        if not tiles_in_csv or tiles_in_csv[-1][0] != row[3]:
            tiles_in_csv.append([row[3], 0])
        tiles_in_csv[-1][1] += 1
    assert [g.num_rows for g in groups] == [count for _, count in tiles_in_csv]
    table = file.read()
    assert table.column_names == header
    # The micrometre columns are worked out in single precision from the
    # pixel size rounded to float, where the CSV's are worked out in double
    # precision: the two may differ in the last place.
    um = np.float32(json.loads((run / "RunParameters.json").read_text())["ImageInfo"]["PixelSizeUm"])
    pixels = {name: table.column(name).to_numpy() for name in ("X", "Y", "Area", "NuclearArea")}
    micrometres = {"Xum": pixels["X"] * um, "Yum": pixels["Y"] * um,
                   "AreaUm": pixels["Area"].astype(np.float32) * (um * um),
                   "NuclearAreaUm": pixels["NuclearArea"].astype(np.float32) * (um * um)}
    for c, name in enumerate(header):
        values = table.column(name).to_pylist()
        texts = [row[c] for row in rows]
        if name in micrometres:
            assert micrometres[name].dtype == np.float32
            assert table.column(name).to_numpy().tolist() == micrometres[name].tolist(), name
        elif kinds[c][0] == "FLOAT":
            expected = np.array(texts, dtype=np.float32)
            got = np.array(values, dtype=np.float32)
            assert np.all((np.isnan(expected) & np.isnan(got)) | (expected == got)), name
        elif kinds[c][0] == "INT32":
            assert values == [int(text) for text in texts], name
        else:
            assert values == texts, name
