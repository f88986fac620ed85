#include "manifest-tool/pkg/spatial/panel.h"

#include <type_traits>

#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/json/json_value.h"
#include "manifest-tool/pkg/runcommon/json/json_writer.h"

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

} // namespace

void decodeBarcodingPrimerTube(Decoder& d, const Value& v, BarcodingPrimerTube& r) {
    d.object(v, "BarcodingPrimerTube", "BarcodingPrimerTube",
             {{"BatchName", [&](const Value& x) { d.string(x, r.BatchName); }},
              {"PMGMask", [&](const Value& x) { d.string(x, r.PMGMask); }},
              {"BarcodeMask", [&](const Value& x) { d.string(x, r.BarcodeMask); }},
              {"MinCycles", [&](const Value& x) { d.int32(x, r.MinCycles); }},
              {"DefaultMismatch", [&](const Value& x) { d.int32(x, r.DefaultMismatch); }},
              {"RunOrder", [&](const Value& x) { d.int32(x, r.RunOrder); }}});
}

namespace {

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

} // namespace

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

namespace {

void decodeAnalysisSettings(Decoder& d, const Value& v, std::shared_ptr<PanelAnalysisSettings>& out) {
    if (v.type == Value::Type::Null) {
        out.reset();
        return;
    }
    if (!out) {
        out = std::make_shared<PanelAnalysisSettings>();
    }
    PanelAnalysisSettings& r = *out;
    d.object(
        v, "PanelAnalysisSettings", "PanelAnalysisSettings",
        {{"NuclearTarget", [&](const Value& x) { d.string(x, r.NuclearTarget); }},
         {"CellBoundaryTarget", [&](const Value& x) { d.string(x, r.CellBoundaryTarget); }},
         {"SupplementaryCellBoundaryTarget", [&](const Value& x) { d.string(x, r.SupplementaryCellBoundaryTarget); }}});
}

void decodePanelObject(Decoder& d, const Value& v, Panel& r) {
    d.object(v, "Panel", "Panel",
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
                   d.recordList<ImagingTarget>(
                       x, r.ImagingTargets, "list of ImagingTarget",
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

namespace {

constexpr const char* PANEL_INDENT = "    ";

using json::JsonWriter;
using json::writeRecordList;

void writeTextList(JsonWriter& w, const TextList& list) {
    if (list) {
        w.stringList(*list);
    } else {
        w.null();
    }
}

void writeImagingPrimerTube(JsonWriter& w, const ImagingPrimerTube& r) {
    w.beginObject();
    w.key("BatchName");
    w.string(r.BatchName);
    w.key("MinCycles");
    w.integer(r.MinCycles);
    w.key("RunOrder");
    w.integer(r.RunOrder);
    w.key("Type");
    w.string(r.Type);
    w.endObject();
}

} // namespace

void writeBarcodingPrimerTube(JsonWriter& w, const BarcodingPrimerTube& r) {
    w.beginObject();
    w.key("BatchName");
    w.string(r.BatchName);
    w.key("PMGMask");
    w.string(r.PMGMask);
    w.key("BarcodeMask");
    w.string(r.BarcodeMask);
    w.key("MinCycles");
    w.integer(r.MinCycles);
    w.key("DefaultMismatch");
    w.integer(r.DefaultMismatch);
    w.key("RunOrder");
    w.integer(r.RunOrder);
    w.endObject();
}

namespace {

void writeDissTarget(JsonWriter& w, const DISSTarget& r) {
    w.beginObject();
    w.key("TargetSiteName");
    w.string(r.TargetSiteName);
    w.key("TargetMask");
    w.string(r.TargetMask);
    w.key("CellAssignment");
    w.boolean(r.CellAssignment);
    w.key("RTOligos");
    writeTextList(w, r.RTOligos);
    w.key("SequencingPrimer");
    w.string(r.SequencingPrimer);
    w.endObject();
}

void writeDissPrimerTube(JsonWriter& w, const DISSPrimerTube& r) {
    w.beginObject();
    w.key("BatchName");
    w.string(r.BatchName);
    w.key("AssayType");
    w.string(r.AssayType);
    w.key("PMGMask");
    w.string(r.PMGMask);
    w.key("FastqMask");
    w.string(r.FastqMask);
    w.key("MinCycles");
    w.integer(r.MinCycles);
    w.key("RunOrder");
    w.integer(r.RunOrder);
    w.key("DISSTargets");
    writeRecordList(w, r.Targets, [&](const DISSTarget& t) { writeDissTarget(w, t); });
    w.key("RTOligos");
    writeTextList(w, r.RTOligos);
    w.key("SequencingPrimers");
    writeTextList(w, r.SequencingPrimers);
    w.endObject();
}

void writeImagingTarget(JsonWriter& w, const ImagingTarget& r) {
    w.beginObject();
    w.key("BatchName");
    w.string(r.BatchName);
    w.key("TargetType");
    w.string(r.TargetType);
    w.key("Target");
    w.string(r.Target);
    w.key("CycleBases");
    writeRecordList(w, r.CycleBases, [&](const CycleBase& c) {
        w.beginObject();
        w.key("Cycle");
        w.integer(c.Cycle);
        w.key("Base");
        w.string(c.Base);
        w.endObject();
    });
    w.key("ControlType");
    w.string(r.ControlType);
    w.key("ProbeConcentration");
    w.number(r.ProbeConcentration, true);
    w.key("Analyses");
    writeTextList(w, r.Analyses);
    w.endObject();
}

} // namespace

void writeBarcodingTarget(JsonWriter& w, const BarcodingTarget& r) {
    w.beginObject();
    w.key("BatchName");
    w.string(r.BatchName);
    w.key("Target");
    w.string(r.Target);
    w.key("TargetType");
    w.string(r.TargetType);
    w.key("Barcode");
    w.string(r.Barcode);
    w.key("ControlType");
    w.string(r.ControlType);
    w.key("ProbeConcentration");
    w.number(r.ProbeConcentration, true);
    if (!r.FocusName.empty()) {
        w.key("FocusName");
        w.string(r.FocusName);
    }
    if (!r.FocusArea.empty()) {
        w.key("FocusArea");
        w.string(r.FocusArea);
    }
    w.endObject();
}

namespace {

void writeBaseMembers(JsonWriter& w, const BasePanel& r) {
    w.key("FileVersion");
    w.string(r.FileVersion);
    w.key("ID");
    w.string(r.ID);
    w.key("Name");
    w.string(r.Name);
    w.key("KitType");
    w.string(r.KitType);
    w.key("IncludesCellAssignment");
    w.boolean(r.IncludesCellAssignment);
    w.key("ImagingPrimerTubes");
    writeRecordList(w, r.ImagingPrimerTubes, [&](const ImagingPrimerTube& t) { writeImagingPrimerTube(w, t); });
    w.key("BarcodingPrimerTubes");
    writeRecordList(w, r.BarcodingPrimerTubes, [&](const BarcodingPrimerTube& t) { writeBarcodingPrimerTube(w, t); });
    w.key("DISSPrimerTubes");
    writeRecordList(w, r.DISSPrimerTubes, [&](const DISSPrimerTube& t) { writeDissPrimerTube(w, t); });
    w.key("ImagingTargets");
    writeRecordList(w, r.ImagingTargets, [&](const ImagingTarget& t) { writeImagingTarget(w, t); });
    w.key("BarcodingTargets");
    writeRecordList(w, r.BarcodingTargets, [&](const BarcodingTarget& t) { writeBarcodingTarget(w, t); });
    w.key("PanelCartridgePartNumbers");
    writeTextList(w, r.PanelCartridgePartNumbers);
    w.key("AnalysisSettings");
    if (r.AnalysisSettings) {
        w.beginObject();
        w.key("NuclearTarget");
        w.string(r.AnalysisSettings->NuclearTarget);
        w.key("CellBoundaryTarget");
        w.string(r.AnalysisSettings->CellBoundaryTarget);
        w.key("SupplementaryCellBoundaryTarget");
        w.string(r.AnalysisSettings->SupplementaryCellBoundaryTarget);
        w.endObject();
    } else {
        w.null();
    }
    if (!r.SpikeInID.empty()) {
        w.key("SpikeInID");
        w.string(r.SpikeInID);
    }
    if (!r.SpikeInName.empty()) {
        w.key("SpikeInName");
        w.string(r.SpikeInName);
    }
}

template <typename Record>
std::string encodeOrEmpty(const Record* panel, const char* indentUnit) {
    if (panel == nullptr) {
        return "";
    }
    try {
        if constexpr (std::is_same_v<Record, Panel>) {
            return encodePanel(*panel, indentUnit);
        } else {
            return encodeBasePanel(*panel, indentUnit);
        }
    } catch (const json::EncodeError&) {
        return "";
    }
}

} // namespace

std::string encodePanel(const Panel& panel, const std::string& indentUnit) {
    JsonWriter w(indentUnit);
    w.beginObject();
    writeBaseMembers(w, panel);
    w.key("CloudReleased");
    w.boolean(panel.CloudReleased);
    w.key("MinSupportedPlatformVersion");
    w.string(panel.MinSupportedPlatformVersion);
    w.endObject();
    return w.text();
}

std::string encodeBasePanel(const BasePanel& panel, const std::string& indentUnit) {
    JsonWriter w(indentUnit);
    w.beginObject();
    writeBaseMembers(w, panel);
    w.endObject();
    return w.text();
}

std::string ToJsonIndented(const Panel* panel) {
    return encodeOrEmpty(panel, PANEL_INDENT);
}
std::string ToJsonIndented(const BasePanel* panel) {
    return encodeOrEmpty(panel, PANEL_INDENT);
}
std::string ToJson(const Panel* panel) {
    return encodeOrEmpty(panel, "");
}

} // namespace kestrel::spatial
