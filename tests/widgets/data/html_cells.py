# Prints the cells of every table row of an HTML file as JSON, as Python's own parser reads
# them: [[cell, ...], ...], a cell's text with entities decoded and no markup.
import html.parser
import json
import sys


class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []
        self.cell = None
        self.tags = []

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""
        elif self.cell is not None:
            self.tags.append(tag)

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


with open(sys.argv[1], encoding="utf-8") as f:
    parser = Cells()
    parser.feed(f.read())
    parser.close()
print(json.dumps({"rows": parser.rows, "tags": parser.tags}, ensure_ascii=False))
