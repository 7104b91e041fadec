# Reads a printed table with Python's html.parser and prints JSON: "rows", the cells of each row
# of the outermost table (a cell's text with entities decoded, nested markup dropped, blanks and
# no-break spaces trimmed); "classes", each of those rows' class; "images", every img's src; and
# "tags", the names of all start tags in order of first appearance.
import html.parser
import json
import sys


class Printed(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth = 0
        self.rows, self.classes, self.images, self.tags = [], [], [], []
        self.cell = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag not in self.tags:
            self.tags.append(tag)
        if tag == 'table':
            self.depth += 1
        elif tag == 'tr' and self.depth == 1:
            self.rows.append([])
            self.classes.append(attrs.get('class', ''))
        elif tag in ('td', 'th') and self.depth == 1:
            self.cell = ''
        elif tag == 'img':
            self.images.append(attrs.get('src', ''))

    def handle_endtag(self, tag):
        if tag == 'table':
            self.depth -= 1
        elif tag in ('td', 'th') and self.depth == 1 and self.cell is not None:
            self.rows[-1].append(self.cell.strip(' \u00a0'))
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


with open(sys.argv[1], encoding='utf-8') as f:
    parser = Printed()
    parser.feed(f.read())
    parser.close()
print(json.dumps({'rows': parser.rows, 'classes': parser.classes, 'images': parser.images,
                  'tags': parser.tags}, ensure_ascii=False))
