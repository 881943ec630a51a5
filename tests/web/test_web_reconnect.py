#!/usr/bin/python3
"""The page through two outages of 5 s: the logger stopped (SIGSTOP: the stream stalls and
then goes on), and the connection cut between browser and logger (the page reconnects and
resumes from its last event). After both, every tick came once, in order, and each sample
is its line of the logger's file."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as h  # noqa: E402

OUTAGE_S = 5


class Reconnect(unittest.TestCase):
    def setUp(self):
        self.logger = h.Logger()
        self.relay = h.Relay(self.logger.port)
        self.driver = h.browser()

    def tearDown(self):
        h.close_browser(self.driver)
        self.relay.close()
        self.logger.close()

    def link(self):
        return self.driver.find_element("id", "link").text

    def wait_past(self, tick, what):
        return h.wait_until(lambda: (lambda t: t if t["lastTick"] >= tick else None)(
            h.page_ticks(self.driver)), 60, what)

    def test_outages_lose_and_repeat_nothing(self):
        driver = self.driver
        driver.get(self.relay.url + "/")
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
        for a, b in zip(kept, kept[1:]):
            self.assertEqual(b["i"] - a["i"], 1, "CH1 after sample %d" % a["i"])
        for s in kept:
            self.assertEqual((s["ad"], s["current"], s["value"]), rows[s["i"]][:3],
                             "CH1 sample %d (tick %d)" % (s["i"], s["tick"]))


if __name__ == "__main__":
    h.run_tests(__name__)
