#!/usr/bin/python3
"""The web page's JavaScript heap over a long look: it must stay flat.

bench/web_heap.py BUILD_DIR [--minutes 10] [--every 10] [--interval 10] [--url URL]

Starts vantrel-logger (BUILD_DIR/vantrel-logger, simulated card, --interval ms, its web
view on a free port of loopback) or, with --url, looks at a server that runs already; opens
the page in headless Chromium (chromium, chromium-driver, python3-selenium) and every
--every seconds asks the DevTools protocol for a garbage collection and then
Performance.getMetrics' JSHeapUsedSize and the page's DOM node count. Prints each sample,
then start, end and maximum. With VANTREL_WEB_STANDIN=1 and no --url it looks at
tests/web/devserver.py instead of the logger.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import webharness as h  # noqa: E402


def metrics(driver):
    driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    got = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    values = {m["name"]: m["value"] for m in got}
    return values["JSHeapUsedSize"], values.get("Nodes", 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", default="build/release")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--every", type=float, default=10)
    parser.add_argument("--interval", type=int, default=10)
    parser.add_argument("--url")
    args = parser.parse_args()

    logger = None
    if args.url:
        url = args.url.rstrip("/")
    else:
        sys.argv[1:] = [os.path.join(args.build_dir, "vantrel-logger")]
        try:
            h.check_prerequisites()
        except h.Skip as why:
            sys.exit("web_heap: " + str(why))
        logger = h.Logger(interval=args.interval)
        url = logger.url
    driver = h.browser(width=1280, height=1000)
    try:
        driver.get(url + "/")
        h.wait_for_samples(driver, 1, 10)
        driver.execute_cdp_cmd("Performance.enable", {})
        samples = []
        end = time.monotonic() + args.minutes * 60
        while True:
            heap, nodes = metrics(driver)
            ticks = h.page_ticks(driver)
            samples.append(heap)
            print("%7.0f s  heap %8.0f kB  DOM nodes %5d  last tick %d  holes %d"
                  % (args.minutes * 60 - (end - time.monotonic()), heap / 1024, nodes,
                     ticks["lastTick"], ticks["holes"]), flush=True)
            if time.monotonic() >= end:
                break
            time.sleep(min(args.every, max(0.0, end - time.monotonic())))
        print("JSHeapUsedSize: start %.0f kB, end %.0f kB, max %.0f kB (%d samples over %.1f min)"
              % (samples[0] / 1024, samples[-1] / 1024, max(samples) / 1024, len(samples),
                 args.minutes))
    finally:
        h.close_browser(driver)
        if logger:
            logger.close()


if __name__ == "__main__":
    main()
