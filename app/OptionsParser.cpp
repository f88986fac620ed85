#include "app/OptionsParser.h"

#include "common/utils/logger.h"
#include "common/utils/string_utils.h"
#include "manifest-tool/cmd/kestrel.h"
#include "run/ProgramVersion.h"

#include <fmt/format.h>
#include <getopt.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <limits>
#include <regex>
#include <stdexcept>
#include <vector>

namespace {

constexpr size_t OPTION_INDENT = 8;
constexpr size_t POSITIONAL_HELP_COLUMN = 36;
constexpr size_t OPTION_HELP_COLUMN = 40;

struct UsageLine {
    const char* forms;
    const char* help;
};

std::string usageLine(const std::string& forms, const std::string& help, size_t helpColumn) {
    std::string line(OPTION_INDENT, ' ');
    line += forms;
    if (line.size() < helpColumn) {
        line.append(helpColumn - line.size(), ' ');
    }
    return line + help + "\n";
}

std::string buildBaseUsage() {
    static const UsageLine OPTIONS[] = {
        {"--plinth, -B PATH", "Path to plinth binary used for fastq generation during OPS analysis [plinth]"},
        {"--batch, -b BATCH", "Restrict analysis to batch(es) that match comma delimited list (e.g. -b B01,B02,B03)"},
        {"--bowtie PATH", "Path to bowtie (v1) binary used in OPS analysis [bowtie]"},
        {"--bowtie-build PATH", "Path to bowtie-build binary used in OPS analysis [bowtie-build]"},
        {"--cellprofiler, -c PATH", "Path to cellprofiler utility"},
        {"--error-on-missing, -m",
         "Terminate execution for a missing file. By default, missing files are skipped and execution continues"},
        {"--help, -h", "Print usage statement and exit"},
        {"--input-remote, -i REMOTE", "Rclone remote name for remote RUN_DIRECTORY"},
        {"--log-level, -l LEVEL", "Minimum log level [info] (debug, info, warning, or error)"},
        {"--max-unassigned, -u MAX", "Limit to the number of unassigned sequences to report. [30], (1-10,000)"},
        {"--no-error-on-invalid, -n",
         "Skip invalid files and continue execution. By default, execution is terminated for an invalid file"},
        {"--num-threads, -j THREADS", "Number of threads [1]"},
        {"--output, -o DIRECTORY", "Location to save output [RUN_DIRECTORY/Cytoprofiling/<timestamp>]"},
        {"--output-remote, -r REMOTE", "Rclone remote name for remote OUTPUT_DIRECTORY"},
        {"--panel, -p PANEL", "Local or remote path to panel JSON"},
        {"--python, -P PATH", "Path to python executable used for visualization script [/usr/bin/python3]"},
        {"--run-manifest, -R MANIFEST", "Local or remote path to run manifest. Must have extension .csv or .json"},
        {"--samtools PATH", "Path to samtools binary used in OPS analysis [samtools]"},
        {"--segmentation, -S PATH", "Custom cell segmentation directory"},
        {"--skip-cellprofiler, -s", "Skip execution of cellprofiler"},
        {"--skip-html-report, -H", "Skip generation of MultiQC HTML report"},
        {"--tca-manifest, -M",
         "Local or remote path to target cell assignment manifest. Must have extension .csv or .json"},
        {"--tile, -t REGEX", "Restrict analysis to tiles that match REGEX"},
        {"--verbose-transfer, -T", "For remote transfers, print to stdout the name of every file downloaded/uploaded"},
        {"--version, -v", "Display quillon version and exit"},
        {"--visualization, -V", "Generate files for visualization for all tiles (ignores tile/well filters)"},
        {"--visualization-only, -O", "Generate files for visualization as with -V, but skip all other stats"},
        {"--well, -w WELL", "Restrict analysis to well location(s) that match comma delimited list (e.g. -w A1,A2,B2)"},
    };
    std::string text = "\nUsage: quillon [OPTIONS] RUN_DIRECTORY\n\npositional arguments:\n";
    text += usageLine("RUN_DIRECTORY", "Location of run directory", POSITIONAL_HELP_COLUMN);
    text += "\noptional arguments:\n";
    for (const auto& option : OPTIONS) {
        text += usageLine(option.forms, option.help, OPTION_HELP_COLUMN);
    }
    return text;
}

std::string buildInternalUsage() {
    return "\ninternal-only options:\n" +
           usageLine("--kestrel-version", "Display kestrel version and exit.", OPTION_HELP_COLUMN) +
           usageLine("--resolution-factor, -f FACTOR", "Super resolution factor. [2.0]", OPTION_HELP_COLUMN);
}

const struct option LONG_OPTIONS[] = {
    {"plinth", required_argument, nullptr, 'B'},
    {"batch", required_argument, nullptr, 'b'},
    {"bowtie", required_argument, nullptr, 'W'},
    {"bowtie-build", required_argument, nullptr, 'I'},
    {"cellprofiler", required_argument, nullptr, 'c'},
    {"kestrel-version", no_argument, nullptr, 'e'},
    {"error-on-missing", no_argument, nullptr, 'm'},
    {"help", no_argument, nullptr, 'h'},
    {"input-remote", required_argument, nullptr, 'i'},
    {"log-level", required_argument, nullptr, 'l'},
    {"max-unassigned", required_argument, nullptr, 'u'},
    {"no-error-on-invalid", no_argument, nullptr, 'n'},
    {"num-threads", required_argument, nullptr, 'j'},
    {"output", required_argument, nullptr, 'o'},
    {"output-remote", required_argument, nullptr, 'r'},
    {"panel", required_argument, nullptr, 'p'},
    {"python", required_argument, nullptr, 'P'},
    {"resolution-factor", required_argument, nullptr, 'f'},
    {"run-manifest", required_argument, nullptr, 'R'},
    {"samtools", required_argument, nullptr, 'a'},
    {"segmentation", required_argument, nullptr, 'S'},
    {"skip-cellprofiler", no_argument, nullptr, 's'},
    {"skip-html-report", no_argument, nullptr, 'H'},
    {"tca-manifest", required_argument, nullptr, 'M'},
    {"tile", required_argument, nullptr, 't'},
    {"verbose-transfer", no_argument, nullptr, 'T'},
    {"version", no_argument, nullptr, 'v'},
    {"visualization-only", no_argument, nullptr, 'O'},
    {"visualization", no_argument, nullptr, 'V'},
    {"well", required_argument, nullptr, 'w'},
    {nullptr, 0, nullptr, 0},
};
constexpr const char* SHORT_OPTIONS = ":a:B:b:c:ef:HhI:i:l:j:M:mnOo:P:p:R:r:S:sTt:u:VvW:w:";

// True for ".csv", false for ".json"; anything else is an error.
bool manifestIsCsv(const std::filesystem::path& path, const char* message) {
    const std::string extension = lumora::to_lower(path.extension().string());
    if (extension == ".csv") {
        return true;
    }
    if (extension == ".json") {
        return false;
    }
    throw std::runtime_error(message);
}

std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof(buffer), "%Y%m%dT%H%M%SZ", &utc);
    return buffer;
}

} // namespace

