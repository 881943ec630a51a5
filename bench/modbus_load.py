#!/usr/bin/python3
"""The Modbus server's own cost in the logger: its CPU with and without clients.

bench/modbus_load.py BUILD_DIR [--clients 16] [--seconds 20] [--runs 3]

Starts vantrel-logger (--simulate sine, both channels, 10 ms) serving Modbus TCP on a free
port of loopback, and measures its CPU (utime + stime from /proc) over --seconds, first
with no client, then with --clients pymodbus clients (python3-pymodbus, each a thread of
this process, not of the logger) each reading 20 input registers (0..19 or 98..117) every
10 ms; the two alternate --runs times. Prints each run and the medians.
"""
import argparse, os, signal, socket, statistics, subprocess, sys, tempfile, threading, time

try:
    from pymodbus.client import ModbusTcpClient
except ImportError:
    sys.exit("pymodbus is missing (package python3-pymodbus; Debian's /usr/bin/python3)")


def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def poll(port, seconds, index, latencies, failures):
    c = ModbusTcpClient("127.0.0.1", port=port)
    c.connect()
    end = time.monotonic() + seconds
    due = time.monotonic()
    while time.monotonic() < end:
        t = time.perf_counter()
        r = c.read_input_registers(0 if index % 2 == 0 else 98, 20, slave=1)
        latencies.append(time.perf_counter() - t)
        if r.isError():
            failures.append(1)
        due += 0.01
        wait = due - time.monotonic()
        if wait > 0:
            time.sleep(wait)
    c.close()


def one(build, clients, seconds):
    work = tempfile.mkdtemp(prefix="modbus-load-")
    os.makedirs(f"{work}/files"); os.makedirs(f"{work}/state")
    port = free_port()
    logger = subprocess.Popen(
        [f"{build}/vantrel-logger", "--folder", f"{work}/files", "--state", f"{work}/state",
         "--simulate", "sine", "--interval", "10", "--modbus-port", str(port)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.1)
    time.sleep(1)
    latencies, failures = [], []
    before = cpu_seconds(logger.pid)
    if clients:
        threads = [threading.Thread(target=poll, args=(port, seconds, i, latencies, failures))
                   for i in range(clients)]
        [t.start() for t in threads]; [t.join() for t in threads]
    else:
        time.sleep(seconds)
    used = cpu_seconds(logger.pid) - before
    logger.send_signal(signal.SIGTERM); logger.wait()
    latencies.sort()
    return used / seconds * 100, latencies, len(failures)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("build"); a.add_argument("--clients", type=int, default=16)
    a.add_argument("--seconds", type=float, default=20); a.add_argument("--runs", type=int, default=3)
    o = a.parse_args()
    idle, served, p50, p99 = [], [], [], []
    for run in range(1, o.runs + 1):
        cpu, _, _ = one(o.build, 0, o.seconds)
        idle.append(cpu)
        cpu, lat, failed = one(o.build, o.clients, o.seconds)
        served.append(cpu)
        p50.append(lat[len(lat) // 2] * 1e6); p99.append(lat[int(len(lat) * 0.99)] * 1e6)
        print(f"run {run}: logger {idle[-1]:.1f} % of a core without clients, {cpu:.1f} % with "
              f"{o.clients} ({len(lat)} requests, {failed} failed, p50 {p50[-1]:.0f} us, "
              f"p99 {p99[-1]:.0f} us as the Python clients see it)")
    print(f"medians: {statistics.median(idle):.1f} % without, {statistics.median(served):.1f} % "
          f"with; p50 {statistics.median(p50):.0f} us, p99 {statistics.median(p99):.0f} us")


if __name__ == "__main__":
    main()
