#pragma once

#include <cstdint>

// What an OPS read's name says about its polony: where it lies in the tile
// image and which cell of the tile's cell mask lies under it.
struct ReadId {
    uint16_t cellId = 0; // 0 for a polony outside every cell
    uint32_t x = 0;      // column in the tile image, pixels
    uint32_t y = 0;      // row in the tile image, pixels
};
