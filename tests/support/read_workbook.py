"""What a spreadsheet reader (openpyxl) sees in a workbook, as JSON on stdout.

    read_workbook.py FILE           every sheet whole: cells, frozen pane, column widths
    read_workbook.py FILE --ends    large files: each sheet's first two rows, its size and
                                    its last row

A cell is [type, value]: ["n", number], ["d", "YYYY-MM-DDTHH:MM:SS.ffffff"], ["s", text],
or null when empty. openpyxl takes about 50 s to walk a million rows, so with --ends the
last row of a large sheet is taken from the sheet's XML itself (lastRowXml: the row's
number and the raw text of its first cell). Exits 3 when openpyxl is missing.
"""
import datetime
import json
import re
import sys
import zipfile

try:
    import openpyxl
except ImportError:
    sys.exit(3)


def cell(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return ["b", value]
    if isinstance(value, (int, float)):
        return ["n", value]
    if isinstance(value, datetime.datetime):
        return ["d", value.isoformat(timespec="microseconds")]
    if isinstance(value, str):
        return ["s", value]
    return ["?", repr(value)]


def row_of(cells):
    return [cell(c.value) for c in cells]


def last_row_xml(path, sheet_number):
    """[row number, first cell's text] of the last row in xl/worksheets/sheetN.xml."""
    tail = b""
    with zipfile.ZipFile(path) as z:
        with z.open("xl/worksheets/sheet%d.xml" % sheet_number) as f:
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    break
                tail = (tail + chunk)[-65536:]
    rows = re.findall(rb'<row r="(\d+)"[^>]*><c r="[A-Z]+\d+"[^>]*><v>([^<]*)</v>', tail)
    if not rows:
        return None
    number, first = rows[-1]
    return [int(number), first.decode()]


def main():
    path = sys.argv[1]
    ends = "--ends" in sys.argv[2:]
    book = openpyxl.load_workbook(path, read_only=ends)
    p = book.properties
    out = {
        "properties": {
            "title": p.title,
            "subject": p.subject,
            "creator": p.creator,
            "description": p.description,
        },
        "sheets": [],
    }
    for sheet in book.worksheets:
        entry = {"name": sheet.title}
        if ends:
            entry["rows"] = [row_of(r) for r in sheet.iter_rows(max_row=2)]
            entry["rowCount"] = sheet.max_row
            entry["lastRowXml"] = last_row_xml(path, len(out["sheets"]) + 1)
        else:
            entry["rows"] = [row_of(r) for r in sheet.iter_rows()]
            entry["rowCount"] = len(entry["rows"])
            entry["frozen"] = sheet.freeze_panes
            entry["widths"] = [
                sheet.column_dimensions[openpyxl.utils.get_column_letter(c)].width
                for c in range(1, 7)
            ]
        out["sheets"].append(entry)
    json.dump(out, sys.stdout)


main()
