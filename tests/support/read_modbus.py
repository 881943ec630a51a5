#!/usr/bin/python3
"""Reads one channel's block with pymodbus, a client independent of libmodbus.

Usage: read_modbus.py PORT FIRST_REGISTER
Prints the engineering value of the float pair (big-endian words and bytes) and the unit,
tab-separated, or exits 3 when pymodbus is missing and 1 when the read failed.
"""
import sys

try:
    from pymodbus.client import ModbusTcpClient
    from pymodbus.constants import Endian
    from pymodbus.payload import BinaryPayloadDecoder
except ImportError:
    sys.exit(3)

port, first = int(sys.argv[1]), int(sys.argv[2])
client = ModbusTcpClient("127.0.0.1", port=port, timeout=20)
if not client.connect():
    sys.exit(1)
answer = client.read_input_registers(first, 18, slave=1)
client.close()
if answer.isError():
    print(answer, file=sys.stderr)
    sys.exit(1)
words = answer.registers
value = BinaryPayloadDecoder.fromRegisters(
    words[3:5], byteorder=Endian.Big, wordorder=Endian.Big).decode_32bit_float()
unit = b"".join(w.to_bytes(2, "big") for w in words[10:18]).rstrip(b"\0").decode("ascii")
print(f"{value!r}\t{unit}")
