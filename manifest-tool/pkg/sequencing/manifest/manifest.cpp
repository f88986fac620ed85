/*
 * Converts a Manifest to JSON text and fills one from a parsed JSON document. MarshalManifest
 * walks the structure from the top and passes one JsonWriter down the write helpers;
 * DecodeManifest passes one Decoder down the matching decode helpers. The decode functions return
 * nothing, so failures are recorded in that Decoder and the caller has to ask it. Both directions
 * spell out the key names by hand, so a field that is added, renamed or removed must be changed in
 * its write helper and its decode helper alike. Absent optional values mostly become null, and a
 * few keys are left out instead.
 */
#include "manifest-tool/pkg/sequencing/manifest/manifest.h"

#include <cerrno>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/json/json_writer.h"

namespace kestrel::sequencing::manifest {

namespace {

using json::Decoder;
using json::JsonWriter;
using json::Value;

// ---- writing ----

void writeOptionalBool(JsonWriter& w, const char* name, const std::optional<bool>& value) {
    // The key is written before the test, so the name appears in the output even without a value,
    // and an unset flag reads as null and not as false.
    w.key(name);
    if (value) {
        w.boolean(*value);
    } else {
        w.null();
    }
}

// Null marks an unset number, which keeps it distinct from a real 0.
void writeOptionalInt(JsonWriter& w, const char* name, const std::optional<int64_t>& value) {
    w.key(name);
    if (value) {
        w.integer(*value);
    } else {
        w.null();
    }
}

void writeOptionalDouble(JsonWriter& w, const char* name, const std::optional<double>& value) {
    w.key(name);
    if (value) {
        w.number(*value);
    } else {
        w.null();
    }
}

// An unset list becomes null and a set but empty one becomes [], and decoding keeps the two apart.
void writeTextList(JsonWriter& w, const char* name, const std::optional<std::vector<std::string>>& list) {
    w.key(name);
    if (list) {
        w.stringList(*list);
    } else {
        w.null();
    }
}

// Writes each mask as an object with its read and cycles. A list holding one mask with Read "R1"
// and Cycles 1, 2 gives [{"Read":"R1","Cycles":[1,2]}], apart from white space; an unset list
// gives null and an empty one [].
void writeMaskList(JsonWriter& w, const char* name, const MaskList& masks) {
    w.key(name);
    if (!masks) {
        w.null();
        return;
    }
    w.beginArray();
    for (const Mask& mask : *masks) {
        w.beginObject();
        w.key("Read");
        w.string(mask.Read);
        w.key("Cycles");
        // The cycles are optional on their own, so a mask can be present with null cycles, which
        // is not the same as an empty array.
        if (mask.Cycles) {
            w.beginArray();
            for (int64_t cycle : *mask.Cycles) {
                w.integer(cycle);
            }
            w.endArray();
        } else {
            w.null();
        }
        w.endObject();
    }
    w.endArray();
}

// Writes the kit's fields in a fixed order, which is the order of the calls below; zeros, false
// and empty strings are written too, except for the two fields at the end.
void writeKit(JsonWriter& w, const KitConfigurationForManifest& k) {
    w.beginObject();
    // These helpers tie each key to its value, because the writer needs the name first and then
    // exactly one value for it.
    const auto integer = [&w](const char* name, int64_t value) {
        w.key(name);
        w.integer(value);
    };
    const auto boolean = [&w](const char* name, bool value) {
        w.key(name);
        w.boolean(value);
    };
    const auto text = [&w](const char* name, const std::string& value) {
        w.key(name);
        w.string(value);
    };
    const auto number = [&w](const char* name, double value) {
        w.key(name);
        w.number(value);
    };
    integer("MaxCycles", k.MaxCycles);
    integer("DefaultR1Cycles", k.DefaultR1Cycles);
    integer("DefaultR2Cycles", k.DefaultR2Cycles);
    integer("DefaultI1Cycles", k.DefaultI1Cycles);
    integer("DefaultI2Cycles", k.DefaultI2Cycles);
    integer("MinimumR1Cycles", k.MinimumR1Cycles);
    integer("MinimumR2Cycles", k.MinimumR2Cycles);
    integer("MinimumI1Cycles", k.MinimumI1Cycles);
    integer("MinimumI2Cycles", k.MinimumI2Cycles);
    boolean("DefaultI1FastQ", k.DefaultI1FastQ);
    boolean("DefaultI2FastQ", k.DefaultI2FastQ);
    boolean("DefaultUMIFastQ", k.DefaultUMIFastQ);
    text("DefaultI1Mask", k.DefaultI1Mask);
    text("DefaultI2Mask", k.DefaultI2Mask);
    text("DefaultUmiMask", k.DefaultUmiMask);
    text("DefaultR1FastQMask", k.DefaultR1FastQMask);
    text("DefaultR2FastQMask", k.DefaultR2FastQMask);
    text("DefaultI1MaskRead", k.DefaultI1MaskRead);
    text("DefaultI2MaskRead", k.DefaultI2MaskRead);
    text("DefaultUmiMaskRead", k.DefaultUmiMaskRead);
    text("DefaultR1FastQMaskRead", k.DefaultR1FastQMaskRead);
    text("DefaultR2FastQMaskRead", k.DefaultR2FastQMaskRead);
    text("DefaultR1Adapter", k.DefaultR1Adapter);
    text("DefaultR2Adapter", k.DefaultR2Adapter);
    boolean("DefaultR1AdapterTrim", k.DefaultR1AdapterTrim);
    boolean("DefaultR2AdapterTrim", k.DefaultR2AdapterTrim);
    boolean("DefaultR1AdapterNMask", k.DefaultR1AdapterNMask);
    boolean("DefaultR2AdapterNMask", k.DefaultR2AdapterNMask);
    integer("DefaultR1AdapterMinimumTrimmedLength", k.DefaultR1AdapterMinimumTrimmedLength);
    integer("DefaultR2AdapterMinimumTrimmedLength", k.DefaultR2AdapterMinimumTrimmedLength);
    number("DefaultR1AdapterMinimumStringency", k.DefaultR1AdapterMinimumStringency);
    number("DefaultR2AdapterMinimumStringency", k.DefaultR2AdapterMinimumStringency);
    integer("DefaultR1AdapterMinimumOverlap", k.DefaultR1AdapterMinimumOverlap);
    integer("DefaultR2AdapterMinimumOverlap", k.DefaultR2AdapterMinimumOverlap);
    text("DefaultAdapterTrimType", k.DefaultAdapterTrimType);
    // Zero counts as not set here and drops the key altogether; any other number is written.
    if (k.FirstCartridgeMaxCycles != 0) {
        integer("FirstCartridgeMaxCycles", k.FirstCartridgeMaxCycles);
    }
    // An empty list drops the key instead of writing [], unlike the adapter lists of a lane.
    if (!k.FirstCartridgeReads.empty()) {
        w.key("FirstCartridgeReads");
        w.stringList(k.FirstCartridgeReads);
    }
    w.endObject();
}

// Each field has a plain type with no unset state, so a cycle count of 0 is written as 0 and never
// as null.
void writeRunParameters(JsonWriter& w, const RunParameters& p) {
    w.beginObject();
    w.key("PreparationWorkflow");
    w.string(p.PreparationWorkflow);
    w.key("KitConfiguration");
    w.string(p.KitConfiguration);
    w.key("ChemistryVersion");
    w.string(p.ChemistryVersion);
    w.key("LowDiversity");
    w.boolean(p.LowDiversity);
    w.key("I1Cycles");
    w.integer(p.I1Cycles);
    w.key("I2Cycles");
    w.integer(p.I2Cycles);
    w.key("R1Cycles");
    w.integer(p.R1Cycles);
    w.key("R2Cycles");
    w.integer(p.R2Cycles);
    w.key("ShiftPMGBy");
    w.integer(p.ShiftPMGBy);
    w.endObject();
}

// Writes one lane. Optional settings stay in the output as null when unset, so a reader can tell a
// lane that leaves a setting open from one that sets it to false or 0.
void writeLane(JsonWriter& w, const LaneSettings& s) {
    w.beginObject();
    w.key("Lane");
    w.integer(s.Lane);
    w.key("I1MismatchThreshold");
    w.integer(s.I1MismatchThreshold);
    w.key("I2MismatchThreshold");
    w.integer(s.I2MismatchThreshold);
    writeTextList(w, "R1Adapter", s.R1Adapter);
    writeTextList(w, "R2Adapter", s.R2Adapter);
    // Each mask is written twice, once as a string and once as the list of reads and cycles.
    // Nothing here derives one from the other, so whoever changes one in the structure must keep
    // the other in step.
    w.key("I1MaskManifest");
    w.string(s.I1MaskManifest);
    writeMaskList(w, "I1Mask", s.I1Mask);
    writeOptionalBool(w, "I1FastQ", s.I1FastQ);
    w.key("I2MaskManifest");
    w.string(s.I2MaskManifest);
    writeMaskList(w, "I2Mask", s.I2Mask);
    writeOptionalBool(w, "I2FastQ", s.I2FastQ);
    w.key("UmiMaskManifest");
    w.string(s.UmiMaskManifest);
    writeMaskList(w, "UmiMask", s.UmiMask);
    writeOptionalBool(w, "UmiFastQ", s.UmiFastQ);
    w.key("R1FastQMaskManifest");
    w.string(s.R1FastQMaskManifest);
    writeMaskList(w, "R1FastQMask", s.R1FastQMask);
    w.key("R2FastQMaskManifest");
    w.string(s.R2FastQMaskManifest);
    writeMaskList(w, "R2FastQMask", s.R2FastQMask);
    writeOptionalBool(w, "SpikeInAsUnassigned", s.SpikeInAsUnassigned);
    writeOptionalBool(w, "R1AdapterTrim", s.R1AdapterTrim);
    writeOptionalBool(w, "R2AdapterTrim", s.R2AdapterTrim);
    writeOptionalBool(w, "R1AdapterNMask", s.R1AdapterNMask);
    writeOptionalBool(w, "R2AdapterNMask", s.R2AdapterNMask);
    writeOptionalInt(w, "R1AdapterMinimumTrimmedLength", s.R1AdapterMinimumTrimmedLength);
    writeOptionalInt(w, "R2AdapterMinimumTrimmedLength", s.R2AdapterMinimumTrimmedLength);
    writeOptionalDouble(w, "R1AdapterMinimumStringency", s.R1AdapterMinimumStringency);
    writeOptionalDouble(w, "R2AdapterMinimumStringency", s.R2AdapterMinimumStringency);
    writeOptionalInt(w, "R1AdapterMinimumOverlap", s.R1AdapterMinimumOverlap);
    writeOptionalInt(w, "R2AdapterMinimumOverlap", s.R2AdapterMinimumOverlap);
    // The one optional setting of a lane whose key is left out when unset. A set but empty string
    // is still written, as "".
    if (s.AdapterTrimType) {
        w.key("AdapterTrimType");
        w.string(*s.AdapterTrimType);
    }
    w.endObject();
}

// Writes one sample. Its index list and metadata are not optional, so empty ones come out as []
// and {} and never as null.
void writeSample(JsonWriter& w, const Sample& s) {
    w.beginObject();
    w.key("SampleName");
    w.string(s.SampleName);
    w.key("SampleNumber");
    w.integer(s.SampleNumber);
    w.key("ExternalId");
    w.string(s.ExternalId);
    w.key("Indexes");
    w.beginArray();
    for (const SampleIndex& index : s.Indexes) {
        w.beginObject();
        w.key("Lane");
        w.integer(index.Lane);
        w.key("Index1");
        w.string(index.Index1);
        w.key("Index2");
        w.string(index.Index2);
        w.endObject();
    }
    w.endArray();
    w.key("CustomMetadata");
    w.beginObject();
    // The metadata keys come from the data, not from a fixed set, and are written in the
    // container's own iteration order.
    for (const auto& [key, value] : s.CustomMetadata) {
        w.key(key);
        w.string(value);
    }
    w.endObject();
    w.key("Project");
    w.string(s.Project);
    w.endObject();
}

// ---- reading ----

void decodeOptionalBool(Decoder& d, const Value& v, std::optional<bool>& out) {
    // Null clears the flag, so an explicit null in the document removes a value that was set
    // before.
    if (v.type == Value::Type::Null) {
        out.reset();
        return;
    }
    // The decoder needs a plain bool to write to. It starts from the current value, so if the
    // decoder leaves it alone the old setting is kept.
    bool value = out.value_or(false);
    d.boolean(v, value);
    // Without this test a failed read would turn an unset flag into a set one holding the starting
    // value, false.
    if (!d.failed()) {
        out = value;
    }
}

// Reads a JSON array into an optional list, calling item once for each entry to fill a fresh
// record. Callers must name T, as in decodeList<Mask>, since the compiler cannot deduce it from a
// lambda passed as a std::function. Null clears the list, and [] gives a list that is set but
// empty.
template <typename T>
void decodeList(Decoder& d, const Value& v, std::optional<std::vector<T>>& out, const std::string& typeName,
                const std::function<void(const Value&, T&)>& item) {
    if (v.type == Value::Type::Null) {
        out.reset();
        return;
    }
    // A value of the wrong type is reported and the list keeps what it held, as the new list is
    // only started further down.
    if (v.type != Value::Type::Array) {
        d.mismatch(v, typeName);
        return;
    }
    // Starts over with an empty list, so entries replace earlier content and are not added to it.
    out.emplace();
    for (const Value& entry : v.items) {
        // Value-initialised, so numbers start at 0. As decodeInt ignores null, the cycles [1,
        // null, 3] are read as 1, 0, 3.
        T record{};
        // The outcome is not looked at: an entry that fails to decode still adds its record, so
        // positions in the list match those in the document.
        item(entry, record);
        out->push_back(std::move(record));
    }
}

// Reads one mask. The cycles go through decodeList again, so null cycles stay unset and do not
// become an empty list.
void decodeMask(Decoder& d, const Value& v, Mask& mask) {
    d.object(v, "Mask", "manifest.Mask",
             {{"Read", [&](const Value& x) { d.string(x, mask.Read); }},
              {"Cycles", [&](const Value& x) {
                   decodeList<int64_t>(d, x, mask.Cycles, "[]int",
                                       [&](const Value& c, int64_t& cycle) { decodeInt(d, c, cycle); });
               }}});
}

// A MaskList is an optional vector of masks, so it follows the null and empty rules of decodeList.
void decodeMaskList(Decoder& d, const Value& v, MaskList& out) {
    decodeList<Mask>(d, v, out, "[]manifest.Mask", [&](const Value& x, Mask& m) { decodeMask(d, x, m); });
}

// Reads the kit by giving the decoder a table of key names, each with a callback that fills one
// field. Unlike in writeKit, the order of the table does not decide anything about the output; the
// names are what must match.
void decodeKit(Decoder& d, const Value& v, KitConfigurationForManifest& k) {
    // The callback outlives the call that makes it. This works because field is a reference bound
    // to a member of k, so the capture refers to that member and not to a local; k and the decoder
    // must stay alive until object() has returned.
    const auto integer = [&d](const char* name, int64_t& field) {
        return Decoder::Field{name, [&d, &field](const Value& x) { decodeInt(d, x, field); }};
    };
    const auto boolean = [&d](const char* name, bool& field) {
        return Decoder::Field{name, [&d, &field](const Value& x) { d.boolean(x, field); }};
    };
    const auto text = [&d](const char* name, std::string& field) {
        return Decoder::Field{name, [&d, &field](const Value& x) { d.string(x, field); }};
    };
    const auto number = [&d](const char* name, double& field) {
        return Decoder::Field{name, [&d, &field](const Value& x) {
                                  // float64 works on an optional, but the kit stores a plain
                                  // double. The value goes through a temporary that starts from
                                  // the current number and falls back to it if the decoder leaves
                                  // it unset, so the field always holds a number.
                                  std::optional<double> value = field;
                                  // Null leaves the number as it is, the same rule that decodeInt
                                  // applies to the integer fields.
                                  if (x.type == Value::Type::Null) {
                                      return;
                                  }
                                  d.float64(x, value);
                                  field = value.value_or(field);
                              }};
    };
    d.object(v, "KitConfigurationForManifest", "manifest.KitConfigurationForManifest",
             {integer("MaxCycles", k.MaxCycles),
              integer("DefaultR1Cycles", k.DefaultR1Cycles),
              integer("DefaultR2Cycles", k.DefaultR2Cycles),
              integer("DefaultI1Cycles", k.DefaultI1Cycles),
              integer("DefaultI2Cycles", k.DefaultI2Cycles),
              integer("MinimumR1Cycles", k.MinimumR1Cycles),
              integer("MinimumR2Cycles", k.MinimumR2Cycles),
              integer("MinimumI1Cycles", k.MinimumI1Cycles),
              integer("MinimumI2Cycles", k.MinimumI2Cycles),
              boolean("DefaultI1FastQ", k.DefaultI1FastQ),
              boolean("DefaultI2FastQ", k.DefaultI2FastQ),
              boolean("DefaultUMIFastQ", k.DefaultUMIFastQ),
              text("DefaultI1Mask", k.DefaultI1Mask),
              text("DefaultI2Mask", k.DefaultI2Mask),
              text("DefaultUmiMask", k.DefaultUmiMask),
              text("DefaultR1FastQMask", k.DefaultR1FastQMask),
              text("DefaultR2FastQMask", k.DefaultR2FastQMask),
              text("DefaultI1MaskRead", k.DefaultI1MaskRead),
              text("DefaultI2MaskRead", k.DefaultI2MaskRead),
              text("DefaultUmiMaskRead", k.DefaultUmiMaskRead),
              text("DefaultR1FastQMaskRead", k.DefaultR1FastQMaskRead),
              text("DefaultR2FastQMaskRead", k.DefaultR2FastQMaskRead),
              text("DefaultR1Adapter", k.DefaultR1Adapter),
              text("DefaultR2Adapter", k.DefaultR2Adapter),
              boolean("DefaultR1AdapterTrim", k.DefaultR1AdapterTrim),
              boolean("DefaultR2AdapterTrim", k.DefaultR2AdapterTrim),
              boolean("DefaultR1AdapterNMask", k.DefaultR1AdapterNMask),
              boolean("DefaultR2AdapterNMask", k.DefaultR2AdapterNMask),
              integer("DefaultR1AdapterMinimumTrimmedLength", k.DefaultR1AdapterMinimumTrimmedLength),
              integer("DefaultR2AdapterMinimumTrimmedLength", k.DefaultR2AdapterMinimumTrimmedLength),
              number("DefaultR1AdapterMinimumStringency", k.DefaultR1AdapterMinimumStringency),
              number("DefaultR2AdapterMinimumStringency", k.DefaultR2AdapterMinimumStringency),
              integer("DefaultR1AdapterMinimumOverlap", k.DefaultR1AdapterMinimumOverlap),
              integer("DefaultR2AdapterMinimumOverlap", k.DefaultR2AdapterMinimumOverlap),
              text("DefaultAdapterTrimType", k.DefaultAdapterTrimType),
              integer("FirstCartridgeMaxCycles", k.FirstCartridgeMaxCycles),
              {"FirstCartridgeReads", [&](const Value& x) {
                   // The kit has a plain vector with no unset state, so a list that ends up unset,
                   // as from null, is stored as an empty one. That replaces earlier reads, and
                   // writeKit then leaves the key out.
                   std::optional<std::vector<std::string>> reads;
                   d.stringList(x, reads);
                   k.FirstCartridgeReads = reads.value_or(std::vector<std::string>{});
               }}});
}

// Fills the parameters in place. A null count keeps the number already in p, since decodeInt does
// not touch its target then.
void decodeRunParameters(Decoder& d, const Value& v, RunParameters& p) {
    d.object(v, "RunParameters", "manifest.RunParameters",
             {{"PreparationWorkflow", [&](const Value& x) { d.string(x, p.PreparationWorkflow); }},
              {"KitConfiguration", [&](const Value& x) { d.string(x, p.KitConfiguration); }},
              {"ChemistryVersion", [&](const Value& x) { d.string(x, p.ChemistryVersion); }},
              {"LowDiversity", [&](const Value& x) { d.boolean(x, p.LowDiversity); }},
              {"I1Cycles", [&](const Value& x) { decodeInt(d, x, p.I1Cycles); }},
              {"I2Cycles", [&](const Value& x) { decodeInt(d, x, p.I2Cycles); }},
              {"R1Cycles", [&](const Value& x) { decodeInt(d, x, p.R1Cycles); }},
              {"R2Cycles", [&](const Value& x) { decodeInt(d, x, p.R2Cycles); }},
              {"ShiftPMGBy", [&](const Value& x) { decodeInt(d, x, p.ShiftPMGBy); }}});
}

// Reads one lane with small factories, one per field type, in the manner of decodeKit. The
// optional fields need their own helpers here, because null has to clear them, while null for a
// plain number such as Lane leaves it unchanged.
void decodeLane(Decoder& d, const Value& v, LaneSettings& s) {
    const auto text = [&d](const char* name, std::string& field) {
        return Decoder::Field{name, [&d, &field](const Value& x) { d.string(x, field); }};
    };
    const auto flag = [&d](const char* name, std::optional<bool>& field) {
        return Decoder::Field{name, [&d, &field](const Value& x) { decodeOptionalBool(d, x, field); }};
    };
    const auto count = [&d](const char* name, std::optional<int64_t>& field) {
        return Decoder::Field{name, [&d, &field](const Value& x) { decodeOptionalInt(d, x, field); }};
    };
    const auto masks = [&d](const char* name, MaskList& field) {
        return Decoder::Field{name, [&d, &field](const Value& x) { decodeMaskList(d, x, field); }};
    };
    const auto adapters = [&d](const char* name, std::optional<std::vector<std::string>>& field) {
        return Decoder::Field{name, [&d, &field](const Value& x) { d.stringList(x, field); }};
    };
    d.object(v, "LaneSettings", "manifest.LaneSettings",
             {{"Lane", [&](const Value& x) { decodeInt(d, x, s.Lane); }},
              {"I1MismatchThreshold", [&](const Value& x) { decodeInt(d, x, s.I1MismatchThreshold); }},
              {"I2MismatchThreshold", [&](const Value& x) { decodeInt(d, x, s.I2MismatchThreshold); }},
              adapters("R1Adapter", s.R1Adapter),
              adapters("R2Adapter", s.R2Adapter),
              text("I1MaskManifest", s.I1MaskManifest),
              masks("I1Mask", s.I1Mask),
              flag("I1FastQ", s.I1FastQ),
              text("I2MaskManifest", s.I2MaskManifest),
              masks("I2Mask", s.I2Mask),
              flag("I2FastQ", s.I2FastQ),
              text("UmiMaskManifest", s.UmiMaskManifest),
              masks("UmiMask", s.UmiMask),
              flag("UmiFastQ", s.UmiFastQ),
              text("R1FastQMaskManifest", s.R1FastQMaskManifest),
              masks("R1FastQMask", s.R1FastQMask),
              text("R2FastQMaskManifest", s.R2FastQMaskManifest),
              masks("R2FastQMask", s.R2FastQMask),
              flag("SpikeInAsUnassigned", s.SpikeInAsUnassigned),
              flag("R1AdapterTrim", s.R1AdapterTrim),
              flag("R2AdapterTrim", s.R2AdapterTrim),
              flag("R1AdapterNMask", s.R1AdapterNMask),
              flag("R2AdapterNMask", s.R2AdapterNMask),
              count("R1AdapterMinimumTrimmedLength", s.R1AdapterMinimumTrimmedLength),
              count("R2AdapterMinimumTrimmedLength", s.R2AdapterMinimumTrimmedLength),
              {"R1AdapterMinimumStringency", [&](const Value& x) { d.float64(x, s.R1AdapterMinimumStringency); }},
              {"R2AdapterMinimumStringency", [&](const Value& x) { d.float64(x, s.R2AdapterMinimumStringency); }},
              count("R1AdapterMinimumOverlap", s.R1AdapterMinimumOverlap),
              count("R2AdapterMinimumOverlap", s.R2AdapterMinimumOverlap),
              {"AdapterTrimType", [&](const Value& x) {
                   // Handled by hand because the string lives in an optional: null must clear it,
                   // and the decoder's string() is given a plain string to fill.
                   if (x.type == Value::Type::Null) {
                       s.AdapterTrimType.reset();
                       return;
                   }
                   std::string value = s.AdapterTrimType.value_or("");
                   d.string(x, value);
                   // Only a clean read is stored, so a failure does not turn an unset trim type
                   // into an empty one, which writeLane would write out.
                   if (!d.failed()) {
                       s.AdapterTrimType = value;
                   }
               }}});
}

// Reads one sample; the record comes fresh from decodeList, so fields that the document leaves out
// keep the defaults of Sample.
void decodeSample(Decoder& d, const Value& v, Sample& s) {
    d.object(v, "Sample", "manifest.Sample",
             {{"SampleName", [&](const Value& x) { d.string(x, s.SampleName); }},
              {"SampleNumber", [&](const Value& x) { decodeInt(d, x, s.SampleNumber); }},
              {"ExternalId", [&](const Value& x) { d.string(x, s.ExternalId); }},
              {"Indexes",
               [&](const Value& x) {
                   // decodeList needs an optional, but the sample holds a plain vector, so the
                   // list is read into a temporary first.
                   std::optional<std::vector<SampleIndex>> indexes;
                   decodeList<SampleIndex>(
                       d, x, indexes, "[]manifest.SampleIndex", [&](const Value& e, SampleIndex& index) {
                           d.object(e, "SampleIndex", "manifest.SampleIndex",
                                    {{"Lane", [&](const Value& y) { decodeInt(d, y, index.Lane); }},
                                     {"Index1", [&](const Value& y) { d.string(y, index.Index1); }},
                                     {"Index2", [&](const Value& y) { d.string(y, index.Index2); }}});
                       });
                   // Null and a value of the wrong type both leave the temporary unset and end as
                   // an empty list here. A null in the input therefore comes back as [] when the
                   // sample is written.
                   s.Indexes = indexes.value_or(std::vector<SampleIndex>{});
               }},
              {"CustomMetadata", [&](const Value& x) { d.stringMap(x, s.CustomMetadata); }},
              {"Project", [&](const Value& x) { d.string(x, s.Project); }}});
}

} // namespace

// Reads a whole number into out. Null is accepted and leaves out unchanged, so callers that need
// null to mean unset must test for it themselves, as decodeOptionalInt does. Whenever a mismatch
// is reported, out keeps its old value too.
void decodeInt(json::Decoder& d, const json::Value& v, int64_t& out) {
    if (v.type == json::Value::Type::Null) {
        return;
    }
    if (v.type != json::Value::Type::Number) {
        d.mismatch(v, "int");
        return;
    }
    // strtoll sets errno on overflow but never resets it, so a value left by an earlier call would
    // make a good number look out of range.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(v.text.c_str(), &end, 10);
    // Three ways to fail: out of range, no digits at all, or text left after the digits. "12" is
    // read to its end and gives 12. "1.5" stops at the point and "2e3" at the e, so both are
    // refused, even though 2e3 is a whole number. 9223372036854775808, one more than the largest
    // long long, sets errno.
    if (errno != 0 || end == v.text.c_str() || *end != '\0') {
        // Passes the number's own text along, so the report can name the value that did not fit,
        // for example "number 1.5", and not just its type.
        d.mismatch(v, "int", "number " + v.text);
        return;
    }
    out = parsed;
}

void decodeOptionalInt(json::Decoder& d, const json::Value& v, std::optional<int64_t>& out) {
    // Must come before decodeInt, which ignores null; otherwise null would store 0 in an unset
    // optional.
    if (v.type == json::Value::Type::Null) {
        out.reset();
        return;
    }
    int64_t value = out.value_or(0);
    decodeInt(d, v, value);
    // The number is stored only when the decoder reports no failure, so a refused value such as
    // 1.5 does not leave an unset optional holding 0.
    if (!d.failed()) {
        out = value;
    }
}

// Writes the whole manifest and returns the text. An absent kit or absent run parameters drop
// their key, while absent run values, settings or samples are written as null. The indent unit
// goes straight to the writer. Writing can throw json::EncodeError, which callers must expect or
// go through describeManifest.
std::string MarshalManifest(const Manifest& manifest, const std::string& indentUnit) {
    JsonWriter w(indentUnit);
    w.beginObject();
    if (manifest.KitConfiguration) {
        w.key("KitConfiguration");
        writeKit(w, *manifest.KitConfiguration);
    }
    if (manifest.runParameters) {
        w.key("RunParameters");
        writeRunParameters(w, *manifest.runParameters);
    }
    // The key comes before the test, so exactly one value, an object or null, has to follow on
    // either branch.
    w.key("RunValues");
    if (manifest.RunValues) {
        w.beginObject();
        for (const auto& [key, value] : *manifest.RunValues) {
            w.key(key);
            // Run values are kept as parsed JSON values and not as strings, so each one is written
            // back with its own type, nested content included.
            w.value(value);
        }
        w.endObject();
    } else {
        w.null();
    }
    w.key("Settings");
    if (manifest.Settings) {
        w.beginArray();
        for (const LaneSettings& lane : *manifest.Settings) {
            writeLane(w, lane);
        }
        w.endArray();
    } else {
        w.null();
    }
    w.key("Samples");
    if (manifest.Samples) {
        w.beginArray();
        for (const Sample& sample : *manifest.Samples) {
            writeSample(w, sample);
        }
        w.endArray();
    } else {
        w.null();
    }
    w.endObject();
    return w.text();
}

// Fills the manifest from a parsed document by matching the top-level keys. Each callback treats
// null as absent and clears its member. The manifest may be partly filled when something fails, so
// callers should check the decoder before they use the result.
void DecodeManifest(const json::Value& document, Manifest& manifest, json::Decoder& d) {
    d.object(document, "Manifest", "manifest.Manifest",
             {{"KitConfiguration",
               [&](const Value& x) {
                   if (x.type == Value::Type::Null) {
                       manifest.KitConfiguration.reset();
                       return;
                   }
                   // Starts from a fresh kit, so nothing of an earlier one shows through where the
                   // document leaves fields out. The kit is then present even if decoding its
                   // content fails.
                   manifest.KitConfiguration.emplace();
                   decodeKit(d, x, *manifest.KitConfiguration);
               }},
              {"RunParameters",
               [&](const Value& x) {
                   if (x.type == Value::Type::Null) {
                       manifest.runParameters.reset();
                       return;
                   }
                   // Makes a new object instead of writing into the old one: the pointer is
                   // shared, and other holders must not see their parameters change.
                   manifest.runParameters = std::make_shared<RunParameters>();
                   decodeRunParameters(d, x, *manifest.runParameters);
               }},
              {"RunValues",
               [&](const Value& x) {
                   if (x.type == Value::Type::Null) {
                       manifest.RunValues.reset();
                       return;
                   }
                   // Checked by hand because the keys are free and no field table can describe
                   // them. A wrong type is reported and the earlier run values stay.
                   if (x.type != Value::Type::Object) {
                       d.mismatch(x, "map[string]interface {}");
                       return;
                   }
                   // Makes the map present even for {}, which is then written back as {} and not
                   // as null.
                   manifest.RunValues.emplace();
                   // Keys and items are parallel lists, so item i belongs to key i. If a key
                   // occurs twice, the later value wins: keys a, a with items 1, 2 leave a at 2.
                   for (size_t i = 0; i < x.keys.size(); ++i) {
                       (*manifest.RunValues)[x.keys[i]] = x.items[i];
                   }
               }},
              {"Settings",
               [&](const Value& x) {
                   // Null clears the settings and [] gives a present but empty list, a difference
                   // that MarshalManifest writes back.
                   decodeList<LaneSettings>(d, x, manifest.Settings, "[]manifest.LaneSettings",
                                            [&](const Value& e, LaneSettings& lane) { decodeLane(d, e, lane); });
               }},
              {"Samples", [&](const Value& x) {
                   decodeList<Sample>(d, x, manifest.Samples, "[]manifest.Sample",
                                      [&](const Value& e, Sample& sample) { decodeSample(d, e, sample); });
               }}});
}

// Gives the manifest as JSON with an empty indent unit, or the encoder's message in angle brackets
// if a value cannot be encoded, so callers get a string in both cases. Only EncodeError is caught;
// other exceptions pass through.
std::string describeManifest(const Manifest& manifest) {
    try {
        return MarshalManifest(manifest, "");
    } catch (const json::EncodeError& error) {
        return std::string("<") + error.what() + ">";
    }
}

// Doubled braces stand for literal ones in fmt, so lane 1 with ACGT and TTAG gives {1 ACGT TTAG}.
// An empty second index still leaves its space: {1 ACGT }.
std::string formatSampleIndex(const SampleIndex& index) {
    return fmt::format("{{{} {} {}}}", index.Lane, index.Index1, index.Index2);
}

} // namespace kestrel::sequencing::manifest
