#!/usr/bin/env python3
"""Writes the hostile vertex-data object files of the render tests.

Each file shows one way a damaged or hostile file could hurt the vertex-data
reader. They are kept in the repository; run this script to make them again.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
VD = zlib.crc32(b"XOVERTEXDATA")


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def floats(*values):
    return b"".join(struct.pack("<f", v) for v in values)


def chunk(cid, payload, size=None):
    cid = cid.encode() if isinstance(cid, str) else u32(cid)
    return cid + u32(len(payload) if size is None else size) + payload


def info():
    return chunk("info", u32(0x14037665) + u32(0x27) + u32(0) + u32(0))


def obj(stream_id, body):
    return chunk("obje", u32(stream_id) + u32(VD) + u32(0) + u32(0) + body)


def stream(*parts):
    return chunk("zeph", info() + b"".join(parts))


def head(geom_type=3):
    return chunk(VD, u32(0) + u32(geom_type))


def vectors(count, *coords):
    return chunk(VD + 2, u32(count) + floats(*coords))


# A well-formed triangle that follows every damaged object: the reading goes on.
TRIANGLE = obj(2, head() + vectors(3, 0, 0, 0, 1, 0, 0, 0, 1, 0) + chunk(VD + 5, u32(0)))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# A vertex count of 2^31 - 16 behind one vector: nothing of that size is allocated.
write("vertexdata_count_huge.tre",
      stream(obj(1, head() + vectors(0x7FFFFFF0, 1, 2, 3) + chunk(VD + 3, u32(0x7FFFFFF0) + floats(0, 1, 0))),
             TRIANGLE))

# Negative index and vertex counts.
write("vertexdata_count_negative.tre",
      stream(obj(1, head() + chunk(VD + 1, u32(-5) + b"\0\0\0\0") + vectors(-1, 1, 2, 3)), TRIANGLE))

# The file ends inside the positions of the first object.
whole = stream(obj(1, head() + vectors(4, *range(12))), TRIANGLE)
write("vertexdata_chunk_truncated.tre", whole[:len(whole) - len(TRIANGLE) - 20])

# Texture set -7 would address the positions and shrink them to 4 bytes a vertex.
write("vertexdata_texture_set_negative.tre",
      stream(obj(1, head() + vectors(2, 1, 2, 3, 4, 5, 6) + chunk(VD + 5, u32(2) + u32(-7) + u32(1) + floats(9, 9))),
             TRIANGLE))

# Custom data that names the positions as its component.
write("vertexdata_custom_names_positions.tre",
      stream(obj(1, head() + vectors(2, 1, 2, 3, 4, 5, 6) + chunk(VD + 6, u32(2) + u32(1) + u32(1) + b"\x07\x07")),
             TRIANGLE))

# Normals written for two vertices after positions for three: the normals are
# dropped, and the colours after them are read.
write("vertexdata_normals_other_count.tre",
      stream(obj(1, head() + vectors(3, *range(9)) + chunk(VD + 3, u32(2) + floats(0, 1, 0, 0, 1, 0))
                 + chunk(VD + 4, u32(3) + floats(*([0.5] * 12)))),
             TRIANGLE))

# The same huge count in a stream whose chunks are all unsized (as a writer
# that cannot seek leaves them): the reader cannot check the count against a
# chunk size and must not allocate ahead of the data.
write("vertexdata_count_huge_unsized.tre",
      chunk("zeph", info() + chunk("obje", u32(1) + u32(VD) + u32(0) + u32(0) + head()
                                   + chunk(VD + 2, u32(0x7FFFFFF0) + floats(1, 2, 3), size=-1), size=-1),
            size=-1))
