#!/usr/bin/env python3
"""Reference decoder for the S-DD1 compressed graphics format, written on its
own (no code or tables shared with the C++ decoder), and the harness that
compares the two.

  sdd1_reference.py compare TOOL [COUNT]  random streams through TOOL vs this decoder
  sdd1_reference.py decode FILE OFFSET LENGTH  prints the decoded bytes as hex
"""
import concurrent.futures
import random
import struct
import subprocess
import sys

# (code number, next state after MPS, next state after LPS)
EVOLUTION = [
    (0, 25, 25), (0, 2, 1), (0, 3, 1), (0, 4, 2), (0, 5, 3), (1, 6, 4), (1, 7, 5),
    (1, 8, 6), (1, 9, 7), (2, 10, 8), (2, 11, 9), (2, 12, 10), (2, 13, 11), (3, 14, 12),
    (3, 15, 13), (3, 16, 14), (3, 17, 15), (4, 18, 16), (4, 19, 17), (5, 20, 18), (5, 21, 19),
    (6, 22, 20), (6, 23, 21), (7, 24, 22), (7, 24, 23), (0, 26, 1), (1, 27, 2), (2, 28, 4),
    (3, 29, 8), (4, 30, 12), (5, 31, 16), (6, 32, 18), (7, 24, 22),
]


def run_count(i):
    """MPS run length of the Golomb code word i (i >= 1 holds its leading 1)."""
    if i == 0:
        return 0
    k = i.bit_length() - 1
    low = format(i, "b")[1:]  # the k bits after the leading 1
    inverted = "".join("1" if c == "0" else "0" for c in low)
    return int(inverted[::-1], 2) if k else 0


class Bits:
    """Bits of the source, most significant first; zeros past its end."""

    def __init__(self, data):
        self.data = data
        self.index = 4  # the header's four bits are already taken

    def take(self, n):
        v = 0
        for _ in range(n):
            byte = self.data[self.index >> 3] if (self.index >> 3) < len(self.data) else 0
            v = (v << 1) | ((byte >> (7 - (self.index & 7))) & 1)
            self.index += 1
        return v


def decode(data, length):
    head = data[0] if data else 0
    kind = head >> 6
    mode = (head >> 4) & 3
    bits = Bits(data)
    runs = [[0, False] for _ in range(8)]  # per code number: MPS count, LPS pending
    states = [0] * 32
    mps = [0] * 32
    history = [0] * 8
    plane = [1, 7, 3, 0][kind]
    produced = 0

    def one_bit():
        nonlocal plane, produced
        if kind == 0:
            plane ^= 1
        elif kind == 1:
            plane ^= 1
            if produced % 128 == 0:
                plane = (plane + 2) % 8
        elif kind == 2:
            plane ^= 1
            if produced % 128 == 0:
                plane ^= 2
        else:
            plane = produced % 8
        h = history[plane]
        b8, b7, b6, b1, b0 = (h >> 8) & 1, (h >> 7) & 1, (h >> 6) & 1, (h >> 1) & 1, h & 1
        if mode == 0:
            low = b8 << 3 | b7 << 2 | b6 << 1 | b0
        elif mode == 1:
            low = b8 << 3 | b7 << 2 | b0
        elif mode == 2:
            low = b7 << 2 | b6 << 1 | b0
        else:
            low = b8 << 3 | b7 << 2 | b1 << 1 | b0
        ctx = (plane & 1) << 4 | low
        code = EVOLUTION[states[ctx]][0]
        run = runs[code]
        if run[0] == 0 and not run[1]:
            if bits.take(1) == 0:
                run[0], run[1] = 1 << code, False
            else:
                word = (1 << code) | bits.take(code)
                run[0], run[1] = run_count(word), True
        if run[0] > 0:
            out = mps[ctx]
            run[0] -= 1
            if run[0] == 0 and not run[1]:
                states[ctx] = EVOLUTION[states[ctx]][1]
        else:
            out = mps[ctx] ^ 1
            run[1] = False
            if states[ctx] in (0, 1):
                mps[ctx] ^= 1
            states[ctx] = EVOLUTION[states[ctx]][2]
        history[plane] = ((history[plane] << 1) | out) & 0xFFFF
        produced += 1
        return out

    result = bytearray()
    if kind == 3:
        while len(result) < length:
            byte = 0
            for n in range(8):
                byte |= one_bit() << n
            result.append(byte)
    else:
        while len(result) < length:
            first = second = 0
            for _ in range(8):
                first = (first << 1) | one_bit()
                second = (second << 1) | one_bit()
            result.append(first)
            result.append(second)
        del result[length:]
    return bytes(result)


def random_stream(rng, header):
    size = rng.randint(1, 600)
    style = rng.randrange(3)
    if style == 0:
        body = bytes(rng.randrange(256) for _ in range(size))
    elif style == 1:  # long runs: mostly one bit value
        body = bytes(rng.choice((0, 0, 0, 0xFF, 0x80, 0x01)) for _ in range(size))
    else:
        body = bytes(rng.randrange(256) & rng.randrange(256) for _ in range(size))
    return bytes([(header & 0xF0) | (body[0] & 0x0F)]) + body[1:]


def stream_length(rng, n):
    """Both ends for the first 32 streams, then mostly short ones with every
    length up to 4096 reachable (the reference decoder is slow)."""
    if n < 16:
        return 4096 - (n & 1)
    if n < 32:
        return 1 + (n & 3)
    u = rng.random()
    if u < 0.75:
        return rng.randint(1, 64)
    if u < 0.95:
        return rng.randint(65, 1024)
    return rng.randint(1025, 4096)


def decode_case(case):
    return decode(*case)


def compare(tool, count):
    rng = random.Random(0x5DD1)
    cases = []
    for n in range(count):
        header = (n % 16) << 4  # every bitplane type with every context mode
        length = stream_length(rng, n)
        cases.append((random_stream(rng, header), length))
    cases.append((bytes(64), 4096))  # all-zero source
    request = b"".join(struct.pack("<II", length, len(src)) + src for src, length in cases)
    out = subprocess.run([tool], input=request, stdout=subprocess.PIPE, check=True).stdout
    with concurrent.futures.ProcessPoolExecutor(max_workers=4) as pool:
        wanted = list(pool.map(decode_case, cases, chunksize=64))
    pos = 0
    for n, (src, length) in enumerate(cases):
        got = out[pos:pos + length]
        pos += length
        want = wanted[n]
        if got != want:
            first = next(i for i in range(length) if i >= len(got) or got[i] != want[i])
            print("stream %d (header %02X, %d bytes from %d): first difference at byte %d" %
                  (n, src[0], length, len(src), first))
            return 1
    if pos != len(out):
        print("decoder wrote %d bytes, expected %d" % (len(out), pos))
        return 1
    if decode(bytes(64), 4096) != bytes(4096):
        print("all-zero source did not decode to zeros")
        return 1
    print("%d streams equal" % len(cases))
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "compare":
        return compare(argv[2], int(argv[3]) if len(argv) > 3 else 10000)
    if len(argv) == 5 and argv[1] == "decode":
        with open(argv[2], "rb") as f:
            f.seek(int(argv[3], 0))
            data = f.read(int(argv[4], 0) + 256)
        print(decode(data, int(argv[4], 0)).hex())
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
