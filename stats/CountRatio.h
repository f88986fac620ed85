#pragma once

#include <cstdint>

// A share kept as its two counts, so that tiles can be summed in any order
// and the division happens once, when the report is written.
struct CountRatio {
    int64_t numerator = 0;
    int64_t denominator = 0;

    CountRatio& operator+=(const CountRatio& other) {
        numerator += other.numerator;
        denominator += other.denominator;
        return *this;
    }
};
