#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/. The core's seeds are small and
made from the input layouts the harnesses read (FuzzCoreStream.cpp, FuzzCoreRtcm3.cpp); run again after a
layout changes. The seeds made of the shared recordings (heads of them put together as files that change
format are, for the reading library; frames of them for the plug-in targets) are made at each run with
--recordings, never kept in the project."""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


# ---- byte streams -------------------------------------------------------------------------------------

def kcef(message_id, body=b"", flag=0, counter=0, bad_crc=False):
    """An "@KCEF" frame: CRC-32 (reflected, initial all ones, no final inversion) of bytes 9.. at 5."""
    rest = struct.pack("<HHH4sB", 20 + len(body), message_id, flag, b"\0" * 4, counter) + body
    crc = zlib.crc32(rest) ^ 0xFFFFFFFF
    if bad_crc:
        crc ^= 1
    return b"@KCEF" + struct.pack("<I", crc) + rest


def nmea(text, good=True):
    x = 0
    for c in text.encode():
        x ^= c
    if not good:
        x ^= 0x55
    return b"$" + text.encode() + b"*%02X\r\n" % x


def fake(sync, payload):
    """A frame of the tests' fake decoders: sync text, length byte, payload."""
    return sync + bytes([len(payload)]) + payload


def xor_close(frame):
    x = 0
    for c in frame:
        x ^= c
    return frame + bytes([x])


def frame_a(message_id, body=b"", sub=0, flags=0, clock=0, length=None):
    total = 12 + len(body) + 1 if length is None else length
    head = b"\xE7\x19\x5A" + struct.pack("<HBBbBHB", total, sub, flags, clock, 0, message_id, 0)
    return xor_close(head + body)


def frame_b(message_id, body=b"", sub=0, flags=0, length=None):
    n = 2 + len(body) if length is None else length
    return xor_close(b"\xC3\x3C" + struct.pack("<BBhH", sub, flags, n, message_id) + body)


def records(*obs):
    """Epoch records: satellite, signal code, kind, value."""
    return b"".join(struct.pack("<hBBh", *o) for o in obs)


# ---- fuzz_core_stream ---------------------------------------------------------------------------------

NMEA_ON, CHECKSUM, MARK, BINARY_OFF = 0x1, 0x2, 0x4, 0x8
CAPTURE, KEEP_FORMAT, LOSS_OF_LOCK, CLOCK_JUMP = 0x10, 0x20, 0x40, 0x80
GSV, SECOND_FACTORY, NO_FAKES = 0x8, 0x10, 0x20
OPS = dict(reset=0, nmea=1, checksum=2, mark=3, binary=4, errors_keep=5, errors=6, capture=7,
           keep_format=8, loss_of_lock=9, clock_jump=10, gsv=11, raw=12, odd_appends=13, no_block=14,
           password=15, drain=16, describe=17, copy=18, copy_none=19, repeat=20)