const int32_t OptionsParser::MAX_UNASSIGNED_LIMIT = 10000;
const bool OptionsParser::INTERNAL_BUILD = false;
const std::string OptionsParser::BASE_USAGE_STATEMENT = buildBaseUsage();
const std::string OptionsParser::INTERNAL_OPTION_USAGE = buildInternalUsage();

OptionsParser::OptionsParser()
    : versionLine(fmt::format("{} version {}", PROGRAM_NAME, PROGRAM_VERSION)), usage(BASE_USAGE_STATEMENT) {
    if (INTERNAL_BUILD) {
        usage += INTERNAL_OPTION_USAGE;
    }
}

OptionsParser::~OptionsParser() = default;

void OptionsParser::parseNumThreads(const std::string& text) {
    static const char* NOT_AN_INTEGER = "Num threads must be an integer";
    if (!lumora::is_integer(text)) {
        throw std::runtime_error(NOT_AN_INTEGER);
    }
    long long value = 0;
    try {
        value = std::stoll(text);
    } catch (const std::out_of_range&) {
        throw std::runtime_error(NOT_AN_INTEGER);
    }
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
        throw std::runtime_error(NOT_AN_INTEGER);
    }
    if (value < 0) {
        throw std::runtime_error("Num threads must not be negative");
    }
    if (value > MAX_NUM_THREADS) {
        throw std::runtime_error(fmt::format("Num threads must be at most {}", MAX_NUM_THREADS));
    }
    numThreads = static_cast<uint64_t>(value);
}

void OptionsParser::parseMaxUnassigned(const std::string& text) {
    if (!lumora::is_integer(text)) {
        throw std::runtime_error("Max unassigned must be an integer");
    }
    const std::string rangeMessage = fmt::format("Max unassigned must be an integer from 1-{}", MAX_UNASSIGNED_LIMIT);
    long long value = 0;
    try {
        value = std::stoll(text);
    } catch (const std::out_of_range&) {
        throw std::runtime_error(rangeMessage);
    }
    if (value < 1 || value > MAX_UNASSIGNED_LIMIT) {
        throw std::runtime_error(rangeMessage);
    }
    maxUnassigned = static_cast<int32_t>(value);
}

