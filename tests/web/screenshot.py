#!/usr/bin/python3
"""The README's picture of the web view: docs/web-view.png.

tests/web/screenshot.py BUILD_DIR/vantrel-logger [--out docs/web-view.png] [--seconds 20]
tests/web/screenshot.py --url http://127.0.0.1:8088 [...]

Starts the logger (simulated card, a latching alarm on CH1 so the list has one), or looks
at a server that runs already, lets the page run --seconds and saves a 1280 x 1000 picture
from headless Chromium.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as h  # noqa: E402
from test_web_ack import ALARM_SETTINGS  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("logger", nargs="?")
    parser.add_argument("--url")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "web-view.png"))
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    logger = None
    if args.url:
        url = args.url.rstrip("/")
    else:
        sys.argv[1:] = [args.logger or ""]
        try:
            h.check_prerequisites()
        except h.Skip as why:
            sys.exit("screenshot: " + str(why))
        logger = h.Logger(settings=ALARM_SETTINGS)
        url = logger.url
    driver = h.browser(width=1280, height=1000)
    try:
        driver.get(url + "/")
        h.wait_for_samples(driver, 1, 10)
        time.sleep(args.seconds)
        driver.save_screenshot(args.out)
        print("wrote", args.out)
    finally:
        h.close_browser(driver)
        if logger:
            logger.close()


if __name__ == "__main__":
    main()
