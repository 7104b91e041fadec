"""Prints, per PNG file named on the command line, the box of its pixels that are not opaque
black ("left top right bottom", right and bottom exclusive, as PIL gives it), or "none"."""
import sys

from PIL import Image, ImageChops

for path in sys.argv[1:]:
    red, green, blue, alpha = Image.open(path).convert("RGBA").split()
    ink = ImageChops.lighter(ImageChops.lighter(red, green), ImageChops.lighter(blue, ImageChops.invert(alpha)))
    box = ink.getbbox()
    print("none" if box is None else "%d %d %d %d" % box)
