"""Pictures with an embedded ICC colour profile, for the tests and the benchmark.

The profiles are ICC v2 RGB display profiles of the matrix/tone-curve kind, written byte by byte
from their primaries, white point and tone curve: the colorants are adapted to the D50 white of
the profile connection space with the Bradford transform, as the ICC rules require, so a colour
managed reader gets the colours the space's own definition gives. ImageMagick attaches a profile
to a picture that has none without converting its pixels, so the pixel values stay the ones asked
for, and they mean colours of the profile's space.

    write_profile(path, "adobe-rgb")
    profiled_jpeg(path, "display-p3", (300, 200), [(200, 100, 50), (30, 160, 90)])
    to_srgb("adobe-rgb", (200, 100, 50))  # (227, 100, 42), what a converting viewer shows
"""

import math
import os
import struct
import subprocess
import tempfile
from typing import NamedTuple, Union

D65 = (0.3127, 0.3290)
D50 = (0.3457, 0.3585)
# The connection space's white as ICC profiles store it, not quite D50's chromaticity.
PCS_WHITE = (0.9642, 1.0, 0.8249)
BRADFORD = ((0.8951, 0.2664, -0.1614), (-0.7502, 1.7135, 0.0367), (0.0389, -0.0685, 1.0296))
# Entries of the sampled sRGB tone curve: plenty for the linear interpolation readers do.
SRGB_CURVE_POINTS = 1024


class Space(NamedTuple):
    description: str
    primaries: tuple  # (x, y) of red, green and blue
    white: tuple  # (x, y)
    curve: Union[float, str]  # a gamma, or "srgb" for the sRGB tone curve


SPACES = {
    "srgb": Space("sRGB", ((0.64, 0.33), (0.30, 0.60), (0.15, 0.06)), D65, "srgb"),
    "adobe-rgb": Space("Adobe RGB (1998) compatible", ((0.64, 0.33), (0.21, 0.71), (0.15, 0.06)),
                       D65, 563 / 256),
    "display-p3": Space("Display P3 compatible", ((0.680, 0.320), (0.265, 0.690), (0.150, 0.060)),
                        D65, "srgb"),
    "prophoto-rgb": Space("ProPhoto RGB compatible",
                          ((0.7347, 0.2653), (0.1596, 0.8404), (0.0366, 0.0001)), D50, 1.8),
}


def _multiply(a, b):
    """a x b for 3 x 3 matrices, or a matrix and a vector."""
    if not isinstance(b[0], (tuple, list)):
        return tuple(sum(a[i][k] * b[k] for k in range(3)) for i in range(3))
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3))
                 for i in range(3))


