#!/usr/bin/env python3
"""Writes the hostile object-file fixtures of the stream tests.

Each file shows one way a damaged or hostile file could hurt a reader. They
are kept in the repository; run this script to make them again.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def class_id(name):
    return zlib.crc32(name.upper().encode())


NODE = class_id("StreamTestNode")
VALUE, LINK = NODE, NODE + 1


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def fourcc(text):
    return text.encode()


def chunk(cid, payload, size=None):
    cid = fourcc(cid) if isinstance(cid, str) else u32(cid)
    return cid + u32(len(payload) if size is None else size) + payload


def string(text):
    data = text.encode()
    return u32(len(data)) + data


def info():
    return chunk("info", u32(0x14037665) + u32(0x27) + u32(0) + u32(0))


def obj(stream_id, body=b"", cid=NODE, plugin=""):
    return chunk("obje", u32(stream_id) + u32(cid) + u32(0) + string(plugin) + body)


def value(v, text=""):
    return chunk(VALUE, u32(v) + string(text))


def stream(*parts):
    return chunk("zeph", info() + b"".join(parts))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# A size of -8 would send a reader back to the chunk's own header for ever.
write("chunk_size_minus8.tre",
      stream(obj(1, value(1)), chunk("junk", b"", size=-8), obj(2, value(2))))

# A nested chunk that claims more bytes than its object chunk holds.
write("nested_chunk_past_parent.tre",
      stream(obj(1, chunk(VALUE, u32(1) + string("x"), size=1000)), obj(2, value(2))))

# Stream ids index the object table: a huge one must not grow it to
# gigabytes, a negative one must not make it grow for ever.
write("stream_id_huge.tre", stream(obj(0x7FFFFFFF, value(1)), obj(1, value(2))))
write("stream_id_negative.tre",
      stream(obj(-5, value(1)), chunk("data", u32(0xFFFFFFFF) + u32(NODE) + value(3)), obj(1, value(2))))

# A string length far beyond the file: nothing of that size is allocated.
write("string_length_huge.tre",
      stream(obj(1, chunk(VALUE, u32(1) + u32(0x7FFFFFF0) + b"abcd")), obj(2, value(2, "after"))))

# A stream id defined a second time inside the chunk of the object that holds
# it: the first object loses its place in the table while its own chunk (or
# a data chunk sent to it) is still being read. The inner object chunk is
# cut short by a stop chunk, so the outer chunk's check reports a mismatch.
write("stream_id_repeated.tre",
      stream(obj(1, value(1) + chunk("obje", u32(1) + u32(NODE) + u32(0) + string("") + value(2) +
                                     chunk("stop", b"", size=-1) + u32(0)) + value(3)),
             chunk("data", u32(1) + u32(NODE) + obj(1, value(4)) + value(5))))

# A file that includes itself.
write("include_self.tre", stream(obj(1, value(1)), chunk("file", string("include_self.tre"))))

# Plug-in names taken from a file must not leave the plug-in folder.
write("plugin_name_traversal.tre",
      stream(obj(1, value(1), cid=0xDEADBEEF, plugin="../evil"),
             obj(2, value(2), cid=0xDEADBEEF, plugin="sub\\evil"),
             obj(3, value(3))))


# ---- the XML stream writer's expected text ------------------------------------
# Written from the element formats alone, so that the writer is compared with
# an independent rendering (Base64 by Python's own module).
import base64


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def xml_int(v):
    if (v & 0xFFFFFFFF) <= 9:
        return "<int value='%i'/>" % v
    signed = v - (1 << 32) if v & 0x80000000 else v
    return "<int value='%i' hex='x%X'/>" % (signed, v & 0xFFFFFFFF)


def xml_vector(x, y, z):
    return "<vector x='%#g' y='%#g' z='%#g'/>" % (f32(x), f32(y), f32(z))


def xml_golden():
    lines = []

    def put(indent, text):
        lines.append(" " * indent + text + "\n")

    out = ['<?xml version="1.0"?>\r\n']
    put(0, "<!--Stream Header-->")
    put(0, "<chunk id='x6870657A'>")
    put(1, "<!--a comment-->")
    # WriteObject(node): value 7, text "<less than", no link, no children.
    put(1, "<!--Stream Object-->")
    put(1, "<chunk id='x656A626F'>")
    put(2, xml_int(1))
    put(2, xml_int(NODE))
    put(2, xml_int(0))
    put(2, "<string/>")
    put(2, "<!--Test Value-->")
    put(2, "<chunk id='x%08X'>" % VALUE)
    put(3, xml_int(7))
    put(3, "<string><less than</string>")
    put(2, "</chunk>")
    put(2, "<!--Test Link-->")
    put(2, "<chunk id='x%08X'>" % LINK)
    put(3, "<reference id='0'/>")
    put(2, "</chunk>")
    put(2, "<!--Test Children-->")
    put(2, "<chunk id='x%08X'>" % (NODE + 2))
    put(3, xml_int(0))
    put(2, "</chunk>")
    put(1, "</chunk>")
    # References: the written node, a node never written, a named object.
    put(1, "<!--StreamTestNode-->")
    put(1, "<reference id='1'/>")
    put(1, "<!--StreamTestNode-->")
    put(1, "<reference id='-1'/>")
    put(1, "<!--XoNamed: lamp-->")
    put(1, "<reference id='-1'/>")
    # Typed values.
    put(1, xml_int(7))
    put(1, xml_int(10))
    put(1, xml_int(-1 & 0xFFFFFFFF))
    put(1, "<byte value='200'/>")
    put(1, "<float value='%#g'/>" % f32(1.5))
    put(1, "<double value='%#g'/>" % 0.1)
    put(1, "<string/>")
    put(1, "<string><tag> & text</string>")
    put(1, xml_vector(1, 2, 3))
    put(1, "<quat w='%#g' x='%#g' y='%#g' z='%#g'/>" % (f32(0.9), f32(0.1), f32(0.2), f32(0.3)))
    put(1, "<matrix>")
    put(2, xml_vector(1, 0, 0))
    put(2, xml_vector(0, 1, 0))
    put(2, xml_vector(0, 0, 1))
    put(1, "</matrix>")
    # A transform with a position only: mask 0xF1, then the position.
    put(1, "<transform>")
    put(2, xml_int(0xF1))
    put(2, xml_vector(1, 2, 3))
    put(1, "</transform>")
    data = bytes(range(58))
    put(1, "<block encoding=\"Base64\" size='58'>")
    encoded = base64.b64encode(data).decode()
    for i in range(0, len(encoded), 76):
        lines.append(encoded[i:i + 76] + "\r\n")
    put(1, "</block>")
    put(1, "<block encoding=\"Base64\" size='0'>")
    put(1, "</block>")
    put(0, "</chunk>")
    return "".join(out + lines).encode()


write("xml_stream.xml", xml_golden())
