#!/usr/bin/env python3
"""Writes tests/media/fixtures/celmotion_small.b byte by byte.

The file is built here from the layout alone (not by the runtime's own
writer), so CelMotionTest checks the reader against an independent source.
Run from anywhere: python3 tests/media/make_celmotion_fixture.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def tag(name):
    raw = name.encode("ascii")
    assert len(raw) <= 16
    return raw + b"\0" * (16 - len(raw))


def u8(v):
    return struct.pack("<B", v)


def i16(v):
    return struct.pack("<h", v)


def i32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v)


def f32(v):
    return struct.pack("<f", v)


def utf16_record(text):
    units = text.encode("utf-16-le")
    return i16(len(units) // 2) + units


def cp932_record(text):
    raw = text.encode("cp932")
    return i16(len(raw)) + raw


def byte_pair_packed(body):
    """Byte-pair container whose blocks store their bytes plain: every block's
    pair table says that all 256 codes stand for themselves."""
    out = u32(0xFF435031) + u32(1) + u32(len(body))
    identity_table = bytes([255, 128, 254])  # skip 128 codes; code 128 itself; skip 127
    for start in range(0, len(body), 8192):
        block = body[start:start + 8192]
        out += identity_table + struct.pack("<H", len(block)) + block
    return out


def key20(words):
    """A current key record: 110 little-endian int32 words."""
    assert len(words) == 110
    return b"".join(i32(w) for w in words)


def key20_pattern(base):
    # Every word distinct, so a field read from the wrong offset shows.
    words = [base + i for i in range(110)]
    words[9] = 0    # ImageNo1 (offset 36): a valid slot
    words[10] = -1  # ImageNo2 (offset 40): no image
    return words


def key10():
    k = bytearray(57)
    struct.pack_into("<i", k, 0, 500)        # Time
    k[4] = 3                                 # BlendMethod
    k[5] = 1                                 # BlendMode
    k[6] = 0                                 # ImageNo1
    k[7] = 0                                 # ImageNo2
    struct.pack_into("<hhhh", k, 8, -5, 6, 70, 80)     # sx1 sy1 sx2 sy2
    struct.pack_into("<ii", k, 16, 1000, 2000)         # SeekTime1 SeekTime2
    struct.pack_into("<hhhhhh", k, 24, 11, 12, 0, 0, -3, 45)  # dx1 dy1 dx2 dy2 dz1 dr1
    struct.pack_into("<II", k, 36, 0x01020304, 0xFFFFFFFF)   # AddColor MulColor
    k[44] = 200                              # Alpha
    k[45] = 1                                # SrcShiftMode
    k[46] = 9                                # SrcShiftOption1
    k[47] = 5                                # SrcAlign (anchor code)
    k[48] = 2                                # DestShiftMode
    k[49] = 8                                # DestShiftOption1
    k[50] = 7                                # DestAlign (anchor code)
    k[51] = 4                                # ColorShiftMode
    k[52] = 8                                # Action
    k[53:57] = bytes([21, 22, 23, 24])       # Option1..Option4
    return bytes(k)


def key17():
    k = bytearray(162)
    struct.pack_into("<i", k, 0, 250)        # Time
    k[4] = 4                                 # BlendMethod
    k[5] = 2                                 # BlendMode
    struct.pack_into("<h", k, 32, 7)         # pri1
    struct.pack_into("<h", k, 34, -90)       # drZ
    k[44] = 99                               # OldAlpha (not used)
    struct.pack_into("<hh", k, 53, 300, 400)  # Alpha Alpha2
    k[57] = 98                               # OldAlpha2 (not used)
    k[58] = 6                                # ColorOpt1
    struct.pack_into("<hh", k, 72, 15, -16)  # drX drY
    k[76] = 33                               # ZPers
    struct.pack_into("<i", k, 77, -123456)   # dz1 (3D)
    struct.pack_into("<i", k, 81, 0x7777)    # Extention word 0
    struct.pack_into("<i", k, 81 + 44, -8)   # Extention word 11
    struct.pack_into("<hhhh", k, 129, 50, 100, 0, 50)  # align widths/heights
    struct.pack_into("<hhhh", k, 137, 1, 2, 3, -4)     # ActionParam
    k[145] = 2                               # TextureFilter1
    k[146] = 3                               # PolyDivide
    k[147] = 1                               # RotateCalc
    k[148] = 4                               # Z3DPosSort
    k[149] = 1                               # PolyHidden
    struct.pack_into("<h", k, 150, -9)       # dz2 (3D)
    struct.pack_into("<hhhh", k, 152, 1, -2, 3, 4)     # RepImage
    k[160] = 1                               # SrcAlignRound
    k[161] = 2                               # DestAlignRound
    return bytes(k)


def layer(version, name, visible, layer_type, keys):
    return (tag("cmlayer%d" % version) + utf16_record(name) + u8(visible) + u8(len(keys)) + u8(layer_type) +
            b"".join(keys))


def bmp_2x1():
    # 24-bit bottom-up: a red and a green pixel, row padded to 8 bytes.
    pixels = bytes([0, 0, 255, 0, 255, 0, 0, 0])
    info = struct.pack("<IiiHHIIiiII", 40, 2, 1, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = b"BM" + u32(14 + 40 + len(pixels)) + u32(0) + u32(14 + 40)
    return header + info + pixels


def main():
    walk = (tag("cmmotion12") + i32(0) + utf16_record("walk") + i32(100) + i32(2000) + i32(500) + u8(2) +
            layer(10, "old", 1, 0, [key10()]) +
            layer(23, "body", 0, 1, [key20(key20_pattern(1000)), key20(key20_pattern(2000))]))
    idle = (tag("cmmotion10") + cp932_record("待機") + u8(1) + layer(17, "レイヤ", 1, 3, [key17()]))
    body = (utf16_record("demo") + i32(0) + i32(64) + i32(48) + utf16_record("line one\r\nline two\r\n") + u8(2) +
            walk + idle)
    packed = byte_pair_packed(body)
    data = tag("cmdata15") + i32(len(packed)) + packed

    picture = bmp_2x1()
    image = (tag("cmimgdat15") + i32(0) + utf16_record("*mesalpha,10,x*Glow,-3") + cp932_record("abc123") +
             u8(0) + f32(1.5) + f32(-2.0) + f32(0.25) + u8(1) + i32(0x11223344) + u32(len(picture)) + picture)
    images = tag("cmimage10") + u8(1) + image

    wave = b"RIFF\x04\0\0\0WAVE"
    sound = (tag("cmsnddat12") + i32(0) + utf16_record("効果音") + cp932_record("") + u8(0) + u32(len(wave)) + wave)
    sounds = tag("cmsound10") + u8(1) + sound

    out = tag("cmot12") + data + images + sounds
    os.makedirs(os.path.join(HERE, "fixtures"), exist_ok=True)
    with open(os.path.join(HERE, "fixtures", "celmotion_small.b"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
