#!/usr/bin/python3
"""The page's controls in a real browser: headless Chromium taps the switch, moves the brightness
slider and picks a lamp colour, and a UDP receiver of the daemon's WLED output on loopback sees
black, the dimmed colour and the lamp colour; a change made elsewhere shows on the page within a
second; the controls fit a phone's screen.

usage: control_browser_test.py TIRAVANED
Exits 77 (skipped) when Selenium or chromedriver is missing."""

import json
import shutil
import socket
import sys
import tempfile
import time
import urllib.request

from browsersupport import Daemon, LightClient, chromium, wait_for
from selenium.webdriver.common.action_chains import ActionChains


def config(udpport):
    return ("[daemon]\nsilence = 60\nfade = 0.2\n\n"
            f"[output strip]\ntype = wled\nhost = 127.0.0.1\nport = {udpport}\nleds = 2\n\n"
            "[light all]\noutput = strip\nleds = 0-1\nhscan = 0 1\nvscan = 0 1\n")


class Receiver:
    """The WLED controller: the colour of the newest DRGB packet."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.setblocking(False)
        self.last = None

    def colour(self):
        while True:
            try:
                packet = self.sock.recv(2048)
            except BlockingIOError:
                return self.last
            if packet[0] == 2:
                self.last = tuple(packet[2:5])

    def shows(self, rgb):
        return wait_for(f"the strip at {rgb}", lambda: self.colour() == tuple(rgb))


def tap(driver, element):
    """A finger's tap on element, through the browser's touch input."""
    box = driver.execute_script(
        "const r = arguments[0].getBoundingClientRect();"
        "return [r.left + r.width / 2, r.top + r.height / 2];", element)
    point = {"x": box[0], "y": box[1]}
    driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [point]})
    driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def main():
    daemon_path = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tiravaned-control-")
    receiver = Receiver()
    daemon = Daemon(daemon_path, work, config(receiver.sock.getsockname()[1]))
    url = daemon.url
    driver = None
    try:
        client = LightClient(daemon.port)
        assert client.ask("hello 1") == "hello tiravaned 1"
        client.show([(200, 100, 50)])
        receiver.shows((200, 100, 50))

        # A phone: its 390 px wide screen (headless windows go no narrower than 500) and touch.
        driver = chromium(work)
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
        driver.get(url)
        power = driver.find_element("id", "power")
        slider = driver.find_element("id", "brightness")
        wait_for("the state on the controls", lambda: power.is_selected() and slider.get_attribute("value") == "100")

        # On a phone: nothing wider than the screen, every control on it and big enough for a finger.
        screen = driver.execute_script("return window.innerWidth;")
        assert screen == 390, screen
        assert driver.execute_script("return document.documentElement.scrollWidth <= window.innerWidth;")
        for name in ["power", "brightness", "capture", "lamp", "lampcolour"]:
            box = driver.execute_script(
                "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                "const l = document.getElementById(arguments[0]).closest('label') || document.getElementById(arguments[0]);"
                "const b = l.getBoundingClientRect();"
                "return [r.left, r.right, b.height];", name)
            assert 0 <= box[0] and box[1] <= screen and box[2] >= 40, (name, box, screen)

        # The switch, by touch: black, then the client's colour again.
        tap(driver, power)
        receiver.shows((0, 0, 0))
        assert not power.is_selected()
        tap(driver, power)
        receiver.shows((200, 100, 50))

        # The slider, moved to about a quarter: the colour dimmed by what it says.
        width = slider.size["width"]
        ActionChains(driver).move_to_element_with_offset(slider, -width // 4, 0).click().perform()
        level = int(wait_for("the slider moved", lambda: slider.get_attribute("value") != "100" and
                             slider.get_attribute("value")))
        assert 10 <= level <= 40, level
        receiver.shows(tuple(round(c * level / 100 + 1e-9) for c in (200, 100, 50)))

        # A colour picked: the lamp in it, whatever the client sends, at that brightness.
        driver.execute_script(
            "const c = document.getElementById('lampcolour'); c.value = '#ff8800';"
            "c.dispatchEvent(new Event('input', {bubbles: true}));")
        receiver.shows(tuple(round(c * level / 100 + 1e-9) for c in (255, 136, 0)))
        client.show([(1, 2, 3)])
        time.sleep(0.3)
        assert receiver.colour() == tuple(round(c * level / 100 + 1e-9) for c in (255, 136, 0))
        assert driver.find_element("id", "lamp").is_selected()

        # A change made elsewhere shows on the page within a second.
        request = urllib.request.Request(url + "api/control", method="POST",
                                         data=json.dumps({"mode": "capture", "brightness": 1}).encode())
        with urllib.request.urlopen(request, timeout=10) as reply:
            assert json.load(reply)["mode"] == "capture"
        start = time.monotonic()
        wait_for("the page following", lambda: driver.find_element("id", "capture").is_selected() and
                 slider.get_attribute("value") == "100", timeout=1.5)
        assert time.monotonic() - start < 1.0
        receiver.shows((1, 2, 3))
        assert driver.find_element("id", "controlnote").text == ""
    finally:
        if driver:
            driver.quit()
        daemon.stop()
        sys.stdout.write(daemon.text())
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
