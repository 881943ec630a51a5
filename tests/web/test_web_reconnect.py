#!/usr/bin/python3
"""The page through outages: the logger stopped for 5 s (SIGSTOP: the stream stalls and
then goes on), and the connection cut between browser and logger for 5 s (the page
reconnects and resumes from its last event). After both, every tick came once, in order,
and each sample is its line of the logger's file. A cut longer than the server holds ticks
for ends in a gap: the page goes on from the oldest tick held and reloads its trends."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as h  # noqa: E402

OUTAGE_S = 5
HELD_TICKS = 65536


class Reconnect(unittest.TestCase):
    def start(self, interval=10):
        self.logger = h.Logger(interval=interval)
        self.addCleanup(self.logger.close)
        self.relay = h.Relay(self.logger.port)
        self.addCleanup(self.relay.close)
        self.driver = h.browser()
        self.addCleanup(h.close_browser, self.driver)
        self.driver.get(self.relay.url + "/")

    def link(self):
        return self.driver.find_element("id", "link").text

    def wait_past(self, tick, what):
        return h.wait_until(lambda: (lambda t: t if t["lastTick"] >= tick else None)(
            h.page_ticks(self.driver)), 60, what)

    def test_outages_lose_and_repeat_nothing(self):
        self.start()
        driver = self.driver
        h.wait_for_samples(driver, 1, 100)

        # The logger stopped: nothing comes, nothing is lost.
        self.logger.pause()
        try:
            time.sleep(0.5)
            before = h.page_ticks(driver)["lastTick"]
            time.sleep(OUTAGE_S - 0.5)
            self.assertEqual(h.page_ticks(driver)["lastTick"], before,
                             "ticks while the logger was stopped")
        finally:
            self.logger.resume()
        self.wait_past(before + 300, "ticks after the logger went on")

        # The connection cut: the page says so, and comes back by itself.
        self.relay.cut()
        try:
            h.wait_until(lambda: self.link() == "reconnecting", 20, "the page to see the cut")
            cut_at = h.page_ticks(driver)["lastTick"]
            time.sleep(OUTAGE_S)
            self.assertEqual(h.page_ticks(driver)["lastTick"], cut_at, "ticks through a cut")
        finally:
            self.relay.mend()
        # The server went on meanwhile: the page catches up past what it recorded then.
        self.wait_past(cut_at + OUTAGE_S * 100 + 300, "ticks after the cut")
        h.wait_until(lambda: self.link() == "live", 20, "the page to say it is live again")

        ticks = h.page_ticks(driver)
        kept = driver.execute_script("return window.vantrelDebug.samples(1);")
        self.assertEqual((ticks["holes"], ticks["repeats"], ticks["gaps"]), (0, 0, 0))
        recent = ticks["recent"]
        self.assertLessEqual(recent[0], before - 50, "the kept ticks reach back before both outages")
        self.assertEqual(recent, list(range(recent[0], recent[-1] + 1)),
                         "every tick once, in order")

        self.logger.stop()
        rows = self.logger.csv(1)
        for s in h.recorded(self, kept, "CH1"):
            self.assertEqual((s["ad"], s["current"], s["value"]), rows[s["i"]][:3],
                             "CH1 sample %d (tick %d)" % (s["i"], s["tick"]))

    def test_a_cut_longer_than_the_server_holds_ends_in_a_gap(self):
        # 1 ms ticks, so that the server's ring turns over within about a minute.
        self.start(interval=1)
        driver = self.driver
        h.wait_for_samples(driver, 1, 100)
        self.relay.cut()
        try:
            h.wait_until(lambda: self.link() == "reconnecting", 20, "the page to see the cut")
            cut_at = h.page_ticks(driver)["lastTick"]
            h.wait_until(lambda: self.logger.api("/api/state")[1]["last"] > cut_at + HELD_TICKS + 1000,
                         240, "the server's ring to turn over")
        finally:
            self.relay.mend()
        # The stream says gap, then goes on from the oldest tick it holds.
        self.wait_past(cut_at + HELD_TICKS + 2000, "ticks after the gap")
        ticks = h.page_ticks(driver)
        self.assertEqual((ticks["gaps"], ticks["holes"], ticks["repeats"]), (1, 0, 0))
        self.assertGreater(ticks["recent"][0], cut_at, "the kept ticks are those after the gap")

        # The trend was fetched anew and follows the live samples again.
        def settled():
            s = driver.execute_script("return {t: window.vantrelDebug.trend(1),"
                                      " last: window.vantrelDebug.samples(1, 1)[0]};")
            t = s["t"]
            return s if not t["loading"] and not t["detail"] and t["to"] == s["last"]["i"] + 1 else None
        snapshot = h.wait_until(settled, 30, "the trend to follow the samples after the gap")
        kept = driver.execute_script("return window.vantrelDebug.samples(1);")

        self.logger.stop()
        rows = self.logger.csv(1)
        h.check_trend(self, snapshot["t"], rows, "CH1 after the gap")
        for s in h.recorded(self, kept, "CH1"):
            self.assertEqual((s["ad"], s["current"], s["value"]), rows[s["i"]][:3],
                             "CH1 sample %d (tick %d)" % (s["i"], s["tick"]))


if __name__ == "__main__":
    h.run_tests(__name__)
