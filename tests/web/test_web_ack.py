#!/usr/bin/python3
"""Acknowledging from the page: refused without a session (no buttons on the page, the
server answers 401 and the alarm stays as it was), a wrong password said on the page, and
with the right one the Acknowledge button acknowledges that alarm."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as h  # noqa: E402

PASSWORD = "correct horse 7"
# CH1 has a latching level at 50 %LEL: the simulated swing raises it within a second and
# it waits for its acknowledgement.
ALARM_SETTINGS = """[Alarms]
Level1Direction0=Rising
Level1Value0=50
Level1Hysteresis0=0
Level1Delay0=0
Level1Latching0=True
"""


def waiting(alarm):
    # "returned": latched, its value back, and still waiting.
    return alarm["state"] in ("unacknowledged", "returned")


class Acknowledge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.logger = h.Logger(settings=ALARM_SETTINGS, password=PASSWORD)
        cls.driver = h.browser(width=1000, height=1200)

    @classmethod
    def tearDownClass(cls):
        h.close_browser(cls.driver)
        cls.logger.close()

    def alarms(self):
        status, state = self.logger.api("/api/state")
        self.assertEqual(status, 200)
        return state["alarms"]

    def waiting_alarm(self):
        return h.wait_until(lambda: next((a for a in self.alarms() if waiting(a)), None), 60,
                            "an alarm waiting for its acknowledgement")

    def buttons(self):
        """The alarm ids of the Acknowledge buttons (read at once: the rows are replaced
        whenever the list changes)."""
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#alarmRows button.ack')].map(b => b.dataset.id);")

    def click_acknowledge(self, alarm_id):
        from selenium.common.exceptions import StaleElementReferenceException

        def click():
            try:
                self.driver.find_element(
                    "css selector", "#alarmRows button.ack[data-id='%s']" % alarm_id).click()
                return True
            except StaleElementReferenceException:
                return False
        h.wait_until(click, 20, "a click on the Acknowledge button")

    def test_acknowledge_needs_the_password(self):
        driver = self.driver
        alarm = self.waiting_alarm()
        driver.get(self.logger.url + "/")
        h.wait_until(lambda: driver.find_elements("css selector", "#alarmRows tr"), 30,
                     "the alarm list on the page")
        self.assertEqual(self.buttons(), [], "no Acknowledge button while logged out")
        self.assertFalse(driver.find_element("id", "ackAll").is_displayed())
        self.assertTrue(driver.find_element("id", "password").is_displayed())

        # Straight at the server, with no session or a made-up one: refused, nothing changes.
        made_up = "vantrel-session=" + "0" * 32
        for headers in ({"X-Vantrel": "ack"}, {"X-Vantrel": "ack", "Cookie": made_up}):
            for body in ({"id": alarm["id"]}, {"all": True}):
                status, _ = self.logger.api("/api/ack", body, headers)
                self.assertEqual(status, 401, "%s %s" % (headers, body))
        self.assertTrue(any(a["id"] == alarm["id"] and waiting(a) for a in self.alarms()),
                        "a refused acknowledge changed the alarm")

        # A wrong password: said on the page, still no buttons.
        field = driver.find_element("id", "password")
        field.send_keys("not it")
        field.submit()
        h.wait_until(lambda: driver.find_element("id", "loginMessage").text == "wrong password", 20,
                     "the page to say the password is wrong")
        self.assertEqual(self.buttons(), [])

        # The right one: logged in, buttons, and the cookie is out of the page's reach.
        field = driver.find_element("id", "password")
        field.send_keys(PASSWORD)
        field.submit()
        h.wait_until(lambda: driver.find_element("id", "loggedIn").is_displayed(), 20,
                     "the page to say it is logged in")
        self.assertNotIn("vantrel-session", driver.execute_script("return document.cookie;"))
        h.wait_until(lambda: str(alarm["id"]) in self.buttons(), 20, "the alarm's Acknowledge button")
        self.assertTrue(driver.find_element("id", "ackAll").is_displayed())
        self.click_acknowledge(alarm["id"])
        h.wait_until(lambda: not any(a["id"] == alarm["id"] and waiting(a) for a in self.alarms()), 20,
                     "the alarm to be acknowledged")
        h.wait_until(lambda: str(alarm["id"]) not in self.buttons(), 20,
                     "the page to drop the acknowledged alarm's button")
        self.assertEqual(driver.find_element("id", "ackMessage").text, "")


if __name__ == "__main__":
    h.run_tests(__name__)
