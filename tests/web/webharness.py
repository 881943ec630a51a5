"""What the browser tests share: the logger as a process with its web view on a free port,
headless Chromium through Selenium, the logger's CSV files read back, and a TCP relay the
tests can cut to make a real outage between browser and server.

A test script is run as `python3 test_x.py <path of vantrel-logger>` and exits 77 (CTest's
skip) when the browser packages are missing or the logger has no web view yet.
"""

import glob
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# VANTREL_WEB_STANDIN=1: the tests run against tests/web/devserver.py instead of the logger,
# to try the tests themselves (never the way they count).
STANDIN = os.environ.get("VANTREL_WEB_STANDIN") == "1"


class Skip(Exception):
    pass


def logger_path():
    if len(sys.argv) < 2:
        raise Skip("give the path of vantrel-logger as the first argument")
    return sys.argv[1]


def check_prerequisites():
    """Raises Skip naming what is missing."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        raise Skip("python3-selenium is not installed")
    for path, package in ((CHROMIUM, "chromium"), (CHROMEDRIVER, "chromium-driver")):
        if not os.access(path, os.X_OK):
            raise Skip("%s is not installed (%s missing)" % (package, path))
    if STANDIN:
        return
    program = logger_path()
    if not os.access(program, os.X_OK):
        raise Skip("no logger at " + program)
    out = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30).stdout
    if "--web-port" not in out:
        raise Skip("vantrel-logger has no --web-port yet (its web view is not built in)")


def run_tests(module_name):
    """unittest's main, but the whole script counts as skipped (77) when every test was."""
    try:
        check_prerequisites()
    except Skip as why:
        print("SKIPPED:", why)
        sys.exit(SKIP)
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[module_name])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(SKIP)
    sys.exit(0)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def wave_text(lines=997):
    """The simulated card's readings: a noisy slow swing on CH1 with a lone spike to 0 or
    255 every so often (a column that misses its edge sample shows), a sawtooth of steps
    on CH2. 997 lines, so the loop does not fall in step with any column width."""
    out = []
    seed = 12345
    for n in range(lines):
        seed = (seed * 1103515245 + 12345) % 2 ** 31
        noise = seed % 41 - 20
        swing = 128 + int(90 * ((n % 200) - 100) / 100) * (1 if (n // 200) % 2 else -1)
        ch1 = max(1, min(254, swing + noise))
        if seed % 53 == 0:
            ch1 = 0 if seed % 2 else 255
        ch2 = (n * 37) % 256
        out.append("%d;%d" % (ch1, ch2))
    return "\n".join(out) + "\n"


class Logger:
    """vantrel-logger in a temporary folder of its own (files, state, an empty configuration,
    its own HOME), on the C locale, with ISO stamps in its CSV files."""

    def __init__(self, extra=(), settings=None, interval=10, password=None):
        self.root = tempfile.mkdtemp(prefix="vantrel-web-")
        self.files = os.path.join(self.root, "files")
        self.state = os.path.join(self.root, "state")
        os.makedirs(self.state)
        conf = os.path.join(self.root, "empty.conf")
        open(conf, "w").close()
        if settings:
            with open(os.path.join(self.state, "Quorvane.conf"), "w") as f:
                f.write(settings)
        self.env = dict(os.environ, HOME=os.path.join(self.root, "home"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "home/config"),
                        XDG_DATA_HOME=os.path.join(self.root, "home/data"), LC_ALL="C")
        self.env.pop("STATE_DIRECTORY", None)
        self.env.pop("CREDENTIALS_DIRECTORY", None)
        self.port = free_port()
        wave = os.path.join(self.root, "wave.txt")
        with open(wave, "w") as f:
            f.write(wave_text())
        args = [logger_path(), "--config", conf, "--folder", self.files, "--state", self.state,
                "--simulate", "file:" + wave, "--interval", str(interval),
                "--stamps", "iso", "--web-port", str(self.port)]
        if password is not None:
            args += ["--web-password", self.hash_password(password)]
        if STANDIN:
            args = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "devserver.py"),
                    "--port", str(self.port), "--interval", str(interval), "--wave", wave,
                    "--csv-folder", self.files, "--password", password or ""]
        self.out = open(os.path.join(self.root, "out.txt"), "w+")
        self.process = subprocess.Popen(args + list(extra), env=self.env, stdout=self.out,
                                        stderr=subprocess.STDOUT)
        self.url = "http://127.0.0.1:%d" % self.port
        try:
            wait_until(self.answers, 30, "the logger's web view on port %d" % self.port)
        except AssertionError:
            self.stop()
            raise AssertionError("the logger did not serve: " + self.said())

    def hash_password(self, password):
        if STANDIN:
            return ""
        done = subprocess.run([logger_path(), "--web-hash-password"], input=password + "\n",
                              capture_output=True, text=True, env=self.env, timeout=60)
        line = done.stdout.strip().splitlines()[-1] if done.stdout.strip() else ""
        if done.returncode != 0 or not line.startswith("pbkdf2-sha256$"):
            raise AssertionError("--web-hash-password gave %r (%s)" % (line, done.stderr))
        return line

    def answers(self):
        if self.process.poll() is not None:
            raise AssertionError("the logger ended: " + self.said())
        try:
            with urllib.request.urlopen(self.url + "/api/state", timeout=2) as r:
                return r.status == 200
        except (urllib.error.URLError, ConnectionError, OSError):
            return False

    def said(self):
        self.out.flush()
        self.out.seek(0)
        return self.out.read()

    def api(self, path, body=None, headers=None, base=None):
        """(status, decoded JSON or None) of one request."""
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request((base or self.url) + path, data=data,
                                         headers=dict(headers or {}))
        if data is not None:
            request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, timeout=10) as r:
                return r.status, json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            text = e.read()
            try:
                return e.code, json.loads(text)
            except ValueError:
                return e.code, None

    def pause(self):
        os.kill(self.process.pid, signal.SIGSTOP)

    def resume(self):
        os.kill(self.process.pid, signal.SIGCONT)

    def stop(self):
        """SIGTERM: the logger writes its files and ends."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.process.terminate()
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)

    def csv(self, channel):
        """The channel's recording as the files hold it: (ad, current, value) per sample, in
        order, as (ad, current, value, unit) (fields: index;"stamp";A/D;current;value;unit)."""
        rows = []
        for name in sorted(glob.glob(os.path.join(self.files, "CH%d_*.CSV" % channel))):
            with open(name, encoding="latin-1") as f:
                for line in f:
                    fields = line.rstrip("\r\n").split(";")
                    if len(fields) < 6 or not fields[0].strip().isdigit():
                        continue
                    rows.append((int(fields[2]), float(fields[3]), float(fields[4]), fields[5]))
        return rows

    def close(self):
        self.stop()
        self.out.close()
        shutil.rmtree(self.root, ignore_errors=True)


class Relay:
    """A TCP relay from a port of its own to the server; cut() drops every connection and
    refuses new ones (each is closed at once) until mend()."""

    def __init__(self, target_port):
        self.target = ("127.0.0.1", target_port)
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.url = "http://127.0.0.1:%d" % self.port
        self.lock = threading.Lock()
        self.pairs = []
        self.cut_now = False
        self.running = True
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while self.running:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                if self.cut_now:
                    client.close()
                    continue
            try:
                server = socket.create_connection(self.target, timeout=5)
            except OSError:
                client.close()
                continue
            with self.lock:
                self.pairs.append((client, server))
            threading.Thread(target=self.pump, args=(client, server), daemon=True).start()

    def pump(self, a, b):
        try:
            while True:
                ready, _, _ = select.select([a, b], [], [], 0.5)
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        raise OSError("closed")
                    (b if s is a else a).sendall(data)
        except OSError:
            pass
        finally:
            for s in (a, b):
                try:
                    s.close()
                except OSError:
                    pass

    def cut(self):
        with self.lock:
            self.cut_now = True
            pairs, self.pairs = self.pairs, []
        for a, b in pairs:
            for s in (a, b):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def mend(self):
        with self.lock:
            self.cut_now = False

    def close(self):
        self.running = False
        self.cut()
        self.listener.close()


def browser(width=520, height=1100):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.mkdtemp(prefix="vantrel-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=%d,%d" % (width, height)):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.vantrel_profile = profile
    return driver


def close_browser(driver):
    profile = getattr(driver, "vantrel_profile", None)
    driver.quit()
    if profile:
        shutil.rmtree(profile, ignore_errors=True)


def page_ticks(driver):
    return driver.execute_script("return window.vantrelDebug.ticks();")


def column_ranges(trend):
    """[start, end) of each point of a trend as the page holds it."""
    x = trend["x"]
    return [(x[k], x[k + 1] if k + 1 < len(x) else trend["to"]) for k in range(len(x))]


def check_trend(test, trend, rows, label):
    """Every point of a trend as the page holds it (vantrelDebug.trend): min/max A/D and
    their values over exactly the samples of its column, the files' rows as Logger.csv gives
    them. `test` is the test case that asserts."""
    ranges = column_ranges(trend)
    test.assertTrue(ranges, label + ": no points")
    test.assertEqual(ranges[0][0], trend["from"], label + ": first column's start")
    test.assertLessEqual(trend["to"], len(rows), label + ": beyond the files")
    test.assertLessEqual(len(ranges), 2 * trend["width"] if trend["detail"] else trend["width"],
                         label + ": more points than pixel columns allow")
    for k, (a, b) in enumerate(ranges):
        test.assertLess(a, b, "%s: column %d is empty or out of order" % (label, k))
        if trend["detail"]:
            test.assertEqual(b - a, 1, "%s: a detail point covers %d samples" % (label, b - a))
        part = rows[a:b]
        low = min(part, key=lambda r: r[0])
        high = max(part, key=lambda r: r[0])
        where = "%s: column %d [%d, %d)" % (label, k, a, b)
        test.assertEqual((trend["minAd"][k], trend["maxAd"][k]), (low[0], high[0]), where)
        test.assertEqual((trend["min"][k], trend["max"][k]), (low[2], high[2]), where)


def recorded(test, kept, label):
    """The kept samples from the first recorded one on (the ticks before a recording began
    carry i = -1); once recording, every sample is recorded, one index after the other."""
    first = next((k for k, s in enumerate(kept) if s["i"] >= 0), len(kept))
    samples = kept[first:]
    for a, b in zip(samples, samples[1:]):
        test.assertEqual((b["tick"] - a["tick"], b["i"] - a["i"]), (1, 1),
                         "%s after tick %d (sample %d)" % (label, a["tick"], a["i"]))
    return samples


def wait_for_samples(driver, channel, n, timeout=60):
    return wait_until(lambda: driver.execute_script(
        "const s = window.vantrelDebug && window.vantrelDebug.samples(arguments[0], arguments[1]);"
        "return s && s.length >= arguments[1] ? s : null;", channel, n), timeout,
        "%d samples of CH%d on the page" % (n, channel))
