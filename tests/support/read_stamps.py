"""The instants three readers take from one recording's files, as JSON on stdout.

    read_stamps.py CSV XLSX MQTT

CSV: a CSV file with a header row and ISO stamps, ';' between fields; XLSX: the workbook of
the same log; MQTT: the sample payloads, one per line. The zone is the TZ of the process.
Out: {"csv": [...], "pandas": [...] or null, "workbook": [...], "workbookWall": [...],
"csvWall": [...], "mqtt": [...]}: UTC milliseconds since 1970 (walls: naive ISO text to the
millisecond). Exits 3 when openpyxl is missing; "pandas" is null when pandas is.
"""
import csv
import datetime
import json
import os
import sys
import zoneinfo

try:
    import openpyxl
except ImportError:
    sys.exit(3)

EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


def ms(aware):
    return round((aware - EPOCH) / datetime.timedelta(milliseconds=1))


def to_ms(naive):
    """A reader's date-time rounded to the millisecond (serial dates carry float noise)."""
    step = datetime.timedelta(milliseconds=1)
    return datetime.datetime.min + round((naive - datetime.datetime.min) / step) * step


def wall(naive):
    return naive.isoformat(sep=" ", timespec="milliseconds")


csv_path, xlsx_path, mqtt_path = sys.argv[1:4]
zone = zoneinfo.ZoneInfo(os.environ["TZ"])

with open(csv_path, newline="", encoding="latin-1") as f:
    rows = list(csv.reader(f, delimiter=";"))
stamps = [datetime.datetime.fromisoformat(r[1]) for r in rows[1:]]
out = {
    "header": rows[0],
    "csv": [ms(s) for s in stamps],
    "csvWall": [wall(s.replace(tzinfo=None)) for s in stamps],
}

try:
    import pandas
except ImportError:
    out["pandas"] = None
else:
    frame = pandas.read_csv(csv_path, sep=";", decimal=",", parse_dates=["Time"],
                            encoding="latin-1")
    column = frame["Time"]
    # One offset throughout gives a zoned datetime64 column; offsets that change (across a
    # daylight-saving change) give Python date-times, each with its own. Text is no reading.
    def pandas_ms(t):
        if hasattr(t, "to_pydatetime"):
            t = t.to_pydatetime()
        return ms(t) if isinstance(t, datetime.datetime) and t.tzinfo else None

    out["pandas"] = [pandas_ms(t) for t in column]

sheet = openpyxl.load_workbook(xlsx_path, read_only=True).worksheets[0]
times = [to_ms(row[1]) for row in sheet.iter_rows(min_row=2, values_only=True)]
out["workbookWall"] = [wall(t) for t in times]
out["workbook"] = [ms(t.replace(tzinfo=zone)) for t in times]

with open(mqtt_path, encoding="utf-8") as f:
    payloads = [json.loads(line) for line in f if line.strip()]
out["mqtt"] = [ms(datetime.datetime.fromisoformat(p["time"].replace("Z", "+00:00")))
               for p in payloads]
json.dump(out, sys.stdout)
