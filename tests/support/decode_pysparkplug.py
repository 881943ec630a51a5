#!/usr/bin/env python3
"""Sparkplug B messages as pysparkplug, a third-party host library, decodes them.

decode_pysparkplug.py MESSAGES.json   -> JSON list on stdout

Run with the python of a virtual environment that has pysparkplug. MESSAGES.json:
[{"topic": ..., "payload": hex}, ...]. Each message comes out as
{"topic", "timestamp", "seq", "metrics": [{"name", "datatype", "value",
"historical", "timestamp"}]}; seq is null where the payload has none (NDEATH).
"""
import json
import sys

import pysparkplug as psp


def metric_of(m):
    return {
        "name": m.name,
        "datatype": int(m.datatype),
        "value": m.value,
        "historical": bool(m.is_historical),
        "timestamp": m.timestamp,
    }


def decode(item):
    topic = psp.Topic.from_str(item["topic"])
    payload = topic.message_type.payload.decode(bytes.fromhex(item["payload"]))
    metrics = list(getattr(payload, "metrics", ()))
    # An NDEATH holds its one metric apart.
    if hasattr(payload, "bd_seq_metric"):
        metrics = [payload.bd_seq_metric]
    return {
        "topic": item["topic"],
        "timestamp": payload.timestamp,
        "seq": getattr(payload, "seq", None),
        "metrics": [metric_of(m) for m in metrics],
    }


def main():
    with open(sys.argv[1]) as f:
        print(json.dumps([decode(item) for item in json.load(f)]))


if __name__ == "__main__":
    main()
