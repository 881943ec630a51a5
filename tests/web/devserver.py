#!/usr/bin/python3
"""A stand-in for the logger's web server, for working on the page alone.

It serves plant/web/ and made-up ticks (a slow sine on CH1, a ramp on CH2) the way the
server answers: /api/state, /api/events, /api/trend, /api/login, /api/ack. The password
is "test". Not a test and not run by CTest: the browser tests run against the real logger.

    python3 tests/web/devserver.py [--port 8088] [--interval 10] [--recorded 50000]

With --wave FILE (lines "ch1;ch2" of A/D readings, looped) it plays those readings from
the first tick on, both channels recorded, and with --csv-folder DIR it writes them at
SIGTERM as the logger writes its files: with VANTREL_WEB_STANDIN=1 the browser tests run
against it, to try the tests themselves before the server is there.
"""

import argparse
import json
import math
import os
import secrets
import signal
import threading
import time
from datetime import datetime, timedelta, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "plant", "web")
FILES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/app.js": ("app.js", "text/javascript; charset=utf-8"),
    "/app.css": ("app.css", "text/css; charset=utf-8"),
    "/uPlot.iife.min.js": ("uPlot.iife.min.js", "text/javascript; charset=utf-8"),
    "/uPlot.min.css": ("uPlot.min.css", "text/css; charset=utf-8"),
    "/uPlot-LICENSE": ("uPlot-LICENSE", "text/plain; charset=utf-8"),
}
CSP = ("default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
       "connect-src 'self'; frame-ancestors 'none'")
HELD = 65536
PASSWORD = "test"


def stamp(t):
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)


def reading(ad, low, high):
    current = round(4 + 16 * ad / 255, 1)
    value = round(low + (high - low) * (current - 4) / 16, 1)
    if current < 3.8:
        klass = "failure-low"
    elif current > 20.5:
        klass = "failure-high"
    else:
        klass = "measuring"
    return current, value, klass


def number(v):
    return ("%.15g" % v)


