#include "manifest-tool/pkg/spatial/panel.h"

#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/json/json_value.h"

namespace kestrel::spatial {

namespace {

using json::Decoder;
using json::Value;

void decodeImagingPrimerTube(Decoder& d, const Value& v, ImagingPrimerTube& r) {
    d.object(v, "ImagingPrimerTube", "ImagingPrimerTube",
             {{"BatchName", [&](const Value& x) { d.string(x, r.BatchName); }},
              {"MinCycles", [&](const Value& x) { d.int32(x, r.MinCycles); }},
              {"RunOrder", [&](const Value& x) { d.int32(x, r.RunOrder); }},
              {"Type", [&](const Value& x) { d.string(x, r.Type); }}});
}

void decodeBarcodingPrimerTube(Decoder& d, const Value& v, BarcodingPrimerTube& r) {
    d.object(v, "BarcodingPrimerTube", "BarcodingPrimerTube",
             {{"BatchName", [&](const Value& x) { d.string(x, r.BatchName); }},
              {"PMGMask", [&](const Value& x) { d.string(x, r.PMGMask); }},
              {"BarcodeMask", [&](const Value& x) { d.string(x, r.BarcodeMask); }},
              {"MinCycles", [&](const Value& x) { d.int32(x, r.MinCycles); }},
              {"DefaultMismatch", [&](const Value& x) { d.int32(x, r.DefaultMismatch); }},
              {"RunOrder", [&](const Value& x) { d.int32(x, r.RunOrder); }}});
}

void decodeDissTarget(Decoder& d, const Value& v, DISSTarget& r) {
    d.object(v, "DISSTarget", "DISSTarget",
             {{"TargetSiteName", [&](const Value& x) { d.string(x, r.TargetSiteName); }},
              {"TargetMask", [&](const Value& x) { d.string(x, r.TargetMask); }},
              {"CellAssignment", [&](const Value& x) { d.boolean(x, r.CellAssignment); }},
              {"RTOligos", [&](const Value& x) { d.stringList(x, r.RTOligos); }},
              {"SequencingPrimer", [&](const Value& x) { d.string(x, r.SequencingPrimer); }}});
}

void decodeDissPrimerTube(Decoder& d, const Value& v, DISSPrimerTube& r) {
    d.object(v, "DISSPrimerTube", "DISSPrimerTube",
             {{"BatchName", [&](const Value& x) { d.string(x, r.BatchName); }},
              {"AssayType", [&](const Value& x) { d.string(x, r.AssayType); }},
              {"PMGMask", [&](const Value& x) { d.string(x, r.PMGMask); }},
              {"FastqMask", [&](const Value& x) { d.string(x, r.FastqMask); }},
              {"MinCycles", [&](const Value& x) { d.int32(x, r.MinCycles); }},
              {"RunOrder", [&](const Value& x) { d.int32(x, r.RunOrder); }},
              {"DISSTargets",
               [&](const Value& x) {
                   d.recordList<DISSTarget>(x, r.Targets, "list of DISSTarget",
                                            [&](const Value& item, DISSTarget& t) { decodeDissTarget(d, item, t); });
               }},
              {"RTOligos", [&](const Value& x) { d.stringList(x, r.RTOligos); }},
              {"SequencingPrimers", [&](const Value& x) { d.stringList(x, r.SequencingPrimers); }}});
}

void decodeCycleBase(Decoder& d, const Value& v, CycleBase& r) {
    d.object(v, "CycleBase", "CycleBase",
             {{"Cycle", [&](const Value& x) { d.int32(x, r.Cycle); }},
              {"Base", [&](const Value& x) { d.string(x, r.Base); }}});
}

void decodeImagingTarget(Decoder& d, const Value& v, ImagingTarget& r) {
    d.object(v, "ImagingTarget", "ImagingTarget",
             {{"BatchName", [&](const Value& x) { d.string(x, r.BatchName); }},
              {"TargetType", [&](const Value& x) { d.string(x, r.TargetType); }},
              {"Target", [&](const Value& x) { d.string(x, r.Target); }},
              {"CycleBases",
               [&](const Value& x) {
                   d.recordList<CycleBase>(x, r.CycleBases, "list of CycleBase",
                                           [&](const Value& item, CycleBase& c) { decodeCycleBase(d, item, c); });
               }},
              {"ControlType", [&](const Value& x) { d.string(x, r.ControlType); }},
              {"ProbeConcentration", [&](const Value& x) { d.float32(x, r.ProbeConcentration); }},
              {"Analyses", [&](const Value& x) { d.stringList(x, r.Analyses); }}});
}

void decodeBarcodingTarget(Decoder& d, const Value& v, BarcodingTarget& r) {
    d.object(v, "BarcodingTarget", "BarcodingTarget",
             {{"BatchName", [&](const Value& x) { d.string(x, r.BatchName); }},
              {"Target", [&](const Value& x) { d.string(x, r.Target); }},
              {"TargetType", [&](const Value& x) { d.string(x, r.TargetType); }},
              {"Barcode", [&](const Value& x) { d.string(x, r.Barcode); }},
              {"ControlType", [&](const Value& x) { d.string(x, r.ControlType); }},
              {"ProbeConcentration", [&](const Value& x) { d.float32(x, r.ProbeConcentration); }},
              {"FocusName", [&](const Value& x) { d.string(x, r.FocusName); }},
              {"FocusArea", [&](const Value& x) { d.string(x, r.FocusArea); }}});
}

void decodeAnalysisSettings(Decoder& d, const Value& v, std::shared_ptr<PanelAnalysisSettings>& out) {
    if (v.type == Value::Type::Null) {
        out.reset();
        return;
    }
    if (!out) {
        out = std::make_shared<PanelAnalysisSettings>();
    }
    PanelAnalysisSettings& r = *out;
    d.object(v, "PanelAnalysisSettings", "PanelAnalysisSettings",
             {{"NuclearTarget", [&](const Value& x) { d.string(x, r.NuclearTarget); }},
              {"CellBoundaryTarget", [&](const Value& x) { d.string(x, r.CellBoundaryTarget); }},
              {"SupplementaryCellBoundaryTarget",
               [&](const Value& x) { d.string(x, r.SupplementaryCellBoundaryTarget); }}});
}

void decodePanelObject(Decoder& d, const Value& v, Panel& r) {
    d.object(
        v, "Panel", "Panel",
        {{"FileVersion", [&](const Value& x) { d.string(x, r.FileVersion); }},
         {"ID", [&](const Value& x) { d.string(x, r.ID); }},
         {"Name", [&](const Value& x) { d.string(x, r.Name); }},
         {"KitType", [&](const Value& x) { d.string(x, r.KitType); }},
         {"IncludesCellAssignment", [&](const Value& x) { d.boolean(x, r.IncludesCellAssignment); }},
         {"ImagingPrimerTubes",
          [&](const Value& x) {
              d.recordList<ImagingPrimerTube>(
                  x, r.ImagingPrimerTubes, "list of ImagingPrimerTube",
                  [&](const Value& item, ImagingPrimerTube& t) { decodeImagingPrimerTube(d, item, t); });
          }},
         {"BarcodingPrimerTubes",
          [&](const Value& x) {
              d.recordList<BarcodingPrimerTube>(
                  x, r.BarcodingPrimerTubes, "list of BarcodingPrimerTube",
                  [&](const Value& item, BarcodingPrimerTube& t) { decodeBarcodingPrimerTube(d, item, t); });
          }},
         {"DISSPrimerTubes",
          [&](const Value& x) {
              d.recordList<DISSPrimerTube>(
                  x, r.DISSPrimerTubes, "list of DISSPrimerTube",
                  [&](const Value& item, DISSPrimerTube& t) { decodeDissPrimerTube(d, item, t); });
          }},
         {"ImagingTargets",
          [&](const Value& x) {
              d.recordList<ImagingTarget>(x, r.ImagingTargets, "list of ImagingTarget",
                                          [&](const Value& item, ImagingTarget& t) { decodeImagingTarget(d, item, t); });
          }},
         {"BarcodingTargets",
          [&](const Value& x) {
              d.recordList<BarcodingTarget>(
                  x, r.BarcodingTargets, "list of BarcodingTarget",
                  [&](const Value& item, BarcodingTarget& t) { decodeBarcodingTarget(d, item, t); });
          }},
         {"PanelCartridgePartNumbers", [&](const Value& x) { d.stringList(x, r.PanelCartridgePartNumbers); }},
         {"AnalysisSettings", [&](const Value& x) { decodeAnalysisSettings(d, x, r.AnalysisSettings); }},
         {"SpikeInID", [&](const Value& x) { d.string(x, r.SpikeInID); }},
         {"SpikeInName", [&](const Value& x) { d.string(x, r.SpikeInName); }},
         {"CloudReleased", [&](const Value& x) { d.boolean(x, r.CloudReleased); }},
         {"MinSupportedPlatformVersion", [&](const Value& x) { d.string(x, r.MinSupportedPlatformVersion); }}});
}

} // namespace

PanelDecodeResult decodePanel(const std::string& text) {
    PanelDecodeResult result;
    json::SyntaxError syntaxError;
    const std::optional<Value> document = json::parse(text, syntaxError);
    if (!document) {
        result.error = errors::Error{syntaxError.message};
        return result;
    }
    if (document->type == Value::Type::Null) {
        return result;
    }
    auto panel = std::make_shared<Panel>();
    Decoder decoder;
    decodePanelObject(decoder, *document, *panel);
    if (decoder.failed()) {
        result.error = errors::Error{decoder.firstError()->message};
        return result;
    }
    result.panel = panel;
    return result;
}

} // namespace kestrel::spatial
