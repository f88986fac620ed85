"""Writers of the instrument's sectioned binary run files.

Every binary run file is one little-endian container: a 24-byte header, a
table of sections, then each section's data, cycle by cycle, channel by
channel, subtile by subtile. The four kinds differ only in their magic number,
version and what their sections hold.
"""
import struct
from dataclasses import dataclass

import numpy as np

BASE_VERSION = 2
HEADER_SIZE = 24  # six 32-bit words

MAGIC_BASES = 0x45534142  # "BASE"
MAGIC_FILTER = 0x544C4946  # "FILT"
MAGIC_LOCATIONS = 0x41434F4C  # "LOCA"
MAGIC_XFORM = 0x4D524658  # "XFRM"

# Locations are 16-bit fixed point: value = u / 2**mantissa - offset.
LOCATION_MANTISSA = 5
LOCATION_OFFSET = 128
LOCATION_MAX_VALUE = 65535 / 2**LOCATION_MANTISSA - LOCATION_OFFSET


@dataclass
class Section:
    bit_width: int
    entries_per_subtile: list
    data: bytes
    num_cycles: int = 1
    num_channels: int = 1
    definitions: bytes = b""

    def data_size(self) -> int:
        # The format truncates a partial trailing byte; the next section
        # starts right after the whole bytes.
        total = sum(self.entries_per_subtile)
        return total * self.num_cycles * self.bit_width * self.num_channels // 8

    def table_entry(self) -> bytes:
        counts = list(self.entries_per_subtile)
        return (struct.pack("<5i", len(self.definitions), self.bit_width, self.num_cycles,
                            self.num_channels, len(counts))
                + struct.pack(f"<{len(counts)}i", *counts) + self.definitions)


def container_bytes(magic: int, major_version: int, sections, minor_version: int = 0) -> bytes:
    table = b"".join(s.table_entry() for s in sections)
    header = struct.pack("<6i", magic, BASE_VERSION, major_version, minor_version,
                         HEADER_SIZE + len(table), len(sections))
    parts = [header, table]
    for s in sections:
        if len(s.data) != s.data_size():
            raise ValueError(f"section data holds {len(s.data)} bytes, its table entry announces {s.data_size()}")
        parts.append(s.data)
    return b"".join(parts)


def pack_two_bit(codes: np.ndarray) -> bytes:
    """Four calls per byte, the first polony of each group in the low bits.

    Only whole bytes are kept, as the container's size rule says; callers keep
    polony counts a multiple of four so that no call is lost.
    """
    codes = np.asarray(codes, dtype=np.uint8)
    whole = codes[: len(codes) // 4 * 4].reshape(-1, 4)
    packed = whole[:, 0] | (whole[:, 1] << 2) | (whole[:, 2] << 4) | (whole[:, 3] << 6)
    return packed.astype(np.uint8).tobytes()


def bases_file(codes: np.ndarray, scores: np.ndarray, entries_per_subtile) -> bytes:
    """One cycle of base calls (2-bit channel codes) and quality scores (0 = no call)."""
    counts = list(entries_per_subtile)
    return container_bytes(MAGIC_BASES, 1, [
        Section(2, counts, pack_two_bit(codes)),
        Section(8, counts, np.asarray(scores, dtype=np.uint8).tobytes()),
    ])


def filter_file(passes: np.ndarray, entries_per_subtile) -> bytes:
    return container_bytes(MAGIC_FILTER, 1, [
        Section(8, list(entries_per_subtile), np.asarray(passes, dtype=np.uint8).tobytes()),
    ])


@dataclass
class SubtileGeometry:
    """Placement of one subtile in base-calling coordinates."""
    x: int
    y: int
    left: int
    top: int
    width: int
    height: int


def encode_location(values: np.ndarray) -> np.ndarray:
    u = np.rint((np.asarray(values, dtype=np.float64) + LOCATION_OFFSET) * 2**LOCATION_MANTISSA)
    if u.size and (u.min() < 0 or u.max() > 65535):
        raise ValueError("polony lies too far outside its subtile for 16-bit locations")
    return u.astype("<u2")


def locations_file(x_in_subtile: np.ndarray, y_in_subtile: np.ndarray, entries_per_subtile,
                   subtiles, super_resolution: int, version: int = 2) -> bytes:
    """Polony positions relative to their subtile's origin, in base-calling pixels.

    Version 2 carries mantissa, offset and super-resolution factor in the
    definitions; version 1 leaves them to the reader's defaults.
    """
    pairs = np.empty((len(x_in_subtile), 2), dtype="<u2")
    pairs[:, 0] = encode_location(x_in_subtile)
    pairs[:, 1] = encode_location(y_in_subtile)
    geometry = []
    for s in subtiles:
        geometry += [s.x, s.y, s.left, s.top, s.width, s.height]
    head = [LOCATION_MANTISSA, LOCATION_OFFSET, int(super_resolution)] if version == 2 else []
    words = head + geometry
    definitions = struct.pack(f"<{len(words)}i", *words)
    return container_bytes(MAGIC_LOCATIONS, version, [
        Section(32, list(entries_per_subtile), pairs.tobytes(), definitions=definitions),
    ])


def xform_file(matrix_2x3: np.ndarray, score: float, threshold: float) -> bytes:
    """Affine map from base-calling to cell-image pixels, stored as a 3 x 3
    matrix column by column, followed by the registration score."""
    m = np.asarray(matrix_2x3, dtype=np.float64)
    full = np.array([[m[0, 0], m[0, 1], m[0, 2]], [m[1, 0], m[1, 1], m[1, 2]], [0.0, 0.0, 1.0]])
    values = list(full.T.reshape(-1)) + [score]
    data = struct.pack("<10f", *values)
    return container_bytes(MAGIC_XFORM, 1, [
        Section(32, [10], data, definitions=struct.pack("<f", threshold)),
    ])