def stream_seed(a, b, steps):
    """steps: bytes to append (in pieces of that size), ("op", name[, parameter]) or ("key", bytes)."""
    front = bytearray()
    back = []
    for step in steps:
        if isinstance(step, (bytes, bytearray)):
            data = bytes(step)
            while data:
                if len(data) >= 64 and len(data) > 128:
                    k = min(len(data) // 64, 64)
                    back.append(0x80 | (k - 1))
                    front += data[:64 * k]
                    data = data[64 * k:]
                else:
                    n = min(len(data), 128)
                    back.append(n - 1)
                    front += data[:n]
                    data = data[n:]
        elif step[0] == "key":
            back += [0xC0 | OPS["password"], len(step[1])]
            front += step[1]
        elif step[0] == "repeat":  # ("repeat", copies, piece)
            back += [0xC0 | OPS["repeat"], step[1] - 2, len(step[2]) - 1]
            front += step[2]
        else:
            back.append(0xC0 | OPS[step[1]])
            back += list(step[2:])
    back.append(0xFF)  # the rest, then stop
    return bytes([a, b]) + bytes(front) + bytes(reversed(back))


def chunks(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]


def stream_seeds():
    seeds = {}
    frames = (b"junk" + kcef(1005, b"\x01\x02\x03\x04", counter=1) + kcef(1007, b"\x05" * 9, counter=2) +
              kcef(1234, flag=1, counter=3) + kcef(1004, b"\x10" * 8, bad_crc=True) + b"\x00@KC" +
              kcef(1005, counter=4))
    seeds["kcef_split"] = stream_seed(CAPTURE, 6, chunks(frames, 7) + [("op", "errors_keep", 2)])
    seeds["kcef_whole"] = stream_seed(0, 5, [frames, ("op", "errors", 4)])

    sentences = (nmea("GPGGA,120000.00,5000.0000,N,00800.0000,E,1,08,0.9,100.0,M,47.0,M,,") +
                 nmea("GNRMC,120000.00,A,5000.0000,N,00800.0000,E,0.0,0.0,010120,,,A") +
                 b"$GPXXX,1,2,3*\r\n" + nmea("GPGSV,1,1,01,01,45,090,40", good=False) +
                 nmea("GNTPI,1,2") + b"x" * 40 + nmea("GPZDA,120000.00,01,01,2020,00,00"))
    seeds["nmea_checked"] = stream_seed(NMEA_ON | CHECKSUM | CAPTURE, 6 | GSV, chunks(sentences, 33))
    seeds["nmea_mirror"] = stream_seed(NMEA_ON, 4, [sentences[:60], kcef(1005, b"\x01"), sentences[60:],
                                                    ("op", "checksum"), b"$GPGGA,bad*00\r\n" + b"$" * 300])

    fakes = (fake(b"QA3", b"\x01\x02\x03") + b"zz" + fake(b"QA3", b"") + fake(b"QB7", b"hello") +
             fake(b"QC40", bytes(range(20))) + fake(b"QA3", b"\x09"))
    seeds["fakes"] = stream_seed(MARK | CAPTURE | KEEP_FORMAT, 7,
                                 chunks(fakes, 5) + [("op", "describe"), ("op", "reset"), fakes])

    epoch = records((1, 0, 0, 400), (1, 0, 1, 800), (1, 0, 2, -4), (1, 1, 4, 12), (40, 10, 0, 300),
                    (40, 10, 2, 7), (-3, 5, 5, 1), (1800, 20, 3, 45))
    own = frame_a(1, epoch, sub=0, flags=0x1 | 0x2 | 0x4 | 0x8, clock=-9)
    ours = (frame_a(1, epoch, clock=5) + own + frame_a(1995, b"\x00" * 4) + frame_b(2, epoch, flags=2) +
            frame_a(10, b"\x01") + frame_a(11, b"\x07") + frame_a(12) + frame_a(300, sub=3) +
            frame_b(1990, b"\x00" * 6) + frame_b(5, length=-100) + frame_a(1, length=9000) +
            frame_a(1, epoch, clock=1))
    seeds["frames_epochs"] = stream_seed(LOSS_OF_LOCK | CLOCK_JUMP | CAPTURE, 6,
                                         [ours, ("op", "copy"), ("key", b"secret"), ours,
                                          ("op", "loss_of_lock"), ("op", "raw"), ours])
    # Event frames inside another format: the mark channel takes them.
    seeds["frames_marks"] = stream_seed(MARK | NMEA_ON, 5,
                                        [fake(b"QB7", b"1") + frame_a(1992, b"\x00" * 3) + fake(b"QB7", b"2"),
                                         nmea("GPGGA,1"), frame_b(1999, b"\x01\x02"), fake(b"QB7", b"3")])

    rtcm2 = bytes([0x40 + (i * 7) % 0x40 if i % 6 else 0x66 for i in range(1, 120)])
    seeds["rtcm2"] = stream_seed(0, 6 | SECOND_FACTORY, [rtcm2[:60], b"\x00\x01" + rtcm2[60:]])

    seeds["controls"] = stream_seed(NMEA_ON | BINARY_OFF, 1 | NO_FAKES,
                                    [b"abc", ("op", "binary"), frames[:50], ("op", "odd_appends"),
                                     ("op", "no_block"), ("op", "nmea"), sentences[:80], ("op", "mark"),
                                     ("op", "capture"), ("op", "keep_format"), ("op", "gsv"),
                                     ("op", "clock_jump"), ("key", b""), ("op", "errors_keep", 5),
                                     ("op", "copy_none"), ("op", "drain"), frames[50:]])
    # Past the limit of undetected bytes, then a format after all.
    seeds["undetected"] = stream_seed(NMEA_ON | CAPTURE, 4,
                                      [("repeat", 60, bytes(i % 32 for i in range(200))), kcef(1005, counter=1), kcef(1005)])
    # Found by fuzzing: raw bytes of an event frame taken by the mark channel are counted with the next
    # frame of the main channel, beyond the raw buffer of that call.
    seeds["found_mark_raw_count"] = stream_seed(
        MARK, 6, [fake(b"QB7", b"1"), frame_a(1, records((1, 0, 0, 400))) + fake(b"QB7", b"2")] +
        [("op", "raw")] * 5 + [fake(b"QB7", b"3")])
    return seeds


# ---- fuzz_core_rtcm3 ----------------------------------------------------------------------------------

KNOWN = [1004, 1012, 1003, 1005, 1011, 1013, 1070, 1078, 1080, 1088, 1128, 1130]


def message_number(n):
    if n in KNOWN:
        return bytes([KNOWN.index(n)])
    if 1071 <= n <= 1127 and (n - 1071) % 10 < 7:
        return bytes([12 + (n - 1071) // 10 * 10 + (n - 1071) % 10])
    return bytes([200]) + struct.pack("<i", n)


def number(v):
    """A double as the harness reads it."""
    if v == 0:
        return b"\x00"
    if isinstance(v, int) and -128 <= v <= 127:
        return b"\x01" + struct.pack("<b", v)
    return b"\x03" + struct.pack("<d", v)


def small(v):
    return bytes([v]) if 0 <= v < 70 else b"\x80" + struct.pack("<h", v)


def rtcm_record(message, tow_ms, num_sats, legacy=(), msm_time=0.0, glo_day=0, msm=()):
    out = bytearray([4]) + message_number(message) + b"\x01" + struct.pack("<i", tow_ms)
    out += struct.pack("<b", num_sats) + bytes([len(legacy)])
    for sat, l1code, l2code, fcn, values in legacy:
        out += small(sat) + bytes([l1code, l2code]) + struct.pack("<b", fcn)
        out += b"".join(number(v) for v in values)  # l1/l2 phase, range, cnr, lock
    out += number(msm_time) + b"\x00" + bytes([glo_day]) + bytes([len(msm)])
    for sat_id, freq, obs in msm:
        out += small(sat_id) + b"\x01" + struct.pack("<b", freq) + bytes([len(obs)])
        for signal, kind, value in obs:
            out += small(signal) + b"\x00" + bytes([kind]) + number(value)
    return bytes(out)


def host_epoch(week, sow, extras, sats):
    """Op 6 with a host-made epoch: sats are (number, frequency number, [(code, kind, value)])."""
    out = bytearray(b"\x0e") + struct.pack("<i", week) + number(sow) + number(0) + number(0)
    out += bytes([len(extras)]) + b"".join(struct.pack("<i", k) + number(v) for k, v in extras)
    out += bytes([len(sats)])
    for sat, freq, values in sats:
        out += b"\x01" + struct.pack("<ibBB", sat, freq, 0, len(values))
        out += b"".join(struct.pack("<ii", c, k) + number(v) for c, k, v in values)
    return bytes(out)


def message(record, week):
    return b"\x00" + record + struct.pack("<H", week)  # op 0: record, 16-bit week


def rtcm3_seeds():
    seeds = {}
    gps = [(s, 1, 2, 0, [1e8 + s, 8e7 + s, 2.2e7 + s, 2.2e7 + s + 3, 45.0, 40.0, 600.0, 600.0])
           for s in (1, 5, 12, 31)]
    glo = [(s, 0, 1, 7 + s % 5, [1.1e8, 8.5e7, 2.1e7, 2.1e7, -1, 38.0, 100.0, 100.0]) for s in (1, 9, 24)]
    legacy = (message(rtcm_record(1004, 345600000, 4, gps), 2200) +
              message(rtcm_record(1012, 345600000, 3, glo), 2200) + b"\x05" + b"\x26")
    seeds["legacy"] = b"\x00" + legacy
    obs = [(2, 1, 2.2e7), (2, 0, 2.2e7), (2, 3, 44.0), (2, 5, 1.0), (15, 6, 0.0), (30, 2, -200.0)]
    msm = [(sid, -100, obs) for sid in (3, 7, 19)]
    glo_msm = [(sid, (sid % 14) - 7, obs) for sid in (2, 11)]
    series = b"".join(message(rtcm_record(n, 0, 3, (), 345600.0, 4, msm), 2200)
                      for n in (1077, 1097, 1107, 1117, 1127))
    series += message(rtcm_record(1087, 0, 2, (), 75600.0, 4, glo_msm), 2200)
    series += message(rtcm_record(1077, 0, 3, (), 345700.0, 4, msm), 2200)  # disagrees: time error
    seeds["msm"] = b"\x02" + series + b"\x05\x36"
    weird = (message(rtcm_record(1004, -5, 60, gps[:1], float("nan")), 0) +
             message(rtcm_record(1074, 2**31 - 1, -3, (), float("inf"), 255, msm), 4095) + b"\x04" +
             message(rtcm_record(1084, 0, 0, (), -1e300, 7, glo_msm), 1) +
             host_epoch(-2**31, float("nan"), [(5, 1.5)], [(38, -100, [(1, 2**31 - 1, 7.0)]), (-4, 0, []),
                                                             (2**31 - 1, 3, [(-1, 0, 1.0)])]) +
             b"\x0f" + b"\xff\xff\xff\xff" +  # op 7: week -1 with no record
             b"\x2f" + b"\x37" + b"\x00\x00\x00")  # op 7 without a block, then the epoch without output
    seeds["weird"] = b"\x03" + weird
    # Op 7 with 0x40: leap seconds and time conversions.
    times = b"".join(b"\x47" + struct.pack("<i", w) + number(sec) + bytes([kind]) + b"\x00" + bytes([y]) +
                     bytes([m, d]) + b"\x00" + bytes([h, mi]) + number(s)
                     for w, sec, kind, y, m, d, h, mi, s in
                     [(2200, 345600.5, 1, 50, 6, 30, 23, 59, 59.999999), (0, -1, 4, 36, 1, 6, 0, 0, 0),
                      (-5, float("nan"), 2, 255, 13, 0, 47, 255, float("inf")),
                      (2**31 - 1, 1e300, 1, 0, 2, 29, 24, 60, 60)])
    seeds["times"] = b"\x00" + times
    # Found by fuzzing: leap seconds of a BDS week near the largest int.
    seeds["found_leap_week"] = b"\x00\x47" + struct.pack("<i", 2**31 - 1000) + number(0) + b"\x04"
    return seeds


# ---- fuzz_readraw --------------------------------------------------------------------------------------

# The head of one recording of each format the converter reads: (file under the recordings folder, the bytes
# its first frame starts with).
HEADS = {
    "ubx": ("ubx/20230919-114418.ubx", b"\xb5\x62"),
    "ubx_old": ("ubx/ubx_20080526.ubx", b"\xb5\x62"),
    "rtcm3": ("rtcm3/20221213-010900.rtcm", b"\xd3\x00"),
    "rtcm3_legacy": ("rtcm3/testglo.rtcm3", b"\xd3\x00"),
    "novatel": ("novatel/oemv_200911218.gps", b"\xaa\x44\x12"),
    "rt17": ("rt17/rt17e_20140706.rt17", b"\x02"),
    "sbf": ("sbf/log_0000.sbf", b"$@"),
    "greis": ("javad/javad_20110115.jps", b"~~"),
    "crescent": ("hemisphere/cres_20080526.bin", b"$BIN"),
    "superstar": ("ss2/ss2_20080517.log", b"\x01"),
    "nmea": ("nmea/ublox-zed-f9p-nmea.log", b"$G"),
    "rtcm2": ("rtcm2/testglo.rtcm2", b""),
}
# Bytes of a head: the fuzzer reads at most 4096 bytes of an input, and a file made of three heads stays
# within that.
HEAD_BYTES = 1300


def heads(data_dir):
    out = {}
    for name, (path, sync) in HEADS.items():
        with open(os.path.join(data_dir, path), "rb") as f:
            d = f.read(256 << 10)
        # From the first frame on, past any text the logger put before it.
        start = d.find(sync) if sync else 0
        out[name] = d[max(start, 0):max(start, 0) + HEAD_BYTES]
    return out


def readraw_seeds(data_dir):
    """Files of several formats made of the recordings' heads: each head alone, two formats one after the
    other, a short run of one format inside another, three formats, a head appended to itself."""
    h = heads(data_dir)
    names = list(h)
    seeds = {"head_" + n: h[n] for n in names}
    for i, a in enumerate(names):
        b = names[(i + 1) % len(names)]
        c = names[(i + 5) % len(names)]
        seeds["pair_%s_%s" % (a, b)] = h[a] + h[b]
        half = len(h[a]) // 2
        seeds["short_%s_in_%s" % (c, a)] = h[a][:half] + h[c][:400] + h[a][half:]
        seeds["twice_" + a] = h[a] + h[a]
    for a, b, c in (("rtcm3", "novatel", "rt17"), ("ubx", "rt17", "novatel"), ("greis", "sbf", "superstar"),
                    ("crescent", "rtcm3_legacy", "ubx_old")):
        seeds["three_%s_%s_%s" % (a, b, c)] = h[a] + h[b] + h[c]
    return seeds


# ---- seeds of the plug-in targets, from the shared recordings ------------------------------------------
# Written at run time (fuzz/run.sh), into the build folder and never into the project: the frames of one
# recording of each format, put into the input layout of its format's target (see each Fuzz*.cpp), in
# inputs of at most SEED_BYTES from several places of the recording.
SEED_BYTES = 4000
SEEDS_PER_RECORDING = 6


def frames_novatel(d):
    """Long-header frames (AA 44 12): (message id, body)."""
    i = d.find(b"\xaa\x44\x12")
    while 0 <= i and i + 10 <= len(d):
        head, length = d[i + 3], struct.unpack_from("<H", d, i + 8)[0]
        msg_id = struct.unpack_from("<H", d, i + 4)[0]
        yield msg_id, d[i + head:i + head + length]
        i = d.find(b"\xaa\x44\x12", i + head + length + 4)


def frames_ubx(d):
    i = d.find(b"\xb5\x62")
    while 0 <= i and i + 6 <= len(d):
        cls, msg_id, length = d[i + 2], d[i + 3], struct.unpack_from("<H", d, i + 4)[0]
        yield (cls, msg_id), d[i + 6:i + 6 + length]
        i = d.find(b"\xb5\x62", i + 8 + length)


def frames_sbf(d):
    i = d.find(b"$@")
    while 0 <= i and i + 8 <= len(d):
        number, length = struct.unpack_from("<HH", d, i + 4)
        if length < 8 or length % 4:
            i = d.find(b"$@", i + 2)
            continue
        yield number & 0x1FFF, d[i + 8:i + length]
        i = d.find(b"$@", i + length)


def scanned(d, frame_at):
    """The frames of a format without a sync of its own: frame_at(d, i) gives (key, body, bytes) of a
    frame at i, or None; the scan moves on by a byte where there is none."""
    i = 0
    while i + 5 <= len(d):
        found = frame_at(d, i)
        if found:
            yield found[:2]
            i += found[2]
        else:
            i += 1


def frames_superstar(d):
    return scanned(d, lambda d, i: (d[i + 1], d[i + 4:i + 4 + d[i + 3]], 6 + d[i + 3])
                   if d[i] == 0x01 and d[i + 1] ^ d[i + 2] == 0xFF else None)


def frames_crescent(d):
    i = d.find(b"$BIN")
    while 0 <= i and i + 8 <= len(d):
        block, length = struct.unpack_from("<HH", d, i + 4)
        yield block, d[i + 8:i + 8 + length]
        i = d.find(b"$BIN", i + 12 + length)


def greis_at(d, i):
    ident, length = d[i:i + 2].decode("latin-1"), d[i + 2:i + 5]
    if ident not in GREIS_IDS or not all(chr(c) in "0123456789ABCDEF" for c in length) or length == b"000":
        return None
    n = int(length.decode("ascii"), 16)
    return ident, d[i + 5:i + 4 + n], 5 + n  # the body without its checksum


def frames_greis(d):
    return scanned(d, greis_at)


def frames_rt17(d):
    return scanned(d, lambda d, i: (d[i + 2], d[i + 4:i + 4 + d[i + 3]], 6 + d[i + 3])
                   if d[i] == 0x02 and d[i + 2] in TRIMBLE_TYPES and i + 6 + d[i + 3] <= len(d) and
                   d[i + 5 + d[i + 3]] == 0x03 else None)


def frames_rtcm3(d):
    i = d.find(b"\xd3")
    while 0 <= i and i + 3 <= len(d):
        length = ((d[i + 1] & 3) << 8) | d[i + 2]
        frame = d[i:i + length + 6]
        if len(frame) == length + 6:
            yield None, frame
        i = d.find(b"\xd3", i + 1)


# The selectors of the targets: the tables they pick message ids from.
NOVATEL_IDS = [6, 7, 8, 37, 41, 42, 43, 47, 48, 71, 72, 73, 100, 101, 140, 174, 175, 181, 231, 241, 243, 270,
               306, 412, 615, 616, 631, 723, 792, 911, 963, 971, 1043, 1047, 1122, 1174, 1194, 1335, 1347, 1583,
               1590, 1657, 1695, 1696]
UBX_CLASSES = [0x01, 0x02, 0x0A, 0x0D, 0x05]
SBF_NUMBERS = [4000, 4001, 4002, 4004, 4006, 4007, 4012, 4013, 4014, 4027, 4081, 4095, 5891, 5893, 5902, 5922,
               5949]
SUPERSTAR_IDS = [21, 22, 23, 20]
CRESCENT_IDS = [1, 2, 35, 36, 65, 66, 76, 94, 95, 96, 99, 100, 101, 0, 75, 102]
GREIS_IDS = ("SI PG GT GE RC DC EC TC CP 1R 1P 2R 2P E1 D2 E2 PV PC NN NE EL FC GA NA SS ST DP rc cp 2r 2p ~~ :: "
             "BI RD TO DO MF P1 P2 R1 R2 D1").split()
TRIMBLE_TYPES = [0x07, 0x40, 0x41, 0x4B, 0x55, 0x57, 0x64, 0x93, 0x94, 0x98, 0x99, 0xAD, 0xF1]


def record_novatel(key, body):
    if key not in NOVATEL_IDS or len(body) >= 2048:
        return None
    return struct.pack("<BHB", NOVATEL_IDS.index(key), len(body), 0) + body


def record_ubx(key, body):
    if key[0] not in UBX_CLASSES or len(body) >= 512:
        return None
    # The selector picks the class (modulo the table) and carries the length's ninth bit.
    high = 0x80 if len(body) >= 256 else 0
    selector = next(s for s in range(256) if s % len(UBX_CLASSES) == UBX_CLASSES.index(key[0]) and s & 0x80 == high)
    return bytes([selector, key[1], len(body) & 0xFF]) + body


def record_sbf(key, body):
    if key not in SBF_NUMBERS or len(body) >= 2048:
        return None
    return struct.pack("<BHB", SBF_NUMBERS.index(key), len(body), 0) + body


def record_superstar(key, body):
    if key not in SUPERSTAR_IDS:
        return None
    return bytes([SUPERSTAR_IDS.index(key), len(body), 0]) + body


def record_crescent(key, body):
    if key not in CRESCENT_IDS or len(body) >= 1024:
        return None
    return struct.pack("<BH", CRESCENT_IDS.index(key), len(body)) + body


def record_greis(key, body):
    if len(body) >= 512:
        return None
    return struct.pack("<BH", GREIS_IDS.index(key), len(body)) + body


def record_rt17(key, body):
    return bytes([TRIMBLE_TYPES.index(key), len(body)]) + body


def record_rtcm3(key, frame):
    return struct.pack("<BH", 1, len(frame)) + frame  # op 1: the frame as it stands


# target: (recording, its frames, one record of the target's input, the input's leading bytes)
RECORDED_TARGETS = {
    "fuzz_novatel": ("novatel/oemv_200911218.gps", frames_novatel, record_novatel, b"\x00"),
    "fuzz_ubx": ("ubx/20230919-114418.ubx", frames_ubx, record_ubx, b"\x00"),
    "fuzz_sbf": ("sbf/log_0000.sbf", frames_sbf, record_sbf, b"\x00"),
    # The week given for the file: 1479 + 1, that of the recording.
    "fuzz_superstar": ("ss2/ss2_20080517.log", frames_superstar, record_superstar, b"\x00\x01"),
    "fuzz_crescent": ("hemisphere/cres_20080526.bin", frames_crescent, record_crescent, b"\x00"),
    "fuzz_greis": ("javad/javad_20110115.jps", frames_greis, record_greis, b"\x00"),
    "fuzz_trimble": ("rt17/rt17e_20140706.rt17", frames_rt17, record_rt17, b"\x00"),
    "fuzz_rtcm3": ("rtcm3/20221213-010900.rtcm", frames_rtcm3, record_rtcm3, b"\x00"),
}
# Targets that take the stream itself: the recording's bytes behind the leading bytes (NMEA: the GSV mode;
# RTCM 2: detected, every byte fed).
STREAM_TARGETS = {
    "fuzz_nmea_plugin": ("nmea/ublox-zed-f9p-nmea.log", b"\x00"),
    "fuzz_rtcm2_plugin": ("rtcm2/testglo.rtcm2", b"\x01\x01"),
}


def spread(records, lead, count):
    """Inputs of whole records from count places spread over the recording, each at most SEED_BYTES."""
    out = []
    for k in range(count):
        seed = bytearray(lead)
        for r in records[len(records) * k // count:]:
            if len(seed) + len(r) > SEED_BYTES:
                break
            seed += r
        if len(seed) > len(lead):
            out.append(bytes(seed))
    return out


def novatel_with_hostile_ephemeris(data_dir):
    """The head of the NovAtel recording with a BDS raw ephemeris (412) whose satellite number and week are
    out of any range, its CRC valid: a recording reaches the decoder's range checks through the library."""
    with open(os.path.join(data_dir, "novatel/oemv_200911218.gps"), "rb") as f:
        d = f.read(256 << 10)
    start = d.find(b"\xaa\x44\x12")
    body = struct.pack("<III", 0x7FFFFF7F, 0x7FFFFFFF, 100000) + bytes(400)
    head = bytearray(28)
    head[0:4] = b"\xaa\x44\x12\x1c"
    struct.pack_into("<HH", head, 4, 412, 0)
    struct.pack_into("<H", head, 8, len(body))
    frame = bytes(head) + body
    crc = 0  # CRC-32, reflected, initial 0, no final inversion
    for byte in frame:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xEDB88320 if crc & 1 else crc >> 1
    frame += struct.pack("<I", crc)
    return d[start:start + 1500] + frame + d[start + 1500:start + 2500]


def recording_seeds(data_dir):
    """target: {name: input} for every plug-in target whose format has a shared recording."""
    out = {}
    for target, (path, frames, record, lead) in RECORDED_TARGETS.items():
        with open(os.path.join(data_dir, path), "rb") as f:
            d = f.read()
        records = [r for r in (record(key, body) for key, body in frames(d)) if r]
        out[target] = {"%s_%d" % (os.path.basename(path), k): s
                       for k, s in enumerate(spread(records, lead, SEEDS_PER_RECORDING))}
    for target, (path, lead) in STREAM_TARGETS.items():
        with open(os.path.join(data_dir, path), "rb") as f:
            d = f.read()
        step = max(len(d) // SEEDS_PER_RECORDING, 1)
        out[target] = {"%s_%d" % (os.path.basename(path), k): lead + d[k * step:k * step + SEED_BYTES - len(lead)]
                       for k in range(SEEDS_PER_RECORDING) if k * step < len(d)}
    out["fuzz_readraw"] = dict(readraw_seeds(data_dir))
    out["fuzz_readraw"]["novatel_bds_eph_out_of_range"] = novatel_with_hostile_ephemeris(data_dir)
    return out


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    # make_corpus.py --recordings DATA OUT: the seeds of the plug-in targets from the recordings in DATA,
    # into OUT/<target>/ (fuzz/run.sh, at every run).
    if len(sys.argv) == 4 and sys.argv[1] == "--recordings":
        for target, seeds in recording_seeds(sys.argv[2]).items():
            folder = os.path.join(sys.argv[3], target)
            os.makedirs(folder, exist_ok=True)
            for name, data in seeds.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
        sys.exit(0)
    write("fuzz_core_stream", stream_seeds())
    write("fuzz_core_rtcm3", rtcm3_seeds())
    # The reading library's seeds made of the shared recordings are never kept in the project: they are
    # made at each run (--recordings); the inputs it once failed on and our own sample's head stay in
    # fuzz/corpus/fuzz_readraw.
