"""The target cell assignment conversion as the pipeline's workspace runs it:
the six words, the JSON its spacer manifest reader loads, and failures that
leave no output and no issues file."""
import csv
import io
import json

from test_kestrel_cli import run

PANEL = {
    "FileVersion": "2.2.0", "ID": "ops-panel", "Name": "OPS_Panel", "KitType": "KitTypeDirectInSampleSequencing",
    "IncludesCellAssignment": True,
    "ImagingPrimerTubes": [], "BarcodingPrimerTubes": [],
    "DISSPrimerTubes": [
        {"BatchName": "OPS_A", "AssayType": "SpecializedTargeted", "PMGMask": "Y4N*", "FastqMask": "Y25",
         "MinCycles": 30, "RunOrder": 1,
         "DISSTargets": [{"TargetSiteName": "CROP", "TargetMask": "N5Y20", "CellAssignment": True,
                          "RTOligos": ["ACGTN"], "SequencingPrimer": "ACGTACGT"}],
         "RTOligos": [], "SequencingPrimers": ["ACGT"]},
        {"BatchName": "OPS_B", "AssayType": "SpecializedTargeted", "PMGMask": "Y4N*", "FastqMask": "Y12",
         "MinCycles": 12, "RunOrder": 2,
         "DISSTargets": [{"TargetSiteName": "BARC", "TargetMask": "Y12", "CellAssignment": True,
                          "RTOligos": [], "SequencingPrimer": "ACGTACGT"}],
         "RTOligos": [], "SequencingPrimers": ["ACGT"]},
    ],
    "ImagingTargets": [], "BarcodingTargets": [], "PanelCartridgePartNumbers": None, "AnalysisSettings": None,
    "CloudReleased": False, "MinSupportedPlatformVersion": "v3.4.0",
}


def manifest_csv(rows, settings=()):
    """A manifest as a spreadsheet program saves it: signature bytes, CR LF, quoting where needed."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(["[Settings]"])
    writer.writerow(["Version", "1.0.0"])
    writer.writerow(["[Target Information]"])
    writer.writerow(["TargetSiteName", "TargetName", "Gene", "ControlType", "Sequence", "Library"])
    writer.writerows(rows)
    if settings:
        writer.writerow(["[Target Site Settings]"])
        writer.writerow(["TargetSiteName", "SettingName", "Value"])
        writer.writerows(settings)
    return "\ufeff" + out.getvalue()


def convert(tmp_path, rows, settings=()):
    output = tmp_path / "Cytoprofiling"
    (output / "Logs").mkdir(parents=True)
    (output / "TargetCellAssignmentManifest.csv").write_text(manifest_csv(rows, settings), encoding="utf-8",
                                                               newline="")
    (output / "Panel.json").write_text(json.dumps(PANEL, indent=4))
    words = ["spatial", "targetcellassignment", output / "TargetCellAssignmentManifest.csv", output / "Panel.json",
             "--output", output / "TargetCellAssignmentManifest.json"]
    assert len(words) == 6
    return output, run(*words)


def test_pipeline_words_convert_the_manifest(tmp_path):
    rows = [["CROP", "sgA", "GENEA", "", "ACGTACGTACGTACGTACGT", "lib, v2"],
            ["CROP", "ntc", "", "nontargetingcontrol", "TTTTACGTACGTACGTACGT", ""],
            ["BARC", "bc1", "GENEB", "TargetingControl", "ACGTACGTACGT", ""]]
    output, result = convert(tmp_path, rows, settings=[["BARC", "FastqMask", "Y10N*"]])
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stderr == ""
    text = (output / "TargetCellAssignmentManifest.json").read_text()
    assert not text.endswith("\n")
    manifest = json.loads(text)
    assert manifest["Version"] == "1.0.0"
    sites = {site["Name"]: site for site in manifest["TargetSites"]}
    assert [site["Name"] for site in manifest["TargetSites"]] == ["BARC", "CROP"]
    # What the pipeline's reader relies on: every site has both masks, names and sequences.
    assert sites["CROP"]["Settings"] == {"TargetMask": "N5Y20", "FastqMask": "N5Y20"}
    assert sites["BARC"]["Settings"] == {"TargetMask": "Y12", "FastqMask": "Y10N*"}
    assert sites["CROP"]["Targets"][0] == {"Name": "sgA", "Gene": "GENEA", "ControlType": "",
                                           "Sequence": "ACGTACGTACGTACGTACGT",
                                           "CustomMetadata": {"Library": "lib, v2"}}
    assert sites["CROP"]["Targets"][1]["ControlType"] == "NontargetingControl"
    assert sorted(p.name for p in output.iterdir()) == [
        "Logs", "Panel.json", "TargetCellAssignmentManifest.csv", "TargetCellAssignmentManifest.json"]


def test_failed_conversion_leaves_no_output_and_no_issues_file(tmp_path):
    rows = [["CROP", "sgA", "", "", "ACGTACGTACGTACGTACGT", ""],
            ["CROP", "sgB", "", "", "ACGTACGTACGTACGTACG", ""]]
    # The mask fits the first site's batch (30 cycles) but not its own (12).
    rows.append(["BARC", "bc1", "", "", "ACGTACGTACGT", ""])
    output, result = convert(tmp_path, rows, settings=[["BARC", "TargetMask", "Y20"]])
    assert result.returncode == 1
    assert result.stdout.splitlines() == [
        "TargetSite 'CROP' target 'sgB' has a different sequence length (19) than the first target (20)",
        "TargetSite 'BARC' TargetMask 'Y20' is longer than the minimum cycles (12)",
    ]
    assert result.stderr.startswith("Error: failed to process manifest. Check the issues list\nUsage:\n")
    assert not (output / "TargetCellAssignmentManifest.json").exists()
    assert list((output / "Logs").iterdir()) == []
