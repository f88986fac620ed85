#include "manifest-tool/cmd/command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/util/text.h"

namespace kestrel::cmd {

namespace {

// Commands whose names are this close to an unknown word are suggested.
constexpr size_t SUGGESTION_DISTANCE = 2;
// Command names are padded to at least this width in the command lists.
constexpr size_t MIN_NAME_PADDING = 11;

std::string trimTrailingWhitespace(const std::string& text) {
    size_t end = text.size();
    while (end > 0 &&
           (text[end - 1] == ' ' || text[end - 1] == '\n' || text[end - 1] == '\t' || text[end - 1] == '\r')) {
        --end;
    }
    return text.substr(0, end);
}

size_t levenshtein(const std::string& a, const std::string& b) {
    std::vector<size_t> previous(b.size() + 1);
    std::vector<size_t> current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::optional<bool> parseBool(const std::string& text) {
    constexpr std::string_view TRUE_WORDS[] = {"1", "t", "T", "TRUE", "true", "True"};
    constexpr std::string_view FALSE_WORDS[] = {"0", "f", "F", "FALSE", "false", "False"};
    if (std::find(std::begin(TRUE_WORDS), std::end(TRUE_WORDS), text) != std::end(TRUE_WORDS)) {
        return true;
    }
    if (std::find(std::begin(FALSE_WORDS), std::end(FALSE_WORDS), text) != std::end(FALSE_WORDS)) {
        return false;
    }
    return std::nullopt;
}

bool takesNoValue(Flag* flag) {
    return flag != nullptr && flag->kind == Flag::Kind::Bool;
}

// Whether the word is an option that consumes the following word as its value.
bool consumesNextWord(const std::string& word, FlagSet& flags) {
    if (word.find('=') != std::string::npos) {
        return false;
    }
    if (util::hasPrefix(word, "--")) {
        return !takesNoValue(flags.find(word.substr(2)));
    }
    if (util::hasPrefix(word, "-") && word.size() == 2) {
        return !takesNoValue(flags.findShorthand(word.substr(1)));
    }
    return false;
}

// The words that are not options or option values.
std::vector<std::string> stripFlags(std::vector<std::string> words, FlagSet& flags) {
    std::vector<std::string> commands;
    size_t i = 0;
    while (i < words.size()) {
        const std::string word = words[i++];
        if (word == "--") {
            break;
        }
        if (util::hasPrefix(word, "-") && consumesNextWord(word, flags)) {
            if (words.size() - i <= 1) {
                break;
            }
            ++i;
            continue;
        }
        if (!word.empty() && !util::hasPrefix(word, "-")) {
            commands.push_back(word);
        }
    }
    return commands;
}

std::vector<std::string> withoutFirst(const std::vector<std::string>& words, const std::string& target,
                                      FlagSet& flags) {
    for (size_t pos = 0; pos < words.size(); ++pos) {
        const std::string& word = words[pos];
        if (word == "--") {
            break;
        }
        if (util::hasPrefix(word, "-") && consumesNextWord(word, flags)) {
            ++pos;
            continue;
        }
        if (!util::hasPrefix(word, "-") && word == target) {
            std::vector<std::string> rest(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(pos));
            rest.insert(rest.end(), words.begin() + static_cast<std::ptrdiff_t>(pos) + 1, words.end());
            return rest;
        }
    }
    return words;
}

} // namespace

void printOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printErr(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// ---- options ----

std::string Flag::typeName() const {
    switch (kind) {
    case Kind::Bool:
        return "";
    case Kind::String:
        return "string";
    case Kind::Int:
        return "int";
    case Kind::StringArray:
        return "stringArray";
    }
    return "";
}

bool Flag::defaultIsZero() const {
    switch (kind) {
    case Kind::Bool:
        return defaultText == "false";
    case Kind::String:
        return defaultText.empty();
    case Kind::Int:
        return defaultText == "0";
    case Kind::StringArray:
        return defaultText == "[]";
    }
    return true;
}

std::string Flag::displayName() const {
    if (!shorthand.empty()) {
        return "-" + shorthand + ", --" + name;
    }
    return "--" + name;
}

MaybeError Flag::set(const std::string& value) {
    switch (kind) {
    case Kind::Bool: {
        const std::optional<bool> parsed = parseBool(value);
        if (!parsed) {
            return errors::Error{"parsing " + util::quote(value) + ": invalid syntax"};
        }
        *boolTarget = *parsed;
        changed = true;
        return std::nullopt;
    }
    case Kind::String:
        *stringTarget = value;
        changed = true;
        return std::nullopt;
    case Kind::StringArray:
        if (!changed) {
            stringArrayTarget->clear();
        }
        stringArrayTarget->push_back(value);
        changed = true;
        return std::nullopt;
    case Kind::Int: {
        errno = 0;
        char* end = nullptr;
        const long long parsed = std::strtoll(value.c_str(), &end, 0);
        if (value.empty() || end != value.c_str() + value.size() || util::isSpace(value[0])) {
            return errors::Error{"parsing " + util::quote(value) + ": invalid syntax"};
        }
        if (errno == ERANGE) {
            return errors::Error{"parsing " + util::quote(value) + ": value out of range"};
        }
        *intTarget = parsed;
        changed = true;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

void FlagSet::boolVar(bool* target, const std::string& name, const std::string& shorthand, bool value,
                      const std::string& usage) {
    auto flag = std::make_unique<Flag>();
    flag->name = name;
    flag->shorthand = shorthand;
    flag->usage = usage;
    flag->kind = Flag::Kind::Bool;
    flag->defaultText = value ? "true" : "false";
    flag->boolTarget = target;
    *target = value;
    flags.push_back(std::move(flag));
}

void FlagSet::stringVar(std::string* target, const std::string& name, const std::string& shorthand,
                        const std::string& value, const std::string& usage) {
    auto flag = std::make_unique<Flag>();
    flag->name = name;
    flag->shorthand = shorthand;
    flag->usage = usage;
    flag->kind = Flag::Kind::String;
    flag->defaultText = value;
    flag->stringTarget = target;
    *target = value;
    flags.push_back(std::move(flag));
}

void FlagSet::intVar(int64_t* target, const std::string& name, const std::string& shorthand, int64_t value,
                     const std::string& usage) {
    auto flag = std::make_unique<Flag>();
    flag->name = name;
    flag->shorthand = shorthand;
    flag->usage = usage;
    flag->kind = Flag::Kind::Int;
    flag->defaultText = std::to_string(value);
    flag->intTarget = target;
    *target = value;
    flags.push_back(std::move(flag));
}

void FlagSet::stringArrayVar(std::vector<std::string>* target, const std::string& name, const std::string& shorthand,
                             const std::vector<std::string>& value, const std::string& usage) {
    auto flag = std::make_unique<Flag>();
    flag->name = name;
    flag->shorthand = shorthand;
    flag->usage = usage;
    flag->kind = Flag::Kind::StringArray;
    flag->defaultText = "[" + util::join(value, ",") + "]";
    flag->stringArrayTarget = target;
    *target = value;
    flags.push_back(std::move(flag));
}

Flag* FlagSet::find(const std::string& name) {
    for (auto& flag : flags) {
        if (flag->name == name) {
            return flag.get();
        }
    }
    return nullptr;
}

Flag* FlagSet::findShorthand(const std::string& shorthand) {
    for (auto& flag : flags) {
        if (!flag->shorthand.empty() && flag->shorthand == shorthand) {
            return flag.get();
        }
    }
    return nullptr;
}

MaybeError FlagSet::parseLong(const std::string& word, const std::vector<std::string>& words, size_t& index) {
    const std::string body = word.substr(2);
    const size_t equals = body.find('=');
    const std::string name = body.substr(0, equals);
    Flag* flag = find(name);
    if (flag == nullptr) {
        return errors::Error{"unknown flag: --" + name};
    }
    std::string value;
    if (equals != std::string::npos) {
        value = body.substr(equals + 1);
    } else if (flag->kind == Flag::Kind::Bool) {
        value = "true";
    } else if (index < words.size()) {
        value = words[index++];
    } else {
        return errors::Error{"flag needs an argument: --" + name};
    }
    if (MaybeError error = flag->set(value)) {
        return errors::Error{fmt::format("invalid argument {} for {} flag: {}", util::quote(value),
                                         util::quote(flag->displayName()), error->message)};
    }
    return std::nullopt;
}

MaybeError FlagSet::parseShort(const std::string& word, const std::vector<std::string>& words, size_t& index) {
    std::string letters = word.substr(1);
    while (!letters.empty()) {
        const std::string letter = letters.substr(0, 1);
        Flag* flag = findShorthand(letter);
        if (flag == nullptr) {
            return errors::Error{fmt::format("unknown shorthand flag: '{}' in {}", letter, word)};
        }
        std::string value;
        std::string rest = letters.substr(1);
        if (util::hasPrefix(rest, "=")) {
            value = rest.substr(1);
            rest.clear();
        } else if (flag->kind == Flag::Kind::Bool) {
            value = "true";
        } else if (!rest.empty()) {
            value = rest;
            rest.clear();
        } else if (index < words.size()) {
            value = words[index++];
        } else {
            return errors::Error{fmt::format("flag needs an argument: '{}' in {}", letter, word)};
        }
        if (MaybeError error = flag->set(value)) {
            return errors::Error{fmt::format("invalid argument {} for {} flag: {}", util::quote(value),
                                             util::quote(flag->displayName()), error->message)};
        }
        letters = rest;
    }
    return std::nullopt;
}

MaybeError FlagSet::parse(const std::vector<std::string>& words, std::vector<std::string>& positional) {
    size_t index = 0;
    while (index < words.size()) {
        const std::string word = words[index++];
        if (word == "--") {
            positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(index), words.end());
            return std::nullopt;
        }
        if (word.size() < 2 || word[0] != '-') {
            positional.push_back(word);
            continue;
        }
        const MaybeError error = word[1] == '-' ? parseLong(word, words, index) : parseShort(word, words, index);
        if (error) {
            return error;
        }
    }
    return std::nullopt;
}

std::string FlagSet::usages() const {
    std::vector<const Flag*> sorted;
    for (const auto& flag : flags) {
        sorted.push_back(flag.get());
    }
    std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
    std::vector<std::pair<std::string, std::string>> lines;
    size_t widest = 0;
    for (const Flag* flag : sorted) {
        std::string left =
            flag->shorthand.empty() ? "      --" + flag->name : "  -" + flag->shorthand + ", --" + flag->name;
        if (!flag->typeName().empty()) {
            left += " " + flag->typeName();
        }
        widest = std::max(widest, left.size());
        std::string right = flag->usage;
        if (!flag->defaultIsZero()) {
            right += flag->kind == Flag::Kind::String ? " (default " + util::quote(flag->defaultText) + ")"
                                                      : " (default " + flag->defaultText + ")";
        }
        lines.emplace_back(left, right);
    }
    std::string out;
    for (const auto& [left, right] : lines) {
        out += left + std::string(widest - left.size() + 3, ' ') + right + "\n";
    }
    return out;
}

// ---- argument counts ----

ArgsValidator ExactArgs(size_t count) {
    return [count](const Command&, const std::vector<std::string>& args) -> MaybeError {
        if (args.size() != count) {
            return errors::Error{fmt::format("accepts {} arg(s), received {}", count, args.size())};
        }
        return std::nullopt;
    };
}

ArgsValidator MinimumNArgs(size_t count) {
    return [count](const Command&, const std::vector<std::string>& args) -> MaybeError {
        if (args.size() < count) {
            return errors::Error{fmt::format("requires at least {} arg(s), only received {}", count, args.size())};
        }
        return std::nullopt;
    };
}

// ---- commands ----

Command::Command(std::string use, std::string shortHelp) : use(std::move(use)), shortHelp(std::move(shortHelp)) {}

Command& Command::addCommand(std::unique_ptr<Command> child) {
    child->parentCommand = this;
    children.push_back(std::move(child));
    return *children.back();
}

std::string Command::name() const {
    return use.substr(0, use.find(' '));
}

std::string Command::commandPath() const {
    return parentCommand != nullptr ? parentCommand->commandPath() + " " + name() : name();
}

std::string Command::useLine() const {
    std::string line = parentCommand != nullptr ? parentCommand->commandPath() + " " + use : use;
    if (line.find("[flags]") == std::string::npos) {
        line += " [flags]";
    }
    return line;
}

bool Command::isAvailable() const {
    if (parentCommand != nullptr && parentCommand->helpCommand == this) {
        return false;
    }
    return runnable() || hasAvailableSubCommands();
}

bool Command::hasAvailableSubCommands() const {
    return std::any_of(children.begin(), children.end(), [](const auto& child) { return child->isAvailable(); });
}

std::vector<Command*> Command::sortedChildren() const {
    std::vector<Command*> sorted;
    for (const auto& child : children) {
        sorted.push_back(child.get());
    }
    std::sort(sorted.begin(), sorted.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
    return sorted;
}

Command* Command::findChild(const std::string& word) const {
    for (const auto& child : children) {
        if (child->name() == word ||
            std::find(child->aliases.begin(), child->aliases.end(), word) != child->aliases.end()) {
            return child.get();
        }
    }
    return nullptr;
}

std::string Command::suggestionsFor(const std::string& word) const {
    std::string out;
    for (const Command* child : sortedChildren()) {
        if (!child->isAvailable()) {
            continue;
        }
        const bool close = levenshtein(util::toLower(word), util::toLower(child->name())) <= SUGGESTION_DISTANCE;
        const bool prefix = util::hasPrefix(util::toLower(child->name()), util::toLower(word));
        if (close || prefix) {
            out += "\t" + child->name() + "\n";
        }
    }
    return out.empty() ? "" : "\n\nDid you mean this?\n" + out;
}

std::string Command::usageString() const {
    std::string out = "Usage:";
    if (runnable()) {
        out += "\n  " + useLine();
    }
    const bool subcommands = hasAvailableSubCommands();
    if (subcommands) {
        out += "\n  " + commandPath() + " [command]";
    }
    if (!aliases.empty()) {
        std::vector<std::string> names = {name()};
        names.insert(names.end(), aliases.begin(), aliases.end());
        out += "\n\nAliases:\n  " + util::join(names, ", ");
    }
    if (subcommands) {
        size_t padding = MIN_NAME_PADDING;
        for (const auto& child : children) {
            padding = std::max(padding, child->name().size());
        }
        out += "\n\nAvailable Commands:";
        for (const Command* child : sortedChildren()) {
            if (child->isAvailable() || child->name() == "help") {
                out +=
                    "\n  " + child->name() + std::string(padding - child->name().size(), ' ') + " " + child->shortHelp;
            }
        }
    }
    if (!flagSet.empty()) {
        out += "\n\nFlags:\n" + trimTrailingWhitespace(flagSet.usages());
    }
    if (subcommands) {
        out += "\n\nUse \"" + commandPath() + " [command] --help\" for more information about a command.";
    }
    return out + "\n";
}

std::string Command::helpString() const {
    std::string out;
    if (!shortHelp.empty()) {
        out += trimTrailingWhitespace(shortHelp) + "\n\n";
    }
    if (runnable() || !children.empty()) {
        out += usageString();
    }
    return out;
}

MaybeError Command::runSelected(const std::vector<std::string>& words, bool& helpShown) {
    helpFlag = false;
    std::vector<std::string> positional;
    if (MaybeError error = flagSet.parse(words, positional)) {
        return error;
    }
    if (helpFlag || !runnable()) {
        helpFlag = false;
        helpShown = true;
        printOut(helpString());
        return std::nullopt;
    }
    if (args) {
        if (MaybeError error = args(*this, positional)) {
            return error;
        }
    }
    return run(*this, positional);
}

MaybeError Command::execute(const std::vector<std::string>& words) {
    // Every command gets its help option, and the root a "help" command.
    const std::function<void(Command&)> addHelpFlags = [&](Command& command) {
        if (command.flagSet.find("help") == nullptr) {
            command.flagSet.boolVar(&command.helpFlag, "help", "h", false, "help for " + command.name());
        }
        for (auto& child : command.children) {
            addHelpFlags(*child);
        }
    };
    if (helpCommand == nullptr && !children.empty()) {
        auto help = std::make_unique<Command>("help [command]", "Help about any command");
        help->run = [this](Command& self, const std::vector<std::string>& topic) -> MaybeError {
            Command* target = this;
            for (const std::string& word : topic) {
                Command* next = target->findChild(word);
                if (next == nullptr) {
                    printOut(fmt::format("Unknown help topic {}\n", util::quote(util::formatList(topic))));
                    printOut(usageString());
                    return std::nullopt;
                }
                target = next;
            }
            (void)self;
            printOut(target->helpString());
            return std::nullopt;
        };
        helpCommand = &addCommand(std::move(help));
    }
    addHelpFlags(*this);

    Command* selected = this;
    std::vector<std::string> rest = words;
    while (true) {
        const std::vector<std::string> commandWords = stripFlags(rest, selected->flagSet);
        if (commandWords.empty()) {
            break;
        }
        Command* next = selected->findChild(commandWords[0]);
        if (next == nullptr) {
            break;
        }
        rest = withoutFirst(rest, commandWords[0], selected->flagSet);
        selected = next;
    }
    if (!selected->args && selected->parentCommand == nullptr && !selected->children.empty()) {
        const std::vector<std::string> commandWords = stripFlags(rest, selected->flagSet);
        if (!commandWords.empty()) {
            const std::string message =
                fmt::format("unknown command {} for {}{}", util::quote(commandWords[0]),
                            util::quote(selected->commandPath()), selected->suggestionsFor(commandWords[0]));
            printErr("Error: " + message + "\n");
            printErr(fmt::format("Run '{} --help' for usage.\n", selected->commandPath()));
            return errors::Error{message};
        }
    }
    bool helpShown = false;
    MaybeError error = selected->runSelected(rest, helpShown);
    if (error) {
        // In pieces: the text of an import's errors can be hundreds of megabytes.
        printErr("Error: ");
        printErr(error->message);
        printErr("\n" + selected->usageString() + "\n");
    }
    return error;
}

} // namespace kestrel::cmd
