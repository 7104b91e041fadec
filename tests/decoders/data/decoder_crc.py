"""The 16-bit CRC of the P3 and P98 records (polynomial 0x1021, register
0xFFFF), written from its definition for the fake decoders."""


def table():
    out = []
    for i in range(256):
        v = i << 8
        for _ in range(8):
            v = ((v << 1) ^ 0x1021) if v & 0x8000 else (v << 1)
        out.append(v & 0xFFFF)
    return out


T = table()


def crc(data):
    reg = 0xFFFF
    for b in data:
        reg = ((reg << 8) ^ b ^ T[reg >> 8]) & 0xFFFF
    return reg