void OptionsParser::ParseOptions(int argc, char** argv) {
    optind = 0; // a full re-initialisation of the C library's parser
    opterr = 0;
    const auto wordBeforeParser = [&]() -> std::string {
        const int index = optind - 1;
        return index >= 0 && index < argc ? argv[index] : "";
    };

    while (true) {
        const int option = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
        case 'B':
            plinth = optarg;
            break;
        case 'W':
            bowtie = optarg;
            break;
        case 'I':
            bowtieBuild = optarg;
            break;
        case 'a':
            samtools = optarg;
            break;
        case 'c':
            cellprofiler = optarg;
            break;
        case 'S':
            segmentation = optarg;
            break;
        case 'o':
            output = optarg;
            break;
        case 'p':
            panel = optarg;
            break;
        case 'i':
            inputRemote = optarg;
            break;
        case 'r':
            outputRemote = optarg;
            break;
        case 'l':
            logLevel = optarg;
            break;
        case 't':
            tileRegex = optarg;
            parseTilePattern();
            break;
        case 'P':
            python = optarg;
            if (!std::filesystem::exists(python)) {
                throw std::runtime_error(fmt::format("Python executable does not exist {}", python.string()));
            }
            break;
        case 'R':
            runManifest = optarg;
            runManifestIsCsv = manifestIsCsv(runManifest, "Custom run manifest must have extension .csv or .json");
            break;
        case 'M':
            tcaManifest = optarg;
            tcaManifestIsCsv = manifestIsCsv(tcaManifest, "Custom TCA manifest must have extension .csv or .json");
            break;
        case 'j':
            parseNumThreads(optarg);
            break;
        case 'u':
            parseMaxUnassigned(optarg);
            break;
        case 'b':
            batches = parseCommaDelimitedSet(optarg, "batch");
            break;
        case 'w':
            wells = parseCommaDelimitedSet(optarg, "well");
            break;
        case 'm':
            errorOnMissing = true;
            break;
        case 'n':
            errorOnInvalid = false;
            break;
        case 's':
            runCellProfiler = false;
            break;
        case 'V':
            visualization = true;
            break;
        case 'O':
            visualization = true;
            visualizationOnly = true;
            break;
        case 'H':
            skipHtmlReport = true;
            break;
        case 'T':
            verboseTransfer = true;
            break;
        case 'h':
            run = false;
            std::cout << usage << std::flush;
            return;
        case 'v':
            run = false;
            std::cout << versionLine << '\n' << std::flush;
            return;
        case 'e': {
            char versionWord[] = "--version";
            char* kestrelArgs[] = {versionWord};
            std::cout << std::flush;
            executeKestrel(1, kestrelArgs);
            std::cout << '\n' << std::flush;
            run = false;
            return;
        }
        case 'f':
            throw std::runtime_error(fmt::format("Invalid command line option: {}", wordBeforeParser()));
        case '?':
            throw std::runtime_error(fmt::format("Invalid command line option: {}", wordBeforeParser()));
        case ':':
            throw std::runtime_error(fmt::format("Command line option requires an argument: {}", wordBeforeParser()));
        default:
            throw std::runtime_error("Failed to parse command line args");
        }
    }

    if (argc - optind != 1) {
        std::cout << usage << std::flush;
        throw std::runtime_error("Invalid number of positional args");
    }
    runFolder = argv[optind];
    if (output.empty()) {
        setDefaultOutput();
    }
    validateArgs();
}

void OptionsParser::setDefaultOutput() {
    output = runFolder / fmt::format("Cytoprofiling/{}", utcTimestamp());
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(output, error))) {
        throw std::runtime_error(fmt::format(
            "Output directory exists {}. Did you attempt two executions in the same second?", output.string()));
    }
}

void OptionsParser::parseTilePattern() {
    // An empty pattern selects every tile, as no pattern does.
    if (tileRegex.empty()) {
        tilePattern.reset();
        return;
    }
    try {
        tilePattern.emplace(tileRegex, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        throw std::runtime_error(fmt::format("Invalid --tile pattern '{}': {}", tileRegex, e.what()));
    }
}

std::set<std::string> OptionsParser::parseCommaDelimitedSet(const std::string& text, const std::string& name) const {
    static const std::regex ALPHANUMERIC("[a-zA-Z0-9]+");
    const std::string compact = lumora::removeAllWhiteSpace(text);
    std::set<std::string> items;
    size_t begin = 0;
    while (begin <= compact.size()) {
        size_t end = compact.find(',', begin);
        if (end == std::string::npos) {
            end = compact.size();
        }
        const std::string item = compact.substr(begin, end - begin);
        if (!item.empty()) {
            if (!std::regex_match(item, ALPHANUMERIC)) {
                throw std::runtime_error(fmt::format("Invalid characters in {} list: {}", name, text));
            }
            items.insert(lumora::to_upper(item));
        }
        begin = end + 1;
    }
    return items;
}

void OptionsParser::validateArgs() const {
    if (runFolder.empty()) {
        std::cout << usage << std::flush;
        throw std::runtime_error("Undefined run folder");
    }
    if (output.empty()) {
        std::cout << usage << std::flush;
        throw std::runtime_error("Undefined output path");
    }
}

void OptionsParser::logCLIOptions(int argc, char** argv) const {
    lumora::Logger::info(versionLine);
    std::string command = "Command: ";
    for (int i = 0; i < argc; ++i) {
        command += argv[i];
        command += ' ';
    }
    lumora::Logger::info(command);
    lumora::Logger::debug(fmt::format("Num threads: {}", numThreads));
}
