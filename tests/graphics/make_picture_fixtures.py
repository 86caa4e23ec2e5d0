#!/usr/bin/python3
"""Makes the picture-codec test fixtures in tests/graphics/fixtures/.

Every fixture is a small picture written by ImageMagick (`convert`) in one
variant of its format, next to a reference dump of its pixels decoded by an
independent decoder: Pillow for BMP and PNG, libjpeg-turbo's djpeg for JPEG.

Reference dump (<fixture>.ref): u32 width, u32 height, then width * height
u32 pixels 0xAARRGGBB, rows top to bottom, all little-endian.

damaged_<format>_*: malformed and fuzzer-found inputs, added by hand and
kept by this script; the tests expect each to be refused.

Needs: imagemagick, python3-pil, libjpeg-turbo-progs (Debian).
Run:   tests/graphics/make_picture_fixtures.py   (rewrites the directory)
"""
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")
W, H = 7, 5


def source_pixels():
    """A 7 x 5 picture: hue ramps, a grey row and some translucent pixels."""
    px = []
    for y in range(H):
        for x in range(W):
            r = (x * 37 + y * 11) % 256
            g = (255 - x * 29 + y * 53) % 256
            b = (y * 61 + x * x * 7) % 256
            a = 255 if (x + y) % 3 else (x * 40 + y * 9) % 256
            if y == 2:
                r = g = b = x * 40
            px.append((r, g, b, a))
    return px


def write_ref(path, pixels, w, h):
    with open(path, "wb") as f:
        f.write(struct.pack("<II", w, h))
        for r, g, b, a in pixels:
            f.write(struct.pack("<I", a << 24 | r << 16 | g << 8 | b))


def pillow_ref(path):
    im = Image.open(path)
    im.load()
    if im.mode in ("I", "I;16", "I;16B"):
        # 16-bit grey: Pillow keeps the 16-bit values; the reference is the
        # high byte, as for the other 16-bit modes Pillow reads.
        vals = [v >> 8 for v in im.getdata()]
        pixels = [(v, v, v, 255) for v in vals]
    else:
        pixels = list(im.convert("RGBA").getdata())
    write_ref(path + ".ref", pixels, im.width, im.height)


