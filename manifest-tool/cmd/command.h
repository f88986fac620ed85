#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/errors/errors.h"

// The tool's command framework: nested commands with aliases, typed options
// with one-letter forms bound to long-lived variables, and generated usage.
// Option variables keep their values from one run to the next.
namespace kestrel::cmd {

using errors::MaybeError;

class Flag {
public:
    enum class Kind { Bool, String, Int, StringArray };

    std::string name;
    std::string shorthand;
    std::string usage;
    Kind kind = Kind::Bool;
    std::string defaultText; // the declared default as text

    bool* boolTarget = nullptr;
    std::string* stringTarget = nullptr;
    int64_t* intTarget = nullptr;
    std::vector<std::string>* stringArrayTarget = nullptr;
    // Set once a command line gave the option; stays set for the process.
    bool changed = false;

    std::string typeName() const;
    bool defaultIsZero() const;
    // Parses and stores a value; the error is the parser's reason.
    MaybeError set(const std::string& value);
    // "-v, --verbose" or "--verbose".
    std::string displayName() const;
};

class FlagSet {
public:
    // Declaring an option stores its default into the variable at once.
    void boolVar(bool* target, const std::string& name, const std::string& shorthand, bool value,
                 const std::string& usage);
    void stringVar(std::string* target, const std::string& name, const std::string& shorthand, const std::string& value,
                   const std::string& usage);
    void intVar(int64_t* target, const std::string& name, const std::string& shorthand, int64_t value,
                const std::string& usage);
    // A repeatable option: its first occurrence in the process replaces the
    // default list, every later one appends.
    void stringArrayVar(std::vector<std::string>* target, const std::string& name, const std::string& shorthand,
                        const std::vector<std::string>& value, const std::string& usage);

    Flag* find(const std::string& name);
    Flag* findShorthand(const std::string& shorthand);
    bool empty() const { return flags.empty(); }

    // Parses the words; the positional arguments are what remains.
    MaybeError parse(const std::vector<std::string>& words, std::vector<std::string>& positional);
    // One line per option, sorted by name, usage texts aligned.
    std::string usages() const;

private:
    MaybeError parseLong(const std::string& word, const std::vector<std::string>& words, size_t& index);
    MaybeError parseShort(const std::string& word, const std::vector<std::string>& words, size_t& index);

    std::vector<std::unique_ptr<Flag>> flags;
};

class Command;
using ArgsValidator = std::function<MaybeError(const Command&, const std::vector<std::string>&)>;
using RunFunction = std::function<MaybeError(Command&, const std::vector<std::string>&)>;

ArgsValidator ExactArgs(size_t count);
ArgsValidator MinimumNArgs(size_t count);

class Command {
public:
    Command(std::string use, std::string shortHelp);

    std::string use;
    std::string shortHelp;
    std::vector<std::string> aliases;
    ArgsValidator args; // none: only the root checks for unknown commands
    RunFunction run;    // none: a group, which prints its help

    FlagSet& flags() { return flagSet; }
    Command& addCommand(std::unique_ptr<Command> child);
    Command* parent() const { return parentCommand; }

    std::string name() const;
    std::string commandPath() const;
    std::string useLine() const;
    std::string usageString() const;
    std::string helpString() const;

    // Runs the command line through the tree; returns the error of the
    // selected command after printing it with the usage on standard error.
    MaybeError execute(const std::vector<std::string>& words);

private:
    bool runnable() const { return static_cast<bool>(run); }
    bool isAvailable() const;
    bool hasAvailableSubCommands() const;
    std::vector<Command*> sortedChildren() const;
    Command* findChild(const std::string& word) const;
    std::string suggestionsFor(const std::string& word) const;
    MaybeError runSelected(const std::vector<std::string>& words, bool& helpShown);

    std::vector<std::unique_ptr<Command>> children;
    Command* parentCommand = nullptr;
    Command* helpCommand = nullptr;
    FlagSet flagSet;
    bool helpFlag = false;
};

// Writes to standard output / standard error and flushes, so that the two
// streams interleave in the order written.
void printOut(const std::string& text);
void printErr(const std::string& text);

} // namespace kestrel::cmd
