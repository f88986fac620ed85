#include "app/OptionsParser.h"
#include "common/utils/logger.h"

#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    auto options = std::make_shared<OptionsParser>();
    try {
        options->ParseOptions(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    if (!options->run) {
        return 0;
    }
    lumora::Logger::error("The analysis stage of quillon is not available in this build; nothing was run.");
    return 1;
}
