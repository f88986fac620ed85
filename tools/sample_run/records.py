"""The run's JSON records: run parameters, panel and run manifest."""
import json

from . import ops


def dump_json(path, document) -> None:
    with open(path, "w", encoding="utf-8") as out:
        json.dump(document, out, indent=2)
        out.write("\n")


def run_parameters(layout) -> dict:
    batches = [{"Name": b.name, "Type": "BarcodingBatch", "Cycles": b.cycles} for b in layout.barcoding]
    batches += [{"Name": b.name, "Type": "ImagingBatch"} for b in layout.imaging]
    batches += ops.run_parameter_batches(layout.ops)
    return {
        "InstrumentName": "SAMPLE-INSTRUMENT",
        "RunID": layout.run_id,
        "RunName": layout.run_name,
        "Consumables": {"Flowcell": {"SerialNumber": layout.flowcell}},
        "Tiles": sorted(t.name for t in layout.tiles),
        "WellLayout": "TwelveWellStandard",
        "Zs": list(layout.z_names),
        "ZPositions": [2.0 * i for i in range(len(layout.z_names))],
        "Batches": batches,
        "Wells": [{"WellLocation": well, "Tiles": [{"Name": t.name} for t in layout.tiles if t.well == well]}
                  for well in layout.wells],
        "ImageInfo": {"ImageHeight": layout.height, "ImageWidth": layout.width, "PixelSizeUm": 0.325},
    }


def panel(layout) -> dict:
    tubes = [{"BatchName": b.name, "BarcodeMask": f"Y{b.barcode_length}N*", "DefaultMismatch": b.mismatch}
             for b in layout.barcoding]
    targets = []
    for b in layout.barcoding:
        for name, barcode, control in zip(b.target_names, b.barcodes, b.control_types):
            targets.append({"BatchName": b.name, "Target": name, "TargetType": "Transcript",
                            "Barcode": barcode, "ControlType": control})
    imaging = []
    for b in layout.imaging:
        for name in b.target_names:
            imaging.append({"BatchName": b.name, "Target": name, "TargetType": "Protein",
                            "ControlType": "", "Analyses": ["IntensityQuant", "Morphology"]})
    document = {"KitType": "KitTypeCytoprofiling", "BarcodingPrimerTubes": tubes,
                "BarcodingTargets": targets, "ImagingTargets": imaging}
    if layout.ops:
        document["DISSPrimerTubes"] = ops.panel_tubes(layout.ops)
    return document


def run_manifest(layout) -> dict:
    wells = [{"WellLocation": well, "WellLabel": f"Sample_{well}"} for well in layout.wells]
    if layout.ops:
        for well in wells:
            well["TargetSiteNames"] = [ops.ASSIGNED_SITE, ops.UNASSIGNED_SITE]
    return {"Wells": wells}
