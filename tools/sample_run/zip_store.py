"""Per-cycle base-call archives as the instrument writes them.

Members are stored, never deflated, and each local header carries an extra
field exactly 4 bytes longer than its central-directory record. The program
locates a member's data from the central directory alone, trusting that
layout, so Python's zipfile (whose local and central extra fields agree)
cannot write these archives.
"""
import struct
import zlib

LOCAL_HEADER = 0x04034B50
CENTRAL_HEADER = 0x02014B50
END_OF_CENTRAL_DIRECTORY = 0x06054B50
VERSION = 20
DOS_TIME = 0  # 00:00:00
DOS_DATE = (0 << 9) | (1 << 5) | 1  # 1980-01-01: fixed, so archives are reproducible
# A 4-byte padding field (id + zero length) of the local headers only.
LOCAL_PADDING_FIELD = struct.pack("<HH", 0x7E51, 0)
CENTRAL_EXTRA = b""


def _member_headers(name: bytes, data: bytes, offset: int):
    crc = zlib.crc32(data) & 0xFFFFFFFF
    size = len(data)
    local_extra = CENTRAL_EXTRA + LOCAL_PADDING_FIELD
    local = struct.pack("<IHHHHHIIIHH", LOCAL_HEADER, VERSION, 0, 0, DOS_TIME, DOS_DATE, crc,
                        size, size, len(name), len(local_extra)) + name + local_extra
    central = struct.pack("<IHHHHHHIIIHHHHHII", CENTRAL_HEADER, VERSION, VERSION, 0, 0,
                          DOS_TIME, DOS_DATE, crc, size, size, len(name), len(CENTRAL_EXTRA),
                          0, 0, 0, 0, offset) + name + CENTRAL_EXTRA
    return local, central


def write_stored_zip(path, members) -> dict:
    """Writes (name, bytes) pairs in order; directory names end with "/".

    Returns each member's data offset and size, as an index of the archive.
    """
    offsets = {}
    centrals = []
    position = 0
    with open(path, "wb") as out:
        for name, data in members:
            encoded = name.encode("ascii")
            local, central = _member_headers(encoded, data, position)
            out.write(local)
            out.write(data)
            offsets[name] = (position + len(local), len(data))
            position += len(local) + len(data)
            centrals.append(central)
        directory = b"".join(centrals)
        if position > 0xFFFFFFFF or len(centrals) > 0xFFFF:
            raise ValueError("archive too large for a zip without the zip64 extension")
        out.write(directory)
        out.write(struct.pack("<IHHHHIIH", END_OF_CENTRAL_DIRECTORY, 0, 0, len(centrals),
                              len(centrals), len(directory), position, 0))
    return offsets