def djpeg_ref(path):
    out = subprocess.run(["djpeg", "-pnm", path], check=True, capture_output=True).stdout
    # Binary PGM (P5) or PPM (P6): magic, width, height, maxval, one whitespace, data.
    fields, pos = [], 0
    while len(fields) < 4:
        while out[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not out[pos:pos + 1].isspace():
            pos += 1
        fields.append(out[start:pos])
    pos += 1
    magic, w, h = fields[0], int(fields[1]), int(fields[2])
    data = out[pos:]
    if magic == b"P5":
        pixels = [(v, v, v, 255) for v in data[:w * h]]
    else:
        pixels = [(data[i], data[i + 1], data[i + 2], 255) for i in range(0, 3 * w * h, 3)]
    write_ref(path + ".ref", pixels, w, h)


def convert(src, dst, *args):
    # -strip: no dates or other metadata, so that the files are reproducible.
    subprocess.run(["convert", src, "-strip", *args, dst], check=True)


def top_down(src, dst):
    """A bottom-up BMP rewritten top-down (negative height, rows reversed)."""
    data = bytearray(open(src, "rb").read())
    off, = struct.unpack_from("<I", data, 10)
    w, h = struct.unpack_from("<ii", data, 18)
    bpp, = struct.unpack_from("<H", data, 28)
    stride = (w * bpp + 31) // 32 * 4
    rows = [data[off + i * stride: off + (i + 1) * stride] for i in range(h)]
    data[off: off + h * stride] = b"".join(reversed(rows))
    struct.pack_into("<i", data, 22, -h)
    open(dst, "wb").write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    # damaged_* files are kept: malformed and fuzzer-found inputs that the
    # loaders must refuse, added by hand.
    for name in os.listdir(OUT):
        if not name.startswith("damaged_"):
            os.remove(os.path.join(OUT, name))
    with tempfile.TemporaryDirectory() as tmp:
        rgba = os.path.join(tmp, "source.png")
        im = Image.new("RGBA", (W, H))
        im.putdata(source_pixels())
        im.save(rgba)
        rgb = os.path.join(tmp, "source-rgb.png")
        convert(rgba, rgb, "-alpha", "off")

        o = lambda n: os.path.join(OUT, n)
        pillow = [
            # BMP
            (rgb, "bmp1_palette.bmp", ["-colors", "2", "-type", "Palette", "-compress", "none"], "BMP3:"),
            (rgb, "bmp4_palette.bmp", ["-colors", "12", "-type", "Palette", "-compress", "none"], "BMP3:"),
            (rgb, "bmp8_palette.bmp", ["-type", "Palette", "-compress", "none"], "BMP3:"),
            (rgb, "bmp8_grey.bmp", ["-colorspace", "Gray", "-type", "Palette", "-compress", "none"], "BMP3:"),
            (rgb, "bmp16_555.bmp", ["-type", "TrueColor", "-define", "bmp:subtype=RGB555"], "BMP:"),
            (rgb, "bmp16_565.bmp", ["-type", "TrueColor", "-define", "bmp:subtype=RGB565"], "BMP:"),
            (rgb, "bmp24.bmp", ["-type", "TrueColor"], "BMP3:"),
            (rgb, "bmp24_v5.bmp", ["-type", "TrueColor"], "BMP:"),
            (rgba, "bmp32_alpha.bmp", ["-type", "TrueColorAlpha"], "BMP:"),
            # PNG
            (rgb, "png_palette.png", ["-colors", "20"], "PNG8:"),
            (rgba, "png_palette_trns.png", ["-colors", "20"], "PNG8:"),
            (rgb, "png_grey1.png", ["-colorspace", "Gray", "-threshold", "50%", "-depth", "1"], "PNG:"),
            (rgb, "png_grey4.png", ["-colorspace", "Gray", "-depth", "4"], "PNG:"),
            (rgb, "png_grey8.png", ["-colorspace", "Gray", "-depth", "8"], "PNG:"),
            (rgb, "png_grey16.png", ["-colorspace", "Gray", "-depth", "16"], "PNG:"),
            (rgba, "png_grey_alpha.png", ["-colorspace", "Gray", "-depth", "8"], "PNG:"),
            (rgb, "png_rgb.png", ["-depth", "8"], "PNG24:"),
            (rgb, "png_rgb48.png", ["-depth", "16"], "PNG48:"),
            (rgba, "png_rgba.png", ["-depth", "8"], "PNG32:"),
            (rgba, "png_rgba64.png", ["-depth", "16"], "PNG64:"),
            (rgb, "png_rgb_interlaced.png", ["-interlace", "PNG"], "PNG24:"),
        ]
        for src, name, args, prefix in pillow:
            convert(src, prefix + o(name), *args)
        # A grey picture with a tRNS colour key: one grey level made transparent.
        convert(rgb, "PNG:" + o("png_grey_trns.png"), "-colorspace", "Gray", "-depth", "8",
                "-transparent", "rgb(80,80,80)", "-define", "png:color-type=0")
        top_down(o("bmp24.bmp"), o("bmp24_topdown.bmp"))
        for name in sorted(os.listdir(OUT)):
            if not name.startswith("damaged_"):
                pillow_ref(o(name))

        # JPEG
        convert(rgb, o("jpeg_color.jpg"), "-quality", "90", "-sampling-factor", "2x2")
        convert(rgb, o("jpeg_color444.jpg"), "-quality", "95", "-sampling-factor", "1x1")
        convert(rgb, o("jpeg_grey.jpg"), "-colorspace", "Gray", "-quality", "90")
        convert(rgb, o("jpeg_progressive.jpg"), "-quality", "85", "-interlace", "JPEG")
        # Refused by the loader: no reference.
        convert(rgb, "JPEG:" + o("jpeg_cmyk.jpg.noref"), "-colorspace", "CMYK", "-quality", "80")
        for name in sorted(os.listdir(OUT)):
            if name.endswith(".jpg") and not name.startswith("damaged_"):
                djpeg_ref(o(name))
        os.rename(o("jpeg_cmyk.jpg.noref"), o("jpeg_cmyk.jpg"))

    total = sum(os.path.getsize(os.path.join(OUT, n)) for n in os.listdir(OUT))
    print(f"{len(os.listdir(OUT))} files, {total} bytes in {OUT}")


if __name__ == "__main__":
    sys.exit(main())
