# Reads an HTML file with Python's html.parser and prints its table cells as JSON: one list per
# <tr>, one text per <th>/<td>; a cell whose text sits inside both <b> and <u> is written
# "[bu]" + text. Character references are decoded, so escaped markup reads as plain text.
import json
import sys
from html.parser import HTMLParser


class Cells(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell, self.open = [], None, []

    def handle_starttag(self, tag, attrs):
        if tag == 'tr':
            self.rows.append([])
        elif tag in ('td', 'th'):
            self.cell = {'text': '', 'bu': False}
        self.open.append(tag)

    def handle_endtag(self, tag):
        if tag in ('td', 'th') and self.cell is not None:
            text = self.cell['text']
            self.rows[-1].append('[bu]' + text if self.cell['bu'] else text)
            self.cell = None
        while self.open and self.open.pop() != tag:
            pass

    def handle_data(self, data):
        if self.cell is not None:
            self.cell['text'] += data
            if data and 'b' in self.open and 'u' in self.open:
                self.cell['bu'] = True


parser = Cells()
with open(sys.argv[1], encoding='utf-8') as f:
    parser.feed(f.read())
parser.close()
print(json.dumps(parser.rows))
