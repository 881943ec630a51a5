#!/usr/bin/python3
"""Sparkplug B payloads through Google's protobuf runtime: a decoder that is not ours.

decode_sparkplug.py PROTO WORKDIR decode MESSAGES.json   -> JSON list on stdout
decode_sparkplug.py PROTO WORKDIR rebirth                -> NCMD "Node Control/Rebirth"=true, hex

The schema is compiled with protoc into WORKDIR first.
MESSAGES.json: [{"topic": ..., "payload": hex}, ...].
"""
import importlib
import json
import os
import subprocess
import sys


def load(proto, workdir):
    folder, name = os.path.split(os.path.abspath(proto))
    subprocess.run(["protoc", "--python_out=" + workdir, "-I" + folder, name], check=True)
    sys.path.insert(0, workdir)
    return importlib.import_module(name[: -len(".proto")] + "_pb2")


def value_of(m):
    which = m.WhichOneof("value")
    if which is None:
        return None
    v = getattr(m, which)
    # Int8..Int32 travel as two's complement in 32 bits.
    dt = m.datatype if hasattr(m, "datatype") else m.type
    if which == "int_value":
        width = {1: 8, 2: 16, 3: 32}.get(dt)
        if width and v >= (1 << (width - 1)) and v < (1 << width):
            v -= 1 << width
        elif width and v >= (1 << 31):
            v -= 1 << 32
    return v


def decode(pb, messages):
    out = []
    for item in messages:
        p = pb.Payload()
        p.ParseFromString(bytes.fromhex(item["payload"]))
        metrics = []
        for m in p.metrics:
            props = {}
            if m.HasField("properties"):
                for k, v in zip(m.properties.keys, m.properties.values):
                    props[k] = value_of(v)
            metrics.append({
                "name": m.name,
                "datatype": m.datatype,
                "value": value_of(m),
                "historical": m.is_historical,
                "timestamp": m.timestamp if m.HasField("timestamp") else None,
                "properties": props,
            })
        out.append({
            "topic": item["topic"],
            "timestamp": p.timestamp,
            "seq": p.seq if p.HasField("seq") else None,
            "metrics": metrics,
        })
    return out


def main():
    proto, workdir, mode = sys.argv[1:4]
    pb = load(proto, workdir)
    if mode == "decode":
        with open(sys.argv[4]) as f:
            print(json.dumps(decode(pb, json.load(f))))
    elif mode == "rebirth":
        p = pb.Payload()
        p.timestamp = 1798107330123
        m = p.metrics.add()
        m.name = "Node Control/Rebirth"
        m.datatype = 11
        m.boolean_value = True
        print(p.SerializeToString().hex())


if __name__ == "__main__":
    main()
