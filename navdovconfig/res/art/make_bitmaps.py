#!/usr/bin/env python3
"""Writes the plug-in's bitmaps from the character grids beside this script.

Each .txt file here describes one strip of pictures: the bitmap it becomes, its bit depth, the
size of one picture, a legend that maps each character to a colour, and the pictures themselves,
one character per pixel, left to right in the strip. The .bmp files land in the folder above
(navdovconfig/res/), where the build embeds them; the build never runs this script.

    make_bitmaps.py                    rewrite the .bmp files from the grids
    make_bitmaps.py --check            fail when a committed .bmp differs from its grids
    make_bitmaps.py --preview DIR      also write enlarged PNG previews into DIR
"""

import argparse
import pathlib
import struct
import sys
import zlib

ART_DIR = pathlib.Path(__file__).resolve().parent
RES_DIR = ART_DIR.parent
SOURCES = ("navtypes.txt", "toolbar.txt")


class ArtError(Exception):
    """A grid file that cannot become a bitmap; the message names the file and line."""


class Strip:
    def __init__(self, source):
        self.source = source
        self.output = None
        self.bits = None
        self.cell = None
        self.count = None
        self.legend = {}  # character -> (r, g, b), in the order the legend lists them
        self.background = None
        self.exclusive_background = False
        self.pictures = []  # (name, rows)

    @property
    def width(self):
        return self.cell[0] * self.count

    @property
    def height(self):
        return self.cell[1]

    def char_rows(self):
        """Rows of legend characters across the whole strip, top row first."""
        return ["".join(grid[y] for _, grid in self.pictures) for y in range(self.height)]

    def pixel_rows(self):
        """Rows of (r, g, b) across the whole strip, top row first."""
        return [[self.legend[ch] for ch in row] for row in self.char_rows()]


def parse(path):
    strip = Strip(path.name)
    lines = path.read_text(encoding="utf-8").splitlines()
    i = 0

    def fail(message, line_index=None):
        where = f"{path.name}:{(line_index if line_index is not None else i) + 1}"
        raise ArtError(f"{where}: {message}")

    while i < len(lines):
        line = lines[i]
        words = line.split()
        if not words or words[0].startswith("#"):
            i += 1
            continue
        key = words[0]
        if key == "output" and len(words) == 2:
            strip.output = words[1]
        elif key == "bits" and len(words) == 2 and words[1] in ("4", "24"):
            strip.bits = int(words[1])
        elif key == "cell" and len(words) == 3 and all(w.isdigit() for w in words[1:]):
            strip.cell = (int(words[1]), int(words[2]))
        elif key == "pictures" and len(words) == 2 and words[1].isdigit():
            strip.count = int(words[1])
        elif key == "colour" and len(words) >= 5 and len(words[1]) == 1:
            ch = words[1]
            if ch in strip.legend:
                fail(f"colour {ch!r} is defined twice")
            try:
                rgb = tuple(int(w) for w in words[2:5])
            except ValueError:
                fail("a colour needs three numbers")
            if any(c < 0 or c > 255 for c in rgb):
                fail("colour components run from 0 to 255")
            strip.legend[ch] = rgb
        elif key == "background" and len(words) in (2, 3) and len(words[1]) == 1:
            strip.background = words[1]
            if len(words) == 3:
                if words[2] != "transparent":
                    fail("a background is either plain or 'transparent'")
                strip.exclusive_background = True
        elif key == "picture" and len(words) == 2:
            if strip.cell is None:
                fail("'cell' must come before the first picture")
            width, height = strip.cell
            name = words[1]
            if any(name == n for n, _ in strip.pictures):
                fail(f"picture {name!r} appears twice")
            grid = lines[i + 1 : i + 1 + height]
            if len(grid) != height:
                fail(f"picture {name!r} needs {height} rows")
            for r, row in enumerate(grid):
                if len(row) != width:
                    fail(f"picture {name!r} row is {len(row)} wide, not {width}", i + 1 + r)
                for ch in row:
                    if ch not in strip.legend:
                        fail(f"picture {name!r} uses {ch!r}, which the legend lacks", i + 1 + r)
            strip.pictures.append((name, grid))
            i += height
        else:
            fail(f"cannot read {line.strip()!r}")
        i += 1

    check(strip)
    return strip


