#pragma once

#include <memory>
#include <string>

#include "manifest-tool/pkg/spatial/panel.h"

namespace quillon::test {

// A valid panel in the exact form the tool writes: one pre-amplification
// imaging batch, one barcoding batch and one DISS batch with one target site.
inline const std::string VALID_PANEL_JSON = R"~({
    "FileVersion": "2.2.0",
    "ID": "panel-1",
    "Name": "Demo_Panel",
    "KitType": "KitTypeDirectInSampleSequencing",
    "IncludesCellAssignment": true,
    "ImagingPrimerTubes": [
        {
            "BatchName": "IMG1",
            "MinCycles": 4,
            "RunOrder": 1,
            "Type": "PreAmp"
        }
    ],
    "BarcodingPrimerTubes": [
        {
            "BatchName": "BC1",
            "PMGMask": "Y4N*",
            "BarcodeMask": "N4Y6",
            "MinCycles": 10,
            "DefaultMismatch": 1,
            "RunOrder": 2
        }
    ],
    "DISSPrimerTubes": [
        {
            "BatchName": "OPS1",
            "AssayType": "SpecializedTargeted",
            "PMGMask": "Y4N*",
            "FastqMask": "Y20",
            "MinCycles": 30,
            "RunOrder": 3,
            "DISSTargets": [
                {
                    "TargetSiteName": "Site1",
                    "TargetMask": "N5Y20",
                    "CellAssignment": true,
                    "RTOligos": [
                        "ACGTN"
                    ],
                    "SequencingPrimer": "ACGTACGT"
                }
            ],
            "RTOligos": [
                "ACGTV"
            ],
            "SequencingPrimers": [
                "ACGT"
            ]
        }
    ],
    "ImagingTargets": [
        {
            "BatchName": "IMG1",
            "TargetType": "Protein",
            "Target": "CD3",
            "CycleBases": [
                {
                    "Cycle": 1,
                    "Base": "A"
                }
            ],
            "ControlType": "",
            "ProbeConcentration": 0.1,
            "Analyses": [
                "IntensityQuant"
            ]
        }
    ],
    "BarcodingTargets": [
        {
            "BatchName": "BC1",
            "Target": "T1",
            "TargetType": "Protein",
            "Barcode": "AAAAAA",
            "ControlType": "",
            "ProbeConcentration": -999,
            "FocusName": "TCellActivation",
            "FocusArea": "Immunology"
        },
        {
            "BatchName": "BC1",
            "Target": "T2",
            "TargetType": "Transcript",
            "Barcode": "CCCAAA",
            "ControlType": "Negative control",
            "ProbeConcentration": 2000
        }
    ],
    "PanelCartridgePartNumbers": [
        "PN-1"
    ],
    "AnalysisSettings": {
        "NuclearTarget": "RedDot",
        "CellBoundaryTarget": "CellBrite",
        "SupplementaryCellBoundaryTarget": ""
    },
    "CloudReleased": true,
    "MinSupportedPlatformVersion": "v3.4.0"
})~";

inline std::shared_ptr<kestrel::spatial::Panel> makeValidPanel() {
    return kestrel::spatial::decodePanel(VALID_PANEL_JSON).panel;
}

} // namespace quillon::test
