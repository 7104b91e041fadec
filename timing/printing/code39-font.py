#!/usr/bin/python3
# Writes the Code 39 barcode font of the layout designer: family "code39", one glyph for each of
# the 44 Code 39 characters. Each glyph is the character's nine elements (five bars and four
# spaces, three of them wide, wide = 3 x narrow) followed by one narrow gap between characters;
# bars run from the descender to the ascender, so a line of text is a scannable symbol.
# Usage: code39-font.py OUTPUT.ttf. Needs python3-fonttools. The output is the same on every run.
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampFromString
from fontTools.pens.ttGlyphPen import TTGlyphPen

# The symbol table: elements in order bar, space, bar, ... bar; "1" wide, "0" narrow.
SYMBOLS = {
    "0": "000110100", "1": "100100001", "2": "001100001", "3": "101100000",
    "4": "000110001", "5": "100110000", "6": "001110000", "7": "000100101",
    "8": "100100100", "9": "001100100", "A": "100001001", "B": "001001001",
    "C": "101001000", "D": "000011001", "E": "100011000", "F": "001011000",
    "G": "000001101", "H": "100001100", "I": "001001100", "J": "000011100",
    "K": "100000011", "L": "001000011", "M": "101000010", "N": "000010011",
    "O": "100010010", "P": "001010010", "Q": "000000111", "R": "100000110",
    "S": "001000110", "T": "000010110", "U": "110000001", "V": "011000001",
    "W": "111000000", "X": "010010001", "Y": "110010000", "Z": "011010000",
    "-": "010000101", ".": "110000100", " ": "011000100", "$": "010101000",
    "/": "010100010", "+": "010001010", "%": "000101010", "*": "010010100",
}
NAMES = {" ": "space", "-": "hyphen", ".": "period", "$": "dollar", "/": "slash", "+": "plus",
         "%": "percent", "*": "asterisk", "0": "zero", "1": "one", "2": "two", "3": "three",
         "4": "four", "5": "five", "6": "six", "7": "seven", "8": "eight", "9": "nine"}

UNITS_PER_EM = 1024
ASCENT = 820
DESCENT = -204
NARROW = 40
WIDE = 3 * NARROW
# Every glyph: six narrow and three wide elements and the narrow gap.
ADVANCE = 7 * NARROW + 3 * WIDE
# A fixed creation time keeps the file the same on every build.
TIMESTAMP = timestampFromString("Mon Jan  1 00:00:00 2024")


def check_table():
    assert len(SYMBOLS) == 44
    for char, elements in SYMBOLS.items():
        assert len(elements) == 9 and elements.count("1") == 3, char
    assert len(set(SYMBOLS.values())) == 44


def glyph(elements):
    pen = TTGlyphPen(None)
    x = 0
    for index, wide in enumerate(elements):
        width = WIDE if wide == "1" else NARROW
        if index % 2 == 0:
            # Clockwise, as TrueType wants outer contours.
            pen.moveTo((x, DESCENT))
            pen.lineTo((x, ASCENT))
            pen.lineTo((x + width, ASCENT))
            pen.lineTo((x + width, DESCENT))
            pen.closePath()
        x += width
    assert x + NARROW == ADVANCE
    return pen.glyph()


def notdef():
    return TTGlyphPen(None).glyph()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: code39-font.py OUTPUT.ttf")
    check_table()
    order = [".notdef"] + [NAMES.get(c, c) for c in SYMBOLS]
    glyphs = {".notdef": notdef()}
    metrics = {".notdef": (ADVANCE, 0)}
    cmap = {}
    for char, elements in SYMBOLS.items():
        name = NAMES.get(char, char)
        glyphs[name] = glyph(elements)
        metrics[name] = (ADVANCE, 0)
        cmap[ord(char)] = name

    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable({"familyName": "code39", "styleName": "Regular", "version": "Version 1.0",
                       "uniqueFontIdentifier": "code39 Regular 1.0", "fullName": "code39 Regular",
                       "psName": "code39-Regular"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, sTypoLineGap=0,
                usWinAscent=ASCENT, usWinDescent=-DESCENT, achVendID="NONE")
    fb.setupPost()
    head = fb.font["head"]
    head.created = TIMESTAMP
    head.modified = TIMESTAMP
    fb.font.recalcTimestamp = False
    fb.save(sys.argv[1])


main()
