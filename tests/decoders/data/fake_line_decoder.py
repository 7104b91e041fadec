#!/usr/bin/python3
"""Frames of AMB-20 and AMB P98 decoders.

usage: fake_line_decoder.py frames <name>...   prints "<hex>" per named frame
       fake_line_decoder.py tcp <name>...      serves the frames to the first
                                               connection on a loopback port
                                               ("PORT <n>" first, "DONE" last)

AMB-20 lines end with CR LF. A P98 record is a start byte, TAB-separated
items, a last item of one character and four hexadecimal digits holding the
CRC (table of 0x1021, most significant bit first, register from 0xFFFF, the
byte XORed in at the low end) of every byte before that item's five, and CR.
"""
import socket
import sys

from decoder_crc import crc


def p98(items, start=b"\x01", bad=False):
    body = ("\t".join(items) + "\t").encode()
    c = crc(body) ^ (0x0001 if bad else 0)
    return start + body + ("x%04X" % c).encode() + b"\r"


AMB = {
    "amb_status": b"#abcd\r\n",
    "amb_time": b"@12345600\r\n",
    "amb_at_passing": b"@071203001505\r\n",
    "amb_dollar_passing": b"$12340000FF0000EA60035678\r\n",
    "amb_dollar_no_hits": b"$12340000FF0000EA60005678\r\n",
    "amb_bad_status": b"#abcde\r\n",
    "amb_tab": b"\t",
    "amb_overlong": b"9" * 201,
    "amb_junk": b"xyz\r\n",
}

P98 = {
    "p98_status": lambda: p98(["#", "1"]),
    "p98_passing": lambda: p98(["@", "1", "2", "1234", "45.678", "3", "6"]),
    "p98_repeat": lambda: p98(["@", "1", "2", "1234", "45.678", "3", "6"], start=b"\x00"),
    "p98_six_items": lambda: p98(["@", "1", "2", "77", "46.000"]),
    "p98_bad_crc": lambda: p98(["@", "1", "2", "88", "47.000", "2", "6"], bad=True),
    "p98_cut": lambda: b"\x01@\t1\t2\t99",
    "p98_after_cut": lambda: p98(["@", "1", "2", "1235", "48.5", "4", "6"]),
    "p98_other": lambda: p98(["%", "1"]),
    "p98_junk": lambda: b"abc\r\n",
}


def frame(name):
    if name in AMB:
        return AMB[name]
    return P98[name]()


def main():
    if sys.argv[1] == "frames":
        for name in sys.argv[2:]:
            print(frame(name).hex(), flush=True)
        return
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(20)
    print("PORT %d" % server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    for name in sys.argv[2:]:
        conn.sendall(frame(name))
    conn.shutdown(socket.SHUT_WR)
    conn.settimeout(20)
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass
    print("DONE", flush=True)


main()
