#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora in corpus/<target>/ from the protocol's worked examples.

Run it again after changing a target's input layout; fuzzing adds its finds elsewhere, and
regression inputs for fixed findings are kept next to these seeds by hand.
"""
import os
import struct
import sys

MARKER = b"QARV"


def xor(data):
    x = 0
    for b in data:
        x ^= b
    return x


def frame(code, payload=b"", param=0, status=0, break_header=False, break_payload=False):
    head = MARKER + struct.pack("<HHHB", code, len(payload) + 1, param, status)
    head += bytes([xor(head) ^ (1 if break_header else 0)])
    return head + payload + bytes([xor(payload) ^ (1 if break_payload else 0)])


PROBE = bytes.fromhex("51415256471f01006400002900")
REQ_8204 = bytes.fromhex("514152560c2005002003001e2000000020")
assert PROBE == frame(8007, param=100)
assert REQ_8204 == frame(8204, struct.pack("<i", 32), param=800)
ANSWER_9007 = frame(9007, struct.pack("<I", 10), param=0x1234)
RESEND = frame(0x3001)
REJECT = frame(0x3002, status=4)


# ---- frame_assembly: flags, accepted code's low byte, hook byte and codes, events ----------
F_PROBE, F_TEST, F_IDENT, F_DOWN, F_REL, F_ANY, F_FULL, F_FAIL = (1 << i for i in range(8))


def small(data):
    """Events of at most 32 bytes each."""
    out = b""
    for i in range(0, len(data), 32):
        part = data[i:i + 32]
        out += bytes([len(part) - 1]) + part
    return out


def large(data):
    n = len(data) - 1
    return bytes([0x20 | (n >> 8), n & 0xFF]) + data


TICK, UP, DOWN = b"\x40", b"\x60", b"\x80"


def other_event(code):
    return bytes([0xA0 | (code >> 8), code & 0xFF])


def split_rest(per_event, data):
    return bytes([0xC0 | (per_event - 1)]) + data


def hooks(codes, null_first=None):
    hook_byte = len(codes) | (8 if null_first is not None else 0)
    out = bytes([hook_byte])
    if null_first is not None:
        out += struct.pack("<H", null_first)
    return out + b"".join(struct.pack("<H", c) for c in codes)


ACCEPT = 9007 & 0xFF


def bare_header(code, length):
    head = MARKER + struct.pack("<HHHB", code, length, 0, 0)
    return head + bytes([xor(head)])


HEADER_ONLY = bare_header(0x1111, 0)
frame_assembly = {
    # Identification by the answer to the probe, then a request and a noisy stream, byte by byte.
    "identify_bytewise": bytes([F_PROBE | F_TEST | F_IDENT | F_DOWN | F_REL | F_ANY, ACCEPT])
    + hooks([9007, 8204]) + UP + TICK
    + split_rest(1, b"\x00\x51\x51" + PROBE + b"junk" + ANSWER_9007 + REQ_8204 + RESEND),
    # Seven ticks without an answer fail the identification; a split frame survives the ticks.
    "ticks_then_split_answer": bytes([F_PROBE | F_TEST, ACCEPT]) + hooks([])
    + UP + TICK * 3 + small(ANSWER_9007[:7]) + TICK * 5 + small(ANSWER_9007[7:])
    + DOWN + UP + TICK + small(REQ_8204[:5]) + TICK + small(REQ_8204[5:]),
    # A 4 KiB payload in one event, then several frames in one event.
    "large_frame": bytes([F_TEST | F_ANY, 8204 & 0xFF]) + hooks([0x4242])
    + large(frame(0x4242, bytes(range(256)) * 16, param=7)) + small(PROBE + RESEND + REJECT),
    # Broken header and payload checks, a doubled first marker byte, a header-only frame,
    # a header declaring more than the buffer holds, odd events and a full hook table.
    "broken_frames": bytes([F_TEST | F_FULL | F_REL, ACCEPT]) + hooks([9007], null_first=9007)
    + small(frame(9007, b"\x01\x02", break_header=True))
    + small(frame(9007, b"\x01", break_payload=True))
    + small(b"\x51\x51\x41\x52\x56" + ANSWER_9007[4:])
    + small(HEADER_ONLY) + small(bare_header(0x2222, 0xFFFF))
    + other_event(0) + other_event(4) + other_event(0x106) + other_event(0x205) + b"\xE0\xE5\xEF"
    + small(ANSWER_9007),
    "connect_fails": bytes([F_FAIL | F_REL, 0]),
    # Marker, header and payload runs cut at every phase by 7-byte events.
    "split_stream": bytes([F_TEST | F_ANY, ACCEPT]) + hooks([]) + split_rest(
        7, b"\x51\x41\x00" + PROBE + frame(9007, b"\x01", break_header=True) + ANSWER_9007
        + frame(0x4343, bytes(range(200)) * 3) + HEADER_ONLY + REJECT),
}


# ---- answer_eval: flags, three lengths, output capacity, the three buffers (or a script) -----
A_PARAM, A_STATUS, A_LEN, A_KIND, A_NULL, A_TRANS = (1 << i for i in range(6))
ALL_OUT = A_PARAM | A_STATUS | A_LEN | A_KIND


def evaluation(flags, lens, capacity, answer=b"", reject=b"", resend=b""):
    out = bytes([flags]) + struct.pack("<HHHh", *lens, capacity)
    for buf in (answer, reject, resend):
        out += struct.pack("<H", len(buf)) + buf
    return out


def transaction(flags, tries, code, payload, capacity, answers):
    out = bytes([flags | A_TRANS, tries - 1]) + struct.pack("<HB", code, len(payload)) + payload
    out += struct.pack("<h", capacity)
    for data in answers:
        out += struct.pack("<H", len(data)) + data
    return out


answer_eval = {
    "answer": evaluation(ALL_OUT, (len(ANSWER_9007), 0, 0), 8, answer=ANSWER_9007),
    "answer_too_long_for_output": evaluation(ALL_OUT, (len(ANSWER_9007), 0, 0), 3,
                                             answer=ANSWER_9007),
    "answer_and_reject": evaluation(A_KIND, (len(ANSWER_9007), len(REJECT), 0), 4,
                                    answer=ANSWER_9007, reject=REJECT),
    "reject": evaluation(ALL_OUT, (0, len(REJECT), 0), 64, reject=REJECT),
    "resend_then_nothing": evaluation(ALL_OUT | A_NULL, (0, 0, len(RESEND)), 0, resend=RESEND),
    "nothing": evaluation(ALL_OUT, (0, 0, 0), 16),
    "transaction_resend_then_answer": transaction(ALL_OUT, 3, 8007, b"", 64,
                                                  [RESEND, b"\x00\x51" + ANSWER_9007]),
    "transaction_request_8204": transaction(ALL_OUT, 1, 8204, struct.pack("<i", 32), 64,
                                            [frame(9204, b"\x07" * 20)]),
}


# ---- record_print and download ----------------------------------------------------------------
def record(lead, extra, when, mode, pin=0, error=0, dia=0, lead_byte=3, susc=0.0, cond=0.0,
           bracket=0, count=0, marked=(), a=(), b=()):
    r = bytearray(b"\x5a" * 4063)
    struct.pack_into("<ii", r, 4, lead, extra)
    struct.pack_into("<HBBBBB", r, 12, *when)
    struct.pack_into("<IBBB", r, 19, mode, pin, error, dia)
    r[42] = lead_byte
    struct.pack_into("<ff", r, 43, susc, cond)
    struct.pack_into("<ii", r, 87, bracket, count)
    r[95:155] = bytes(60)
    for p in marked:
        r[95 + p // 8] |= 1 << (p % 8)
    for i, v in enumerate(a):
        struct.pack_into("<f", r, 155 + 4 * i, v)
    for i, v in enumerate(b):
        struct.pack_into("<f", r, 2075 + 4 * i, v)
    return bytes(r)


SINGLE = record(17, 5, (2017, 10, 27, 12, 5, 9), 1, dia=4, susc=1.25, cond=12.5, bracket=1, count=3)
SERIES = record(18, 0, (2017, 10, 27, 12, 6, 0), 2, count=7, marked=[1],
                a=[0.5 * i for i in range(7)], b=[10.0 * i for i in range(7)])
record_print = {
    "type1_single": SINGLE,
    "type2_series": SERIES,
    # The unit choices pick no branch of their own, so the fuzzer cannot tell them apart:
    # short inputs (the rest reads as zeros) with the CGS and Ohm.m flags, and with curves.
    "type1_cgs_ohm_m": record(19, 1, (2018, 1, 2, 3, 4, 5), 1 | 1 << 26 | 1 << 27, susc=-0.5,
                              cond=1e6, count=-1)[:100],
    "type1_curves": record(20, 2, (2018, 1, 2, 3, 4, 6), 1 | 3 << 8 | 4 << 16 | 3 << 26,
                           susc=50.0, cond=75.5)[:100],
}


def download_script(entries, records):
    out = b"\x00" + bytes([len(entries)])
    for first in range(0, len(entries), 32):
        out += b"\x00"
        for value, flags in (entries[first:first + 32] + [(0, 0)] * 32)[:32]:
            out += struct.pack("<iB", value, flags)
    for rec in records:
        for offset in range(0, len(rec), 450):
            chunk = rec[offset:offset + 450]
            out += b"\x00" + struct.pack("<H", len(chunk)) + chunk
    return out


download = {
    # Entry 1 (value 1) comes first; its read succeeds, entry 0's read finds no answer.
    "two_entries": download_script([(2, 1), (1, 0)], [SINGLE]) + b"\xff",
    "params_fail": b"\xff",
    # A count past the table's 65536 entries, with the entry list failing at its first slice.
    "huge_count": b"\x00\xff\xff\xff\xff\xff\xfa",
    "overlong_read_refused": download_script([(1, 0)], []) + b"\x00\xc3\x01" + b"\x00" * 16,
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    for name, seeds in (("frame_assembly", frame_assembly), ("answer_eval", answer_eval),
                        ("record_print", record_print), ("download", download)):
        folder = os.path.join(root, name)
        os.makedirs(folder, exist_ok=True)
        for seed, data in seeds.items():
            with open(os.path.join(folder, seed), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
