# Reads a starting grid's HTML (the file named on the command line) with Python's html.parser and
# prints one JSON object: "pages", each a list of items in order, a picture of the line as
# {"line": true} and a grid row as {"class": "odd", "cells": [[text, ...], ...]}, a cell's texts
# being its text pieces between tags (the place picture as "IMG"); "pictures", each image with
# its width or height and whether its data URI decodes (base64) to a PNG; "blankLines", the
# number of <br> directly after "<td><center>".
import base64
import html.parser
import json
import sys

PNG = b"\x89PNG\r\n\x1a\n"


class Grid(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.pages = [[]]
        self.pictures = []
        self.row = None
        self.cell = None
        self.blank_lines = 0
        self.cell_start = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "tr":
            self.row = {"class": a.get("class", ""), "cells": []}
        elif tag == "td":
            self.cell = []
            self.cell_start = True
            return
        elif tag == "br" and self.cell_start and self.cell == []:
            self.blank_lines += 1
        elif tag == "img":
            src = a.get("src", "")
            prefix = "data:image/png;base64,"
            ok = src.startswith(prefix) and base64.b64decode(src[len(prefix):], validate=True).startswith(PNG)
            self.pictures.append({"width": a.get("width", ""), "height": a.get("height", ""), "png": ok})
            if self.cell is not None:
                self.cell.append("IMG")
            elif a.get("width") == "800":
                self.pages[-1].append({"line": True})
        if tag != "center":
            self.cell_start = False

    def handle_endtag(self, tag):
        if tag == "td" and self.row is not None and self.cell is not None:
            self.row["cells"].append(self.cell)
            self.cell = None
        elif tag == "tr" and self.row is not None:
            self.pages[-1].append(self.row)
            self.row = None

    def handle_data(self, data):
        if "!!PAGE_BREAK!!" in data:
            self.pages.append([])
            return
        if self.cell is not None and data != "":
            self.cell.append(data)
            self.cell_start = False


def main(path):
    parser = Grid()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    parser.close()
    print(json.dumps({"pages": parser.pages, "pictures": parser.pictures, "blankLines": parser.blank_lines}))


if __name__ == "__main__":
    main(sys.argv[1])
