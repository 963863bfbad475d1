#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_oldindex: small, well-formed index files
of version 1506 (little- and big-endian, long size 8 and 4), 1505 and a
line-based one. Run it from anywhere; it writes into corpus/ beside it."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def text(order, kind, value):
    data = value.encode("utf-16-be")
    return struct.pack(order + "IH", kind, len(data)) + data


def number(order, kind, value, long_size):
    fmt = "Q" if long_size == 8 else "I"
    return struct.pack(order + "IH" + fmt, kind, long_size, value)


def record(order, parts):
    block = b"".join(parts)
    return struct.pack(order + "i", len(block)) + block


def messages(order, long_size):
    out = b""
    rows = [
        ("cur/1700000000.R1.host:2,S", 4096, 1, 0x4, "work,home", ord("R")),
        ("cur/1700000001.R2.host:2,RS", 8192, 2, 0x4 | 0x200, ",a,,b,", ord("A")),
        ("cur/1700000002.R3.host:2,T", 12288, 3, 0x10, "", ord("D")),
        ("cur/1700000000.R1.host:2,S", 16384, 4, 0, "todo", ord("G")),
    ]
    for name, offset, uid, status, tags, legacy in rows:
        parts = [
            text(order, 11, name),
            number(order, 7, offset, long_size),
            number(order, 18, uid, long_size),
            number(order, 16, status, long_size),
            number(order, 8, legacy, long_size),
            text(order, 1, "Subject " + str(uid)),
        ]
        if tags:
            parts.append(text(order, 19, tags))
        out += record(order, parts)
    out += struct.pack(order + "i", 0)  # a zero-length record
    return out


def header1506(order, long_size):
    marker = struct.pack(order + "I", 0x12345678)
    size = struct.pack(order + "I", long_size)
    return b"# Mervo-Index V1506\n" + b"\0" + struct.pack(order + "I", 8) + marker + size


def main():
    os.makedirs(HERE, exist_ok=True)
    files = {
        "v1506-le-8.idx": header1506("<", 8) + messages("<", 8),
        "v1506-be-8.idx": header1506(">", 8) + messages(">", 8),
        "v1506-be-4.idx": header1506(">", 4) + messages(">", 4),
        "v1505.idx": b"# Mervo-Index V1505\n" + messages("<", 8),
        "v1504-lines.idx": b"# Mervo-Index V1504\nRA\nD\nU\nRS\nG\n",
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
