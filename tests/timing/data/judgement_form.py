#!/usr/bin/python3
# The judgement form's HTML (the file named by the argument) read by Python's own html.parser,
# written as lines to compare:
#   form|<align>|<width>             the outer table
#   text|<line>                      a line of the competitor data (ended by a <br>; bold as *text*)
#   section|<markup>                 what comes between the <hr> and the section's table
#   table|<align>|<width>            the section's table, when it has one
#   row|<width>:<text>|...           one line of check items, a cell each
#   after|<markup>                   what follows the section's table up to the next <hr>
# Markup keeps only <br> and bold text (*text*); no-break spaces (htmlEncode keeps a name's
# words together with them) are read as spaces.
import sys
from html.parser import HTMLParser


class Form(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = []
        self.tables = 0      # depth of open tables
        self.bold = False
        self.sections = 0    # <hr> seen
        self.text = ''       # the competitor line being read
        self.markup = ''     # markup of the section part being read
        self.in_section_table = False
        self.row = None      # cells of the check-item line being read
        self.cell = None     # [width, text] of the cell being read

    def flush_markup(self, kind):
        self.out.append(kind + '|' + self.markup)
        self.markup = ''

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == 'table':
            self.tables += 1
            line = 'table|%s|%s' % (attrs.get('align', ''), attrs.get('width', ''))
            if self.tables == 1:
                self.out.append('form' + line[5:])
            else:
                self.flush_markup('section')
                self.out.append(line)
                self.in_section_table = True
        elif tag == 'tr' and self.in_section_table:
            self.row = []
        elif tag == 'td' and self.in_section_table:
            self.cell = [attrs.get('width', ''), '']
        elif tag == 'b':
            self.bold = True
        elif tag == 'br':
            if self.sections == 0:
                self.out.append('text|' + self.text)
                self.text = ''
            else:
                self.markup += '<br>'
        elif tag == 'hr':
            if self.sections > 0:
                self.flush_markup('after' if self.out[-1].startswith('row|') else 'section')
            self.sections += 1

    def handle_endtag(self, tag):
        if tag == 'table':
            if self.tables == 2:
                self.in_section_table = False
            elif self.tables == 1 and self.sections > 0:
                # The form ends: what the last section left.
                self.flush_markup('after' if self.out[-1].startswith('row|') else 'section')
            self.tables -= 1
        elif tag == 'td' and self.cell is not None:
            self.row.append('%s:%s' % (self.cell[0], self.cell[1]))
            self.cell = None
        elif tag == 'tr' and self.row is not None:
            self.out.append('row|' + '|'.join(self.row))
            self.row = None
        elif tag == 'b':
            self.bold = False

    def handle_data(self, data):
        data = data.replace('\xa0', ' ')
        if self.tables == 0:
            return
        if self.cell is not None:
            self.cell[1] += data
        elif self.sections == 0:
            self.text += ('*%s*' % data) if self.bold else data
        elif data.strip():
            self.markup += ('*%s*' % data) if self.bold else data


with open(sys.argv[1], encoding='utf-8') as f:
    form = Form()
    form.feed(f.read())
    form.close()
sys.stdout.write('\n'.join(form.out) + '\n')