def check(strip):
    def fail(message):
        raise ArtError(f"{strip.source}: {message}")

    for field in ("output", "bits", "cell", "count", "background"):
        if getattr(strip, field) is None:
            fail(f"'{field}' is missing")
    if strip.background not in strip.legend:
        fail("the background character is not in the legend")
    if len(strip.pictures) != strip.count:
        fail(f"{len(strip.pictures)} pictures, expected {strip.count}")
    if strip.bits == 4 and len(strip.legend) != 16:
        fail("a 4-bit strip lists exactly the 16 colours of its palette")
    if strip.exclusive_background:
        # The host keys this colour out; a picture pixel of the same colour would vanish.
        key = strip.legend[strip.background]
        for ch, rgb in strip.legend.items():
            if ch != strip.background and rgb == key:
                fail(f"colour {ch!r} equals the transparent colour")
    seen = {}
    for name, grid in strip.pictures:
        if all(ch == strip.background for row in grid for ch in row):
            fail(f"picture {name!r} is empty")
        frozen = tuple(grid)
        if frozen in seen:
            fail(f"pictures {seen[frozen]!r} and {name!r} are identical")
        seen[frozen] = name


def bmp_bytes(strip):
    """A Windows BMP file: file header, 40-byte info header, palette, bottom-up padded rows."""
    width, height = strip.width, strip.height
    stride = ((width * strip.bits + 31) // 32) * 4
    palette = b""
    if strip.bits == 4:
        # The legend's order is the palette's order.
        index = {ch: n for n, ch in enumerate(strip.legend)}
        palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in strip.legend.values())
    pixels = bytearray()
    for row in reversed(strip.char_rows()):
        line = bytearray()
        if strip.bits == 24:
            for ch in row:
                r, g, b = strip.legend[ch]
                line += bytes((b, g, r))
        else:
            for x in range(0, width, 2):
                high = index[row[x]]
                low = index[row[x + 1]] if x + 1 < width else 0
                line.append((high << 4) | low)
        line += bytes(stride - len(line))
        pixels += line
    offset = 14 + 40 + len(palette)
    colours_used = 16 if strip.bits == 4 else 0
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    # 3780 pixels per metre is 96 dpi, the screen resolution these pictures are drawn for.
    info_header = struct.pack(
        "<IiiHHIIiiII", 40, width, height, 1, strip.bits, 0, len(pixels), 3780, 3780,
        colours_used, 0)
    return file_header + info_header + palette + bytes(pixels)


def png_bytes(rows, scale):
    """An 8-bit RGB PNG of the rows, each pixel drawn as a scale-by-scale square."""
    raw = bytearray()
    for row in rows:
        line = bytearray(b"\0")
        for r, g, b in row:
            line += bytes((r, g, b)) * scale
        raw += bytes(line) * scale

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    width, height = len(rows[0]) * scale, len(rows) * scale
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def write_previews(strip, folder, scale):
    stem = pathlib.Path(strip.output).stem
    rows = strip.pixel_rows()
    (folder / f"{stem}.png").write_bytes(png_bytes(rows, scale))
    if strip.exclusive_background:
        # How the host shows the strip once the transparent colour is keyed out.
        key = strip.legend[strip.background]
        matte = [[(255, 255, 255) if p == key else p for p in row] for row in rows]
        (folder / f"{stem}-on-white.png").write_bytes(png_bytes(matte, scale))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare the committed .bmp files with the grids; write nothing")
    parser.add_argument("--preview", metavar="DIR", type=pathlib.Path,
                        help="folder for enlarged PNG previews")
    parser.add_argument("--scale", type=int, default=8, help="preview enlargement (default 8)")
    args = parser.parse_args(argv)
    if args.scale < 1 or args.scale > 64:
        parser.error("--scale runs from 1 to 64")

    try:
        strips = [parse(ART_DIR / name) for name in SOURCES]
    except (ArtError, OSError) as error:
        print(f"make_bitmaps: {error}", file=sys.stderr)
        return 1

    stale = []
    for strip in strips:
        data = bmp_bytes(strip)
        target = RES_DIR / strip.output
        if args.check:
            if not target.is_file() or target.read_bytes() != data:
                stale.append(strip.output)
        else:
            target.write_bytes(data)
        if args.preview is not None:
            args.preview.mkdir(parents=True, exist_ok=True)
            write_previews(strip, args.preview, args.scale)
    if stale:
        print(f"make_bitmaps: out of date with the grids: {', '.join(stale)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
