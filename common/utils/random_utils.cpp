#include "common/utils/random_utils.h"

#include <random>

namespace lumora {

std::string generateUUID(int numBytes) {
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    std::random_device device("/dev/urandom");
    std::mt19937 engine(device());
    std::uniform_int_distribution<int> byteDistribution(0, 255);
    std::string result;
    for (int i = 0; i < numBytes; ++i) {
        const int value = byteDistribution(engine);
        result.push_back(HEX_DIGITS[value >> 4]);
        result.push_back(HEX_DIGITS[value & 0xF]);
    }
    return result;
}

std::string random_string(size_t length) {
    static constexpr char CHARACTERS[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    thread_local std::mt19937 engine{std::random_device{}()};
    thread_local std::uniform_int_distribution<int> distribution(0, 61);
    std::string result;
    result.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        result.push_back(CHARACTERS[distribution(engine)]);
    }
    return result;
}

} // namespace lumora
