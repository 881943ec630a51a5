#!/usr/bin/python3
"""The page in a real browser against the logger: what it shows, sample for sample, is
what the logger's CSV files hold, and its trend is the files' min/max per column, in
detail, in columns, while it grows live, zoomed and back to the whole span; the browser's
console stays free of errors (a refusal by the content security policy shows there)."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as h  # noqa: E402

SNAPSHOT = """
const d = window.vantrelDebug;
const c = arguments[0];
return {trend: d.trend(c), last: d.samples(c, 1)[0], ticks: d.ticks()};
"""


class LiveView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.logger = h.Logger()
        cls.driver = h.browser()
        cls.driver.get(cls.logger.url + "/")

    @classmethod
    def tearDownClass(cls):
        h.close_browser(cls.driver)
        cls.logger.close()

    def settled_trend(self, channel, condition, what, timeout=120):
        """A trend snapshot once it is not loading and `condition` holds for it."""
        def look():
            s = self.driver.execute_script(SNAPSHOT, channel)
            return s if s["trend"] and not s["trend"]["loading"] and condition(s) else None
        return h.wait_until(look, timeout, what)

    def test_readings_and_trend_follow_the_files(self):
        driver = self.driver
        kept = {1: [], 2: []}
        snapshots = []

        # Early: few samples, every one a point of the trend.
        early = self.settled_trend(1, lambda s: s["last"] and s["last"]["i"] >= 200,
                                   "200 samples recorded")
        self.assertTrue(early["trend"]["detail"], "a short recording is shown sample by sample")
        snapshots.append(("detail", early["trend"], early["last"]))

        # The readings on screen are the latest sample's, with their units. The screen
        # follows at the next frame: look until it shows the newest sample.
        shown = h.wait_until(lambda: driver.execute_script("""
            const d = window.vantrelDebug, out = [];
            for (const c of [1, 2]) {
                const root = document.getElementById('ch' + c);
                const last = d.samples(c, 1)[0];
                const value = root.querySelector('.value').textContent;
                if (!last || value !== String(last.value))
                    return null;
                out.push({channel: c, last, value,
                          unit: root.querySelector('.unit').textContent,
                          current: root.querySelector('.current').textContent,
                          klass: root.querySelector('.class').textContent});
            }
            return out;"""), 10, "the screen to show the newest sample")

        # Later: more samples than two a pixel column, so columns that grew live.
        width = early["trend"]["width"]
        late = self.settled_trend(1, lambda s: s["last"]["i"] > 3 * width and not s["trend"]["detail"],
                                  "the trend to go over to columns")
        snapshots.append(("columns", late["trend"], late["last"]))
        self.assertEqual(late["trend"]["from"], 0)
        self.assertEqual(late["trend"]["to"], late["last"]["i"] + 1,
                         "the whole span reaches the newest live sample")

        # Drag across a tenth of the chart: that stretch alone, sample by sample.
        from selenium.webdriver.common.action_chains import ActionChains
        over = driver.find_element("css selector", "#trend1 .u-over")
        size = over.size
        span_before = late["trend"]["to"]
        ActionChains(driver).move_to_element_with_offset(over, int(-size["width"] * 0.1), 0) \
            .click_and_hold().move_by_offset(int(size["width"] * 0.1), 0).release().perform()
        zoomed = self.settled_trend(1, lambda s: s["trend"]["zoomed"], "the zoomed stretch")
        z = zoomed["trend"]
        self.assertGreater(z["from"], 0)
        self.assertLess(z["to"], span_before)
        self.assertLessEqual(z["to"] - z["from"], span_before // 5, "a tenth of the span, about")
        self.assertTrue(z["detail"], "a stretch of %d samples fits in detail" % (z["to"] - z["from"]))
        snapshots.append(("zoomed", z, zoomed["last"]))
        time.sleep(1)
        still = self.driver.execute_script(SNAPSHOT, 1)["trend"]
        self.assertEqual((still["from"], still["to"]), (z["from"], z["to"]),
                         "live samples do not move a zoomed stretch")

        ActionChains(driver).double_click(over).perform()
        back = self.settled_trend(1, lambda s: not s["trend"]["zoomed"] and s["trend"]["from"] == 0,
                                  "the whole span again")
        self.assertGreaterEqual(back["trend"]["to"], span_before)
        snapshots.append(("whole again", back["trend"], back["last"]))

        # Nothing the page does is refused by its content security policy or fails.
        troubles = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(troubles, [], "errors in the browser's console")

        ch2 = self.settled_trend(2, lambda s: s["last"]["i"] > 3 * width, "CH2's trend")

        def kept_samples(c):
            return driver.execute_script("return window.vantrelDebug.samples(arguments[0]);", c)

        # A busy machine samples fewer ticks in the steps above: wait for enough to compare.
        h.wait_until(lambda: all(sum(1 for s in kept_samples(c) if s["i"] >= 0) > 1000
                                 for c in (1, 2)), 120, "a thousand recorded samples a channel")
        for c in (1, 2):
            kept[c] = kept_samples(c)
        ticks = h.page_ticks(driver)

        self.logger.stop()
        rows = {c: self.logger.csv(c) for c in (1, 2)}
        for c in (1, 2):
            self.assertGreater(len(rows[c]), 3 * width, "CH%d's file" % c)

        for label, trend, _ in snapshots:
            h.check_trend(self, trend, rows[1], "CH1 " + label)
        h.check_trend(self, ch2["trend"], rows[2], "CH2 columns")

        # Sample for sample: every kept sample is its line of the file.
        for c in (1, 2):
            samples = h.recorded(self, kept[c], "CH%d" % c)
            self.assertGreater(len(samples), 1000)
            for s in samples:
                self.assertEqual((s["ad"], s["current"], s["value"]), rows[c][s["i"]][:3],
                                 "CH%d sample %d (tick %d)" % (c, s["i"], s["tick"]))
        self.assertEqual((ticks["holes"], ticks["repeats"], ticks["gaps"]), (0, 0, 0))

        for view in shown:
            c = view["channel"]
            ad, current, value, unit = rows[c][view["last"]["i"]]
            where = "CH%d on screen" % c
            self.assertEqual(float(view["value"]), value, where)
            self.assertEqual(view["unit"], unit, where)
            self.assertEqual(view["current"], "%s mA" % view["last"]["current"], where)
            self.assertEqual(float(view["current"].split()[0]), current, where)
            self.assertIn(view["klass"], ("measuring", "saturated-low", "saturated-high",
                                          "failure-low", "failure-high"), where)

if __name__ == "__main__":
    h.run_tests(__name__)
