#include "manifest-tool/pkg/spatial/manifest/run_manifest.h"

#include "manifest-tool/pkg/runcommon/json/json_writer.h"
#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::spatial::manifest {

namespace {

void writeWell(json::JsonWriter& writer, const Well& well) {
    writer.beginObject();
    writer.key("WellLocation");
    writer.string(well.WellLocation);
    writer.key("WellLabel");
    writer.string(well.WellLabel);
    writer.key("CellType");
    if (well.CellType) {
        writer.stringList(*well.CellType);
    } else {
        writer.null();
    }
    writer.key("CellDiameter");
    if (well.CellDiameter) {
        writer.number(*well.CellDiameter);
    } else {
        writer.null();
    }
    if (!well.CustomProtein1.empty()) {
        writer.key("CustomProtein1");
        writer.string(well.CustomProtein1);
    }
    if (!well.CustomProtein2.empty()) {
        writer.key("CustomProtein2");
        writer.string(well.CustomProtein2);
    }
    if (well.TargetSiteNames && !well.TargetSiteNames->empty()) {
        writer.key("TargetSiteNames");
        writer.stringList(*well.TargetSiteNames);
    }
    writer.key("CustomMetadata");
    writer.beginObject();
    for (const auto& [key, value] : well.CustomMetadata) {
        writer.key(key);
        writer.string(value);
    }
    writer.endObject();
    writer.endObject();
}

int64_t findLine(const std::vector<runcommon::ManifestLine>& rows, const std::string& name) {
    const std::string wanted = util::toLower(name);
    for (const runcommon::ManifestLine& row : rows) {
        if (!row.Line.empty() && util::toLower(util::trimSpace(row.Line[0])) == wanted) {
            return row.LineNumber;
        }
    }
    return -1;
}

void writeHeader(json::JsonWriter& writer, const runcommon::ManifestHeader& header) {
    writer.beginObject();
    for (const auto& [name, columns] :
         {std::pair{"Headers", &header.Headers}, std::pair{"HeadersOriginal", &header.HeadersOriginal}}) {
        writer.key(name);
        writer.beginObject();
        for (const auto& [key, column] : *columns) {
            writer.key(key);
            writer.integer(column);
        }
        writer.endObject();
    }
    writer.key("LineNum");
    writer.integer(header.LineNum);
    writer.endObject();
}

} // namespace

std::string encodeManifest(const Manifest& manifest, const std::string& indentUnit) {
    json::JsonWriter writer(indentUnit);
    writer.beginObject();
    if (manifest.Wells && !manifest.Wells->empty()) {
        writer.key("Wells");
        writer.beginArray();
        for (const Well& well : *manifest.Wells) {
            writeWell(writer, well);
        }
        writer.endArray();
    }
    if (manifest.RunValues) {
        writer.key("RunValues");
        writer.beginObject();
        for (const auto& [key, value] : *manifest.RunValues) {
            writer.key(key);
            writer.value(value);
        }
        writer.endObject();
    }
    writer.endObject();
    return writer.text();
}

void decodeManifest(const json::Value& document, Manifest& manifest, json::Decoder& d) {
    using json::Value;
    const auto decodeWell = [&d](const Value& v, Well& w) {
        d.object(v, "Well", "Well",
                 {{"WellLocation", [&](const Value& x) { d.string(x, w.WellLocation); }},
                  {"WellLabel", [&](const Value& x) { d.string(x, w.WellLabel); }},
                  {"CellType", [&](const Value& x) { d.stringList(x, w.CellType); }},
                  {"CellDiameter", [&](const Value& x) { d.float64(x, w.CellDiameter); }},
                  {"CustomProtein1", [&](const Value& x) { d.string(x, w.CustomProtein1); }},
                  {"CustomProtein2", [&](const Value& x) { d.string(x, w.CustomProtein2); }},
                  {"TargetSiteNames", [&](const Value& x) { d.stringList(x, w.TargetSiteNames); }},
                  {"CustomMetadata", [&](const Value& x) { d.stringMap(x, w.CustomMetadata); }}});
    };
    d.object(document, "Manifest", "Manifest",
             {{"Wells",
               [&](const Value& x) {
                   if (x.type == Value::Type::Null) {
                       manifest.Wells.reset();
                       return;
                   }
                   if (x.type != Value::Type::Array) {
                       d.mismatch(x, "list of Well");
                       return;
                   }
                   manifest.Wells.emplace();
                   for (const Value& item : x.items) {
                       Well well;
                       decodeWell(item, well);
                       manifest.Wells->push_back(std::move(well));
                   }
               }},
              {"RunValues", [&](const Value& x) {
                   if (x.type == Value::Type::Null) {
                       manifest.RunValues.reset();
                       return;
                   }
                   if (x.type != Value::Type::Object) {
                       d.mismatch(x, "map of text to value");
                       return;
                   }
                   manifest.RunValues.emplace();
                   for (size_t i = 0; i < x.items.size(); ++i) {
                       (*manifest.RunValues)[x.keys[i]] = x.items[i];
                   }
               }}});
}

int64_t ManifestMap::findWellLine(const std::string& name) const {
    return findLine(Wells, name);
}

int64_t ManifestMap::findRunValueLine(const std::string& name) const {
    return findLine(RunValues, name);
}

std::string ManifestMap::toJson() const {
    json::JsonWriter writer;
    writer.beginObject();
    writer.key("WellsSectionHeader");
    writer.integer(WellsSectionHeader);
    writer.key("WellsHeaders");
    writeHeader(writer, WellsHeaders);
    writer.key("Wells");
    runcommon::writeManifestLines(writer, Wells);
    writer.key("RunValuesSectionHeader");
    writer.integer(RunValuesSectionHeader);
    writer.key("RunValuesHeaders");
    writeHeader(writer, RunValuesHeaders);
    writer.key("RunValues");
    runcommon::writeManifestLines(writer, RunValues);
    writer.endObject();
    return writer.text();
}

std::vector<std::string> validWells(int64_t numberOfWells) {
    switch (numberOfWells) {
    case 1:
        return {"A1"};
    case 2:
        return {"A1", "A2"};
    case 12:
        return {"A1", "A2", "B1", "B2", "C1", "C2", "D1", "D2", "E1", "E2", "F1", "F2"};
    case 48: {
        std::vector<std::string> wells;
        for (char row = 'A'; row <= 'L'; ++row) {
            for (char column = '1'; column <= '4'; ++column) {
                wells.push_back(std::string{row, column});
            }
        }
        return wells;
    }
    default:
        return {};
    }
}

} // namespace kestrel::spatial::manifest
