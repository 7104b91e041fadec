# Parses an HTML text with Python's html.parser and prints, one a line, each table cell's text as
# hex ("-" when empty) after the tag name, and every other start tag as "tag:<name>".
import sys
from html.parser import HTMLParser


class Cells(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cell = None
        self.tag = None

    def handle_starttag(self, tag, attrs):
        if tag in ('td', 'th'):
            self.flush()
            self.cell = ''
            self.tag = tag
        else:
            print('tag:' + tag + ''.join(' %s=%s' % (k, v) for k, v in attrs))

    def handle_endtag(self, tag):
        if tag in ('td', 'th'):
            self.flush()

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data

    def flush(self):
        if self.cell is not None:
            print(self.tag + ' ' + (self.cell.encode('utf-8').hex() or '-'))
        self.cell = None


with open(sys.argv[1], encoding='utf-8') as f:
    parser = Cells()
    parser.feed(f.read())
    parser.close()
