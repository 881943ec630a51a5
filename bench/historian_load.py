#!/usr/bin/python3
"""Many loggers into one influxd: every sample stored, CPU per logger, catch-up after an outage.

bench/historian_load.py BUILD_DIR [--loggers 100] [--seconds 60] [--outage 30]

Starts its own influxd (Debian's /usr/bin/influxd) on free ports in a temporary folder, then
N vantrel-logger processes (--simulate ramp, both channels, 100 ms), each with a station of
its own. After --seconds it stops influxd for --outage seconds and starts it again on the
same folder, measures how fast the backlog is written, stops the loggers (SIGTERM) and
compares each station's count of points per channel with its files' line count. A station
short at the stop (a stop sends for 3 s at most; the rest waits in its outbox) is started
again for a few seconds, up to three times, and compared again with all its files.
"""
import argparse, json, os, shutil, signal, socket, statistics, subprocess, sys, tempfile, time
import urllib.parse, urllib.request

STARTED = []

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def start_influx(folder, http, rpc):
    conf = os.path.join(folder, "influxdb.conf")
    with open(conf, "w") as f:
        f.write(f"""reporting-disabled = true
bind-address = "127.0.0.1:{rpc}"
[meta]
  dir = "{folder}/meta"
  logging-enabled = false
[data]
  dir = "{folder}/data"
  wal-dir = "{folder}/wal"
  query-log-enabled = false
[http]
  bind-address = "127.0.0.1:{http}"
  log-enabled = false
[logging]
  level = "error"
[monitor]
  store-enabled = false
""")
    p = subprocess.Popen(["/usr/bin/influxd", "-config", conf], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    STARTED.append(p)
    for _ in range(600):
        try:
            if urllib.request.urlopen(f"http://127.0.0.1:{http}/ping", timeout=1).status == 204:
                return p
        except Exception:
            time.sleep(0.1)
    sys.exit("influxd did not come up")

def query(http, q):
    data = urllib.parse.urlencode({"q": q, "db": "plant"}).encode()
    return json.load(urllib.request.urlopen(f"http://127.0.0.1:{http}/query", data, timeout=60))

def counts(http):
    out = {}
    r = query(http, "SELECT count(seq) FROM vantrel GROUP BY station, channel")
    for s in r["results"][0].get("series", []):
        out[(s["tags"]["station"], s["tags"]["channel"])] = s["values"][0][1]
    return out

def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])

def main():
    a = argparse.ArgumentParser()
    a.add_argument("build"); a.add_argument("--loggers", type=int, default=100)
    a.add_argument("--seconds", type=int, default=60); a.add_argument("--outage", type=int, default=30)
    o = a.parse_args()
    logger = os.path.join(o.build, "vantrel-logger")
    root = tempfile.mkdtemp(prefix="historian-load-")
    http, rpc = free_port(), free_port()
    os.makedirs(f"{root}/influx")
    db = start_influx(f"{root}/influx", http, rpc)
    query(http, "CREATE DATABASE plant")
    open(f"{root}/empty.conf", "w").close()
    env = dict(os.environ, LC_ALL="C", HOME=f"{root}/home")
    procs = []
    for i in range(o.loggers):
        d = f"{root}/s{i}"
        procs.append(subprocess.Popen(
            [logger, "--config", f"{root}/empty.conf", "--folder", f"{d}/files", "--state",
             f"{d}/state", "--simulate", "ramp", "--interval", "100", "--station", f"s{i}",
             "--influx-url", f"http://127.0.0.1:{http}", "--influx-db", "plant"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env))
        STARTED.append(procs[-1])
    time.sleep(2)
    t0 = time.monotonic(); c0 = {p.pid: cpu_ticks(p.pid) for p in procs}
    time.sleep(o.seconds)
    t1 = time.monotonic(); c1 = {p.pid: cpu_ticks(p.pid) for p in procs}
    hz = os.sysconf("SC_CLK_TCK")
    cpu = [100.0 * (c1[p.pid] - c0[p.pid]) / hz / (t1 - t0) for p in procs]
    print(f"CPU per logger over {t1 - t0:.0f} s: median {statistics.median(cpu):.2f} %, "
          f"max {max(cpu):.2f} % of one core")

    before = sum(counts(http).values())
    db.send_signal(signal.SIGTERM); db.wait()
    time.sleep(o.outage)
    db = start_influx(f"{root}/influx", http, rpc)
    back = time.monotonic()
    # The backlog: what the loggers took while it was down, written once it is back.
    expected_rate = o.loggers * 2 * 10
    first, last, n = None, None, sum(counts(http).values())
    while time.monotonic() - back < 120:
        time.sleep(0.5)
        m = sum(counts(http).values())
        now = time.monotonic()
        if m > n and first is None:
            first = (now, n)
        live = expected_rate * (now - back)
        if first and m >= before + expected_rate * (o.outage + (now - back)) * 0.99:
            last = (now, m)
            break
        n = m
    if first and last:
        print(f"catch-up after a {o.outage} s outage: {last[1] - first[1]} points in "
              f"{last[0] - first[0]:.1f} s = {(last[1] - first[1]) / max(0.1, last[0] - first[0]):.0f} "
              f"points/s (first write {first[0] - back:.1f} s after influxd was back)")
    else:
        print("catch-up: not measured (the backlog did not drain within 120 s)")

    for p in procs:
        p.send_signal(signal.SIGTERM)
    for p in procs:
        p.wait(timeout=120)
    time.sleep(1)

    def differing(stations, say):
        got = counts(http)
        short = set()
        for i in stations:
            for ch in (1, 2):
                lines = 0
                for name in os.listdir(f"{root}/s{i}/files"):
                    if name.startswith(f"CH{ch}_"):
                        with open(f"{root}/s{i}/files/{name}", "rb") as f:
                            lines += f.read().count(b"\n")
                if got.get((f"s{i}", str(ch)), 0) != lines:
                    short.add(i)
                    if say:
                        print(f"s{i} CH{ch}: {got.get((f's{i}', str(ch)), 0)} points, {lines} lines")
        return got, short

    got, short = differing(range(o.loggers), True)
    bad = len(short)
    print(f"{o.loggers} loggers: {sum(got.values())} points stored; stations whose count differs "
          f"from their files at the stop: {bad}")
    # A stop sends for at most 3 s; what it could not is in the outbox for the next start.
    # Start those stations once more: their backlog, and the new run's samples, go.
    for attempt in range(3):
        if not short:
            break
        again = []
        for i in sorted(short):
            d = f"{root}/s{i}"
            again.append(subprocess.Popen(
                [logger, "--config", f"{root}/empty.conf", "--folder", f"{d}/files", "--state",
                 f"{d}/state", "--simulate", "ramp", "--interval", "100", "--station", f"s{i}",
                 "--influx-url", f"http://127.0.0.1:{http}", "--influx-db", "plant"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env))
            STARTED.append(again[-1])
        time.sleep(3)
        for p in again:
            p.send_signal(signal.SIGTERM)
        for p in again:
            p.wait(timeout=120)
        time.sleep(1)
        got, short = differing(sorted(short), False)
        print(f"after starting them again: {sum(got.values())} points stored; stations whose "
              f"count differs from their files: {len(short)}")
    bad = len(short)
    db.send_signal(signal.SIGTERM); db.wait()
    shutil.rmtree(root, ignore_errors=True)
    return 1 if bad else 0

if __name__ == "__main__":
    try:
        sys.exit(main())
    finally:
        for p in list(STARTED):
            if p.poll() is None:
                p.kill()
