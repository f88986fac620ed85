#include "manifest-tool/pkg/sequencing/kits/enums.h"

#include <utility>
#include <vector>

namespace kestrel::sequencing::kits {

namespace {

template <typename E>
using Table = std::vector<std::pair<E, const char*>>;

const Table<ChemistryType>& chemistryNames() {
    static const Table<ChemistryType> table = {{ChemistryType::Undefined, "undefined"},
                                               {ChemistryType::Version1, "version1"},
                                               {ChemistryType::Vantor, "vantor"},
                                               {ChemistryType::Quorrel, "quorrel"}};
    return table;
}

const Table<CycleCount>& cycleCountNames() {
    static const Table<CycleCount> table = {{CycleCount::NotSelected, "NotSelected"},
                                            {CycleCount::OneBy50, "1x50"},
                                            {CycleCount::TwoBy75, "2x75"},
                                            {CycleCount::TwoBy150, "2x150"},
                                            {CycleCount::ThreeHundredCycles, "ThreeHundredCycles"},
                                            {CycleCount::OneHundredFiftyCycles, "OneHundredFiftyCycles"},
                                            {CycleCount::SixHundredCycles, "SixHundredCycles"}};
    return table;
}

// The reading table of CycleCount differs from its printing table for three values.
const Table<CycleCount>& cycleCountParseNames() {
    static const Table<CycleCount> table = {{CycleCount::NotSelected, "NotSelected"},
                                            {CycleCount::OneBy50, "OneBy50"},
                                            {CycleCount::TwoBy75, "TwoBy75"},
                                            {CycleCount::TwoBy150, "TwoBy150"},
                                            {CycleCount::ThreeHundredCycles, "ThreeHundredCycles"},
                                            {CycleCount::OneHundredFiftyCycles, "OneHundredFiftyCycles"},
                                            {CycleCount::SixHundredCycles, "SixHundredCycles"}};
    return table;
}

const Table<LibraryType>& libraryTypeNames() {
    static const Table<LibraryType> table = {
        {LibraryType::None, "None"}, {LibraryType::Circular, "Circular"}, {LibraryType::Linear, "Linear"}};
    return table;
}

const Table<PrepType>& prepTypeNames() {
    static const Table<PrepType> table = {{PrepType::None, "None"},
                                          {PrepType::Brisken, "Brisken"},
                                          {PrepType::Solvane, "Solvane"},
                                          {PrepType::HaldenDNA, "HaldenDNA"},
                                          {PrepType::Compatibility, "Compatibility"},
                                          {PrepType::ThirdParty, "ThirdParty"}};
    return table;
}

const Table<TargetedReads>& targetedReadsNames() {
    static const Table<TargetedReads> table = {{TargetedReads::High, "High"},
                                               {TargetedReads::Med, "Med"},
                                               {TargetedReads::Low, "Low"},
                                               {TargetedReads::None, "None"}};
    return table;
}

template <typename E>
std::string nameOf(const Table<E>& table, E value) {
    for (const auto& [entry, name] : table) {
        if (entry == value) {
            return name;
        }
    }
    return "";
}

template <typename E>
bool valueOf(const Table<E>& table, const std::string& text, E& value) {
    for (const auto& [entry, name] : table) {
        if (text == name) {
            value = entry;
            return true;
        }
    }
    return false;
}

} // namespace

std::string String(ChemistryType value) {
    return nameOf(chemistryNames(), value);
}
std::string String(CycleCount value) {
    return nameOf(cycleCountNames(), value);
}
std::string String(LibraryType value) {
    return nameOf(libraryTypeNames(), value);
}
std::string String(PrepType value) {
    return nameOf(prepTypeNames(), value);
}
std::string String(TargetedReads value) {
    return nameOf(targetedReadsNames(), value);
}

errors::MaybeError Parse(const std::string& text, ChemistryType& value) {
    if (valueOf(chemistryNames(), text, value)) {
        return std::nullopt;
    }
    value = ChemistryType::Undefined;
    return errors::Error{"Invalid ChemistryType string value : " + text};
}

errors::MaybeError Parse(const std::string& text, CycleCount& value) {
    if (valueOf(cycleCountParseNames(), text, value)) {
        return std::nullopt;
    }
    value = CycleCount::NotSelected;
    return errors::Error{"Invalid CycleCount string value '" + text + "'"};
}

errors::MaybeError Parse(const std::string& text, LibraryType& value) {
    if (valueOf(libraryTypeNames(), text, value)) {
        return std::nullopt;
    }
    value = LibraryType::None;
    return errors::Error{"Invalid LibraryType string value '" + text + "'"};
}

errors::MaybeError Parse(const std::string& text, PrepType& value) {
    if (valueOf(prepTypeNames(), text, value)) {
        return std::nullopt;
    }
    value = PrepType::None;
    return errors::Error{"Invalid PrepType string value '" + text + "'"};
}

errors::MaybeError Parse(const std::string& text, TargetedReads& value) {
    if (valueOf(targetedReadsNames(), text, value)) {
        return std::nullopt;
    }
    value = TargetedReads::None;
    return errors::Error{"Invalid TargetedReads string value '" + text + "'"};
}

} // namespace kestrel::sequencing::kits