def _inverse(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return ((( e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det),
            (( f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det),
            (( d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det))


def _xyz(xy):
    x, y = xy
    return (x / y, 1.0, (1 - x - y) / y)


def _bradford_to_pcs(white):
    """The matrix that adapts colours seen under white to the connection space's white."""
    source, target = _multiply(BRADFORD, _xyz(white)), _multiply(BRADFORD, PCS_WHITE)
    scale = tuple(tuple(target[i] / source[i] if i == j else 0.0 for j in range(3))
                  for i in range(3))
    return _multiply(_inverse(BRADFORD), _multiply(scale, BRADFORD))


def colorants(name):
    """The matrix from linear RGB of the space to D50-adapted XYZ; its columns are the profile's
    rXYZ, gXYZ and bXYZ."""
    space = SPACES[name]
    primaries = tuple(zip(*(_xyz(p) for p in space.primaries)))
    gains = _multiply(_inverse(primaries), _xyz(space.white))
    unadapted = tuple(tuple(primaries[i][j] * gains[j] for j in range(3)) for i in range(3))
    return _multiply(_bradford_to_pcs(space.white), unadapted)


def _stored_gamma(gamma):
    """The gamma a one-entry curve holds: a u8Fixed8Number."""
    return round(gamma * 256)


def _srgb_decode(v):
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def _srgb_encode(v):
    return v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055


def _linear(name, value):
    """An 8-bit value of the space as linear light, as its profile's tone curve gives it."""
    curve = SPACES[name].curve
    v = value / 255
    return _srgb_decode(v) if curve == "srgb" else v ** (_stored_gamma(curve) / 256)


def to_srgb(name, rgb):
    """The 8-bit sRGB colour an (r, g, b) of the space converts to, colours outside sRGB clipped
    (relative colorimetric, which is what a matrix profile gives for every intent)."""
    xyz = _multiply(colorants(name), tuple(_linear(name, v) for v in rgb))
    linear = _multiply(_inverse(colorants("srgb")), xyz)
    return tuple(round(255 * _srgb_encode(min(max(v, 0.0), 1.0))) for v in linear)


def _s15fixed16(v):
    return struct.pack(">i", round(v * 65536))


def _xyz_tag(xyz):
    return b"XYZ \0\0\0\0" + b"".join(_s15fixed16(v) for v in xyz)


def _curve_tag(curve):
    if curve == "srgb":
        points = [round(65535 * _srgb_decode(i / (SRGB_CURVE_POINTS - 1)))
                  for i in range(SRGB_CURVE_POINTS)]
        return b"curv\0\0\0\0" + struct.pack(f">I{len(points)}H", len(points), *points)
    return b"curv\0\0\0\0" + struct.pack(">IH", 1, _stored_gamma(curve))


def _description_tag(text):
    ascii_text = text.encode("ascii") + b"\0"
    # No Unicode or Macintosh script description: their counts are zero, the 67 bytes blank.
    return (b"desc\0\0\0\0" + struct.pack(">I", len(ascii_text)) + ascii_text +
            struct.pack(">IIHB", 0, 0, 0, 0) + bytes(67))


def _text_tag(text):
    return b"text\0\0\0\0" + text.encode("ascii") + b"\0"


def _padded(data):
    return data + bytes(-len(data) % 4)


def profile_bytes(name):
    """The ICC profile of the space name (a key of SPACES)."""
    space = SPACES[name]
    columns = tuple(zip(*colorants(name)))
    curve = _curve_tag(space.curve)
    tags = [(b"desc", _description_tag(space.description)),
            (b"cprt", _text_tag("No copyright, made for Orvi's tests")),
            (b"wtpt", _xyz_tag(PCS_WHITE)),
            (b"rXYZ", _xyz_tag(columns[0])), (b"gXYZ", _xyz_tag(columns[1])),
            (b"bXYZ", _xyz_tag(columns[2])),
            (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    table_end = 128 + 4 + 12 * len(tags)
    entries, body, shared = [], b"", {}
    for signature, data in tags:
        if data not in shared:  # the three tone curves are one curve, stored once
            shared[data] = table_end + len(body)
            body += _padded(data)
        entries.append(struct.pack(">4sII", signature, shared[data], len(data)))
    size = table_end + len(body)
    header = (struct.pack(">I4sI4s4s4s6H4s", size, b"", 0x02100000, b"mntr", b"RGB ", b"XYZ ",
                          2024, 1, 1, 0, 0, 0, b"acsp") +
              bytes(24) +  # platform, flags, maker, model, attributes: none
              struct.pack(">I", 0) +  # perceptual rendering intent
              b"".join(_s15fixed16(v) for v in PCS_WHITE) +
              bytes(48))  # creator, profile ID (a v4 field), reserved
    assert len(header) == 128
    return header + struct.pack(">I", len(tags)) + b"".join(entries) + body


def write_profile(path, name):
    with open(path, "wb") as f:
        f.write(profile_bytes(name))


def profiled_picture(path, profile_name, convert_args):
    """Writes the picture ImageMagick's convert makes from convert_args (e.g. ["-size", "8x8",
    "xc:red"], options for the output last) to path, with the profile embedded and the pixels
    as they are."""
    with tempfile.TemporaryDirectory() as folder:
        profile = os.path.join(folder, profile_name + ".icc")
        write_profile(profile, profile_name)
        subprocess.run(["convert", *convert_args, "-profile", profile, path], check=True,
                       timeout=300)


def bands(size, colours):
    """convert arguments for a picture of size (width, height) in vertical bands of colours
    ((r, g, b) each), left to right, of equal widths."""
    width, height = size
    args = []
    for i, (r, g, b) in enumerate(colours):
        band = (i + 1) * width // len(colours) - i * width // len(colours)
        args += ["-size", f"{band}x{height}", f"xc:rgb({r},{g},{b})"]
    return args + ["+append"]


def band_centres(size, colours):
    """The middle of each band of bands(size, colours), as (x, y) in the picture."""
    width, height = size
    return [((2 * i + 1) * width // (2 * len(colours)), height // 2) for i in range(len(colours))]


def profiled_jpeg(path, profile_name, size, colours, quality=100):
    """A JPEG of bands of colours of the profile's space; at quality 90 and above ImageMagick
    keeps the colours at full resolution, so the middle of a band is its colour."""
    profiled_picture(path, profile_name, bands(size, colours) + ["-quality", str(quality)])


def profiled_png(path, profile_name, size, colours):
    """A PNG of bands of colours of the profile's space."""
    profiled_picture(path, profile_name, bands(size, colours))
