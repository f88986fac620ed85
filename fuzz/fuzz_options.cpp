// The command line. The input is the argument list, words separated by NUL
// bytes, after the program name. Bad options fail with std::runtime_error and
// the message to show.
#include "app/OptionsParser.h"
#include "fuzz/fuzz_input.h"

#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// Usage and version texts would fill the fuzzer's output.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static NullBuffer discard;
    std::cout.rdbuf(&discard);
    quillon::fuzz::FuzzInput::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    std::vector<std::string> words{"quillon"};
    std::string word;
    for (size_t i = 0; i < inputSize; ++i) {
        if (input[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(input[i]));
        }
    }
    words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    OptionsParser options;
    try {
        options.ParseOptions(static_cast<int>(words.size()), argv.data());
    } catch (const std::runtime_error&) {
    }
    return 0;
}
