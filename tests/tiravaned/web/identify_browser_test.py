#!/usr/bin/python3
"""The numbering and the identify patterns of the web view in a real browser, on the common rig:
100 LEDs (32 along the top and the bottom, 18 down each side) from the bottom centre clockwise,
on a UDP output that a loopback receiver reads, and a desk lamp over the bottom tenth of the
screen on 10 LEDs of its own.

usage: identify_browser_test.py TIRAVANED
Exits 77 (skipped) when Selenium or chromedriver is missing."""

import math
import shutil
import socket
import sys
import tempfile
import time

from browsersupport import Daemon, chromium, css, wait_for

CONFIG = """[daemon]
silence = 60

[output wall]
type = ddp
host = 127.0.0.1
port = {port}
leds = 100

[output desk]
type = text
file = {work}/desk.txt
leds = 10

[layout rig]
output = wall
top = 32
right = 18
bottom = 32
left = 18
start = bottom-right
offset = 16

[light desk]
output = desk
leds = 0-9
hscan = 0 1
vscan = 0.9 1
"""


def check_numbering(driver):
    lights = driver.execute_script(
        "return Array.from(document.querySelectorAll('[data-light]')).map(function (e) {"
        "  const r = e.getBoundingClientRect();"
        "  const num = e.querySelector('.num');"
        "  return {name: e.dataset.light, title: e.title, num: num ? num.textContent : null,"
        "          start: e.classList.contains('start'), frame: e.classList.contains('frame'),"
        "          z: Number(e.style.zIndex), x: r.left + r.width / 2, y: r.top + r.height / 2,"
        "          left: r.left, top: r.top, right: r.right, bottom: r.bottom}; });")
    by_name = {light["name"]: light for light in lights}
    assert len(lights) == 101, len(lights)
    # One numbering: generated names keep theirs, the LEDs count from 0.
    for i in range(100):
        title = by_name[f"rig-{i + 1}"]["title"]
        assert title.startswith(f"rig-{i + 1}: wall LED {i}"), title
    assert by_name["desk"]["title"].startswith("desk: desk LEDs 0-9"), by_name["desk"]["title"]
    # Numbers every 10th LED of the 100, every 5th of a short strip (the lamp holds 0-9 at once).
    numbered = sorted(int(light["num"]) for light in lights if light["num"] and light["name"] != "desk")
    assert numbered == list(range(0, 100, 10)), numbered
    assert by_name["desk"]["num"] == "0"
    ticks = driver.execute_script(
        "return Array.from(document.querySelectorAll('.output')).map(function (o) {"
        "  return Array.from(o.querySelectorAll('.led.tick')).map(e => Number(e.dataset.led)); });")
    assert ticks == [list(range(0, 100, 10)), [0, 5]], ticks
    # The strip starts at LED 0, just left of the bottom centre, and runs to the left.
    starts = [light["name"] for light in lights if light["start"]]
    assert starts == ["rig-1", "desk"], starts
    angle = driver.execute_script(
        "const m = getComputedStyle(document.querySelector('[data-light=\"rig-1\"] .way')).transform;"
        "const v = m.slice(7, -1).split(',').map(Number); return Math.atan2(v[1], v[0]);")
    assert abs(abs(angle) - math.pi) < 0.1, angle
    # None hides another: every light shows at its centre, or is a frame (a border, hollow) above
    # the lights it covers.
    for light in lights:
        if light["frame"]:
            covered = [o for o in lights if not o["frame"] and o["left"] < light["right"] and
                       light["left"] < o["right"] and o["top"] < light["bottom"] and light["top"] < o["bottom"]]
            assert covered and all(o["z"] < light["z"] for o in covered), light["name"]
            continue
        top = driver.execute_script(
            "const e = document.elementFromPoint(arguments[0], arguments[1]);"
            "return e && e.closest('[data-light]') && e.closest('[data-light]').dataset.light;",
            light["x"], light["y"])
        assert top == light["name"], (light["name"], top)
    assert by_name["desk"]["frame"], "the lamp over the bottom is drawn as a frame"
    # A touch tells the numbers.
    driver.execute_script("document.querySelector('[data-light=\"rig-17\"]').click();")
    assert driver.execute_script("return document.getElementById('pick').textContent;") == \
        "rig-17: wall LED 16"
    driver.execute_script("document.querySelectorAll('[data-output=wall] .led')[99].click();")
    assert driver.execute_script("return document.getElementById('pick').textContent;") == \
        "wall LED 99: light rig-100"


