// Workbooks of the .xlsx reader tests written by two JavaScript producers, each NAME.xlsx with
// NAME.expect (rows "row<TAB>column<TAB>text", as xlsx_peers.py writes them): the producer's
// own reading of its file put through the reader's text rules.
//   node xlsx_js_peers.js DIR
// exceljs: shared strings, rich text, formulas with cached results; SheetJS (npm xlsx): strings
// in the cells, no shared-string table.
'use strict';
const fs = require('fs');
const path = require('path');
const ExcelJS = require('exceljs');
const XLSX = require('xlsx');

function pad(n) {
    return String(n).padStart(2, '0');
}

function cellText(value) {
    if (value === null || value === undefined) return '';
    if (typeof value === 'boolean') return value ? 'TRUE' : 'FALSE';
    if (typeof value === 'number') return Number.isInteger(value) ? BigInt(value).toString() : String(value);
    if (value instanceof Date) {
        // Both producers read date cells as UTC instants.
        const t = new Date(Math.round(value.getTime() / 1000) * 1000);
        const day = `${t.getUTCFullYear()}-${pad(t.getUTCMonth() + 1)}-${pad(t.getUTCDate())}`;
        const time = `${pad(t.getUTCHours())}:${pad(t.getUTCMinutes())}:${pad(t.getUTCSeconds())}`;
        return time === '00:00:00' ? day : `${day} ${time}`;
    }
    if (typeof value === 'object') {
        if (value.richText) return value.richText.map((run) => run.text).join('');
        if ('result' in value || 'formula' in value || 'sharedFormula' in value) return cellText(value.result);
        if (value.error) return value.error;
        if ('text' in value) return String(value.text);
    }
    return String(value);
}

function escape(text) {
    return text.replace(/\\/g, '\\\\').replace(/\t/g, '\\t').replace(/\n/g, '\\n');
}

function writeExpect(file, cells) {
    const lines = [...cells.entries()]
        .filter(([, text]) => text !== '')
        .sort(([a], [b]) => a[0] - b[0] || a[1] - b[1])
        .map(([[r, c], text]) => `${r}\t${c}\t${escape(text)}\n`);
    fs.writeFileSync(file, lines.join(''));
}

async function exceljs(folder) {
    const book = new ExcelJS.Workbook();
    const sheet = book.addWorksheet('Entries');
    sheet.getCell('A1').value = 'Shared';
    sheet.getCell('B1').value = 'Shared'; // the same string twice: one table entry
    sheet.getCell('C1').value = 'Äijä & <Müller>';
    sheet.getCell('A2').value = {
        richText: [{ text: 'Rich ' }, { font: { bold: true }, text: 'bold' }, { font: { italic: true }, text: ' text' }],
    };
    sheet.getCell('B2').value = { formula: 'A3*2', result: 2468 };
    sheet.getCell('C2').value = { formula: 'CONCATENATE("a","b")', result: 'ab' };
    sheet.getCell('D2').value = { formula: '1/3', result: 1 / 3 };
    sheet.getCell('E2').value = { formula: 'A3>1', result: true };
    sheet.getCell('F2').value = { formula: 'NA()', result: { error: '#N/A' } };
    sheet.getCell('A3').value = 1234;
    sheet.getCell('B3').value = 0.1;
    sheet.getCell('C3').value = -7.25;
    sheet.getCell('D3').value = new Date(Date.UTC(1990, 4, 20));
    sheet.getCell('E3').value = new Date(Date.UTC(2023, 6, 1, 13, 45, 30));
    sheet.getCell('A5').value = 'after a blank row';
    const file = path.join(folder, 'exceljs_cells.xlsx');
    await book.xlsx.writeFile(file);

    const back = new ExcelJS.Workbook();
    await back.xlsx.readFile(file);
    const cells = new Map();
    back.worksheets[0].eachRow({ includeEmpty: false }, (row, r) => {
        row.eachCell({ includeEmpty: false }, (cell, c) => {
            if (r <= 999 && c <= 99) cells.set([r, c], cellText(cell.value));
        });
    });
    writeExpect(file.replace(/\.xlsx$/, '.expect'), cells);
}

function sheetjs(folder) {
    const rows = [
        ['Firstname', 'Surname', 'Transponder', 'Paid'],
        ['Anna', 'Berg', 1001, true],
        ['Bo', 'Lund-Öberg', 123456.5, false],
        ['  Cai  ', 'a<b>&"c"', -3, null],
    ];
    const sheet = XLSX.utils.aoa_to_sheet(rows);
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, sheet, 'Entries');
    const file = path.join(folder, 'sheetjs_cells.xlsx');
    XLSX.writeFile(book, file, { bookSST: false, bookType: 'xlsx' });

    const back = XLSX.readFile(file, { cellDates: true });
    const read = back.Sheets[back.SheetNames[0]];
    const range = XLSX.utils.decode_range(read['!ref']);
    const cells = new Map();
    for (let r = range.s.r; r <= Math.min(range.e.r, 998); ++r)
        for (let c = range.s.c; c <= Math.min(range.e.c, 98); ++c) {
            const cell = read[XLSX.utils.encode_cell({ r, c })];
            if (!cell) continue;
            cells.set([r + 1, c + 1], cell.t === 'e' ? cell.w : cellText(cell.v));
        }
    writeExpect(file.replace(/\.xlsx$/, '.expect'), cells);
}

(async () => {
    const folder = process.argv[2];
    fs.mkdirSync(folder, { recursive: true });
    await exceljs(folder);
    sheetjs(folder);
})().catch((error) => {
    console.error(error);
    process.exit(1);
});