class Plant:
    def __init__(self, interval_ms, recorded, wave=None, password=PASSWORD):
        self.lock = threading.Condition()
        self.wave_lines = wave
        self.password = password
        if wave:
            recorded = 0
        self.interval = interval_ms
        self.channels = [{"unit": "%LEL", "low": 0, "high": 100},
                         {"unit": "%LEL", "low": 0, "high": 100}]
        self.started = datetime.now(timezone.utc)
        self.logs = [[self.wave(0, n) for n in range(recorded)], []]
        self.starts = [self.started - timedelta(milliseconds=recorded * interval_ms), None]
        if wave:
            self.starts[1] = self.started
        self.ring = []
        self.tick = -1
        self.alarms = [{"id": 2, "channel": 1, "name": "Level 2", "state": "unacknowledged",
                        "since": stamp(self.started), "value": 45.1, "unit": "%LEL"}]
        self.sessions = set()
        self.recording_events = []
        self.times = []

    def write_csv(self, folder):
        os.makedirs(folder, exist_ok=True)
        with self.lock:
            for c in range(2):
                name = os.path.join(folder, "CH%d_%s.CSV" % (c + 1, self.started.strftime("%Y%m%d-%H%M%S")))
                with open(name, "w", newline="") as f:
                    for i, ad in enumerate(self.logs[c]):
                        current, value, _ = reading(ad, self.channels[c]["low"], self.channels[c]["high"])
                        t = self.times[i] if i < len(self.times) else self.started
                        f.write('%d;"%s";%d;%s;%s;%s\r\n' % (i, t.isoformat(), ad, number(current),
                                                           number(value), self.channels[c]["unit"]))

    def wave(self, c, n):
        if self.wave_lines:
            return self.wave_lines[n % len(self.wave_lines)][c]
        if c == 0:
            return int(127.5 + 100 * math.sin(n / 300.0) + (n * 7919 % 23) - 11)
        return n % 256

    def step(self):
        with self.lock:
            self.tick += 1
            t = self.started + timedelta(milliseconds=self.tick * self.interval)
            if self.tick == 500 and not self.wave_lines:
                self.starts[1] = t
                self.recording_events.append({"channel": 2, "count": 0, "startUtc": stamp(t)})
            ch = []
            for c in range(2):
                log = self.logs[c]
                ad = self.wave(c, len(log) if self.starts[c] else self.tick)
                current, value, klass = reading(ad, self.channels[c]["low"], self.channels[c]["high"])
                i = -1
                if self.starts[c]:
                    i = len(log)
                    log.append(ad)
                alarm = "unacknowledged" if c == 0 and self.alarms[0]["state"] == "unacknowledged" else (
                    "active" if c == 0 else "none")
                ch.append({"ad": ad, "current": current, "value": value, "class": klass,
                           "alarm": alarm, "i": i})
            self.ring.append({"tick": self.tick, "time": stamp(t), "ch": ch})
            self.times.append(t)
            if len(self.ring) > HELD:
                del self.ring[0]
            self.lock.notify_all()

    def run(self):
        next_at = time.monotonic()
        while True:
            next_at += self.interval / 1000.0
            self.step()
            time.sleep(max(0.0, next_at - time.monotonic()))

    def state(self, logged_in):
        with self.lock:
            chans = []
            for c in range(2):
                rec = None
                if self.starts[c]:
                    rec = {"count": len(self.logs[c]), "startUtc": stamp(self.starts[c])}
                chans.append(dict(self.channels[c], channel=c + 1, recording=rec))
            return {"station": "dev-bench", "intervalMs": self.interval, "loggedIn": logged_in,
                    "channels": chans, "alarms": list(self.alarms), "last": self.tick}

    def value_of(self, c, ad):
        return reading(ad, self.channels[c]["low"], self.channels[c]["high"])[1]

    def trend(self, c, width, first, end):
        with self.lock:
            log = self.logs[c][:]
        count = len(log)
        first = 0 if first is None else max(0, min(first, count))
        end = count if end is None else max(first, min(end, count))
        answer = {"channel": c + 1, "count": count, "from": first, "to": end}
        n = end - first
        if n <= 2 * width:
            answer["detail"] = True
            answer["samples"] = [{"i": i, "ad": log[i], "value": self.value_of(c, log[i])}
                                 for i in range(first, end)]
            return answer
        answer["detail"] = False
        cols = []
        for k in range(width):
            a = first + k * n // width
            b = first + (k + 1) * n // width
            if a == b:
                continue
            part = log[a:b]
            lo, hi = min(part), max(part)
            cols.append({"i": a, "minAd": lo, "maxAd": hi, "min": self.value_of(c, lo),
                         "max": self.value_of(c, hi)})
        answer["columns"] = cols
        return answer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    plant = None

    def log_message(self, *args):
        pass

    def common(self, status, ctype, length, api):
        self.send_response(status)
        self.send_header("Content-Security-Policy", CSP)
        self.send_header("X-Content-Type-Options", "nosniff")
        if api:
            self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Type", ctype)
        if length is not None:
            self.send_header("Content-Length", str(length))

    def reply(self, status, body, extra=()):
        data = json.dumps(body).encode()
        self.common(status, "application/json", len(data), True)
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def session(self):
        for part in self.headers.get("Cookie", "").split(";"):
            k, _, v = part.strip().partition("=")
            if k == "vantrel-session" and v in self.plant.sessions:
                return True
        return False

    def do_GET(self):
        url = urlparse(self.path)
        q = {k: v[0] for k, v in parse_qs(url.query).items()}
        if url.path in FILES:
            name, ctype = FILES[url.path]
            with open(os.path.join(WEB, name), "rb") as f:
                data = f.read()
            self.common(200, ctype, len(data), False)
            self.end_headers()
            self.wfile.write(data)
        elif url.path == "/api/state":
            self.reply(200, self.plant.state(self.session()))
        elif url.path == "/api/trend":
            c = int(q.get("ch", "1")) - 1
            width = int(q.get("width", "1"))
            if c not in (0, 1) or not 1 <= width <= 4096:
                self.reply(400, {"error": "bad request"})
                return
            first = int(q["from"]) if "from" in q else None
            end = int(q["to"]) if "to" in q else None
            self.reply(200, self.plant.trend(c, width, first, end))
        elif url.path == "/api/events":
            after = self.headers.get("Last-Event-ID") or q.get("from")
            self.events(int(after) if after is not None else None)
        else:
            self.reply(404, {"error": "not found"})

    def send_event(self, kind, data, ident=None):
        text = "event: %s\n" % kind
        if ident is not None:
            text += "id: %d\n" % ident
        text += "data: %s\n\n" % json.dumps(data)
        self.wfile.write(text.encode())
        self.wfile.flush()

    def events(self, after):
        plant = self.plant
        self.common(200, "text/event-stream", None, True)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        with plant.lock:
            if after is None:
                after = plant.tick
            oldest = plant.ring[0]["tick"] if plant.ring else 0
            alarms = [dict(a) for a in plant.alarms]
            events_seen = len(plant.recording_events)
            gap = after + 1 < oldest
            if gap:
                after = oldest - 1
            # The first batch is taken with the gap's oldest tick, before the ring turns.
            first = plant.ring[max(0, after + 1 - oldest):]
        try:
            if gap:
                self.send_event("gap", {"first": oldest})
            self.send_event("alarms", alarms)
            if first:
                after = first[-1]["tick"]
                self.send_event("sample", first, after)
            last_keep = time.monotonic()
            while True:
                with plant.lock:
                    plant.lock.wait(0.1)
                    oldest = plant.ring[0]["tick"] if plant.ring else 0
                    ticks = plant.ring[max(0, after + 1 - oldest):]
                    alarms_now = [dict(a) for a in plant.alarms]
                    new_recordings = plant.recording_events[events_seen:]
                    events_seen = len(plant.recording_events)
                for r in new_recordings:
                    self.send_event("recording", r)
                if alarms_now != alarms:
                    alarms = alarms_now
                    self.send_event("alarms", alarms)
                if ticks:
                    after = ticks[-1]["tick"]
                    self.send_event("sample", ticks, after)
                if time.monotonic() - last_keep > 15:
                    self.wfile.write(b": keep-alive\n\n")
                    self.wfile.flush()
                    last_keep = time.monotonic()
                time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError):
            return

    def do_POST(self):
        url = urlparse(self.path)
        length = int(self.headers.get("Content-Length", "0"))
        if length > 1024:
            self.reply(413, {"error": "too large"})
            return
        try:
            body = json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            self.reply(400, {"error": "bad request"})
            return
        if url.path == "/api/login":
            if body.get("password") != self.plant.password:
                self.reply(403, {"error": "wrong password"})
                return
            token = secrets.token_hex(16)
            self.plant.sessions.add(token)
            self.reply(200, {"ok": True}, [("Set-Cookie", "vantrel-session=%s; HttpOnly; SameSite=Strict; Path=/" % token)])
        elif url.path == "/api/ack":
            if not self.session() or self.headers.get("X-Vantrel") != "ack":
                self.reply(401, {"error": "not logged in"})
                return
            with self.plant.lock:
                for a in self.plant.alarms:
                    if body.get("all") or a["id"] == body.get("id"):
                        a["state"] = "active"
            self.reply(200, {"ok": True})
        else:
            self.reply(404, {"error": "not found"})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8088)
    parser.add_argument("--interval", type=int, default=10)
    parser.add_argument("--recorded", type=int, default=50000)
    parser.add_argument("--wave")
    parser.add_argument("--csv-folder")
    parser.add_argument("--password", default=PASSWORD)
    args = parser.parse_args()
    wave = None
    if args.wave:
        with open(args.wave) as f:
            wave = [tuple(int(v) for v in line.split(";")) for line in f if line.strip()]
    Handler.plant = Plant(args.interval, args.recorded, wave, args.password)

    def stop(*_):
        if args.csv_folder:
            Handler.plant.write_csv(args.csv_folder)
        os._exit(0)
    signal.signal(signal.SIGTERM, stop)
    threading.Thread(target=Handler.plant.run, daemon=True).start()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print("serving on http://127.0.0.1:%d/" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