class Receiver:
    """The DDP controller: a loopback UDP socket; a frame of 100 LEDs is one packet."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.setblocking(False)
        self.port = self.sock.getsockname()[1]
        self.leds = None

    def newest(self):
        """The LEDs of the newest packet, as (r, g, b) tuples."""
        while True:
            try:
                packet = self.sock.recv(2048)
            except BlockingIOError:
                return self.leds
            data = packet[10:]
            self.leds = [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]


def page_leds(driver, output):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('[data-output=' + arguments[0] + '] .led'))"
        ".map(function (e) { return getComputedStyle(e).backgroundColor; });", output)


def check_sides(driver, receiver):
    driver.execute_script("document.querySelector('[data-pattern=sides]').click();")
    leds = wait_for("the sides on the strip", lambda: (receiver.newest() or [None])[0] == (255, 255, 255)
                    and receiver.newest())
    assert len(leds) == 100, len(leds)
    # From LED 0 at the bottom centre: the bottom runs left (blue), up the left (yellow), along
    # the top (red), down the right (green), and the bottom again; each side at full at its end.
    for led, colour in [(15, (0, 0, 255)), (33, (255, 255, 0)), (65, (255, 0, 0)),
                        (83, (0, 255, 0)), (99, (0, 0, 255))]:
        assert leds[led] == colour, (led, leds[led])
    assert leds[1][2] < leds[15][2], "the bottom brightens along the strip"
    # The page says what the strip shows.
    wait_for("the sides on the page", lambda: page_leds(driver, "wall") == [css(c) for c in leds])
    wait_for("the pattern's status", lambda: driver.execute_script(
        "return document.getElementById('pattern-status').textContent;").startswith("Pattern sides"))


def check_walk(driver, receiver):
    driver.execute_script("document.querySelector('[data-pattern=walk]').click();")
    seen = set()
    end = time.monotonic() + 15
    while len(seen) < 4 and time.monotonic() < end:
        lit = driver.execute_script(
            "const e = document.querySelector('[data-output=wall] .led.lit');"
            "return e ? Number(e.dataset.led) : -1;")
        status = driver.execute_script("return document.getElementById('pattern-status').textContent;")
        leds = receiver.newest() or []
        on = [i for i, c in enumerate(leds) if c != (0, 0, 0)]
        # One LED at a time, the one the page marks and names.
        if len(on) == 1 and on[0] == lit and f"wall LED {lit}," in status:
            seen.add(lit)
        time.sleep(0.03)
    assert len(seen) >= 4, seen
    driver.execute_script("document.querySelector('[data-pattern=off]').click();")
    wait_for("the end of the pattern", lambda: (receiver.newest() or [(1, 1, 1)]) == [(0, 0, 0)] * 100)
    wait_for("the page without a pattern", lambda: driver.execute_script(
        "return document.getElementById('pattern-status').textContent;") == "No pattern runs.")


def main():
    daemon_path = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tiravaned-identify-")
    receiver = Receiver()
    daemon = Daemon(daemon_path, work, CONFIG.format(port=receiver.port, work=work))
    driver = None
    try:
        driver = chromium(work)
        driver.get(daemon.url)
        wait_for("the page", lambda: driver.execute_script(
            "return document.querySelectorAll('[data-light]').length;") == 101)
        check_numbering(driver)
        check_sides(driver, receiver)
        check_walk(driver, receiver)
        # Readable on a phone: nothing wider than its screen.
        driver.set_window_size(390, 844)
        assert driver.execute_script(
            "return document.documentElement.scrollWidth <= window.innerWidth;"), "wider than a phone"
    finally:
        if driver:
            driver.quit()
        daemon.stop()
        sys.stdout.write(daemon.text())
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
