#!/usr/bin/python3
"""The web view in a real browser: a daemon with its view on a free loopback port, a light client
sending colours, and headless Chromium showing them on the page, following new ones without a
reload, and loading nothing from anywhere but the daemon.

usage: browser_test.py TIRAVANED SCREENSHOT.png
Exits 77 (skipped) when Selenium or chromedriver is missing."""

import json
import shutil
import socket
import sys
import tempfile

from browsersupport import Daemon, LightClient, chromium, css, wait_for

# Sixteen lights around the screen edges on a 16-LED strip that takes green first, and a desk lamp
# whose controller does not answer.
SIDES = [("top", 5), ("right", 3), ("bottom", 5), ("left", 3)]


def regions():
    out = []
    for side, n in SIDES:
        for i in range(n):
            a, b = i / n, (i + 1) / n
            if side == "top":
                out.append((f"top{i + 1}", a, b, 0.0, 0.15))
            elif side == "right":
                out.append((f"right{i + 1}", 0.9, 1.0, 0.15 + a * 0.7, 0.15 + b * 0.7))
            elif side == "bottom":
                out.append((f"bottom{i + 1}", 1 - b, 1 - a, 0.85, 1.0))
            else:
                out.append((f"left{i + 1}", 0.0, 0.1, 0.85 - b * 0.7, 0.85 - a * 0.7))
    return out


def config(udpport, deadport):
    text = "[daemon]\nsilence = 60\n\n"
    # No broker listens there either: the page shows the MQTT link unreachable.
    text += f"[mqtt]\nbroker = 127.0.0.1:{deadport}\n\n"
    text += f"[output strip]\ntype = wled\nhost = 127.0.0.1\nport = {udpport}\nleds = 16\norder = grb\n\n"
    text += f"[output desk]\ntype = opc\nhost = 127.0.0.1\nport = {deadport}\nleds = 2\n\n"
    for led, (name, h0, h1, v0, v1) in enumerate(regions()):
        text += f"[light {name}]\noutput = strip\nleds = {led}\nhscan = {h0:.6g} {h1:.6g}\nvscan = {v0:.6g} {v1:.6g}\n\n"
    text += "[light desk]\noutput = desk\nleds = 0-1\nhscan = 0.3 0.7\nvscan = 0.3 0.7\n"
    return text


def rainbow(shift):
    """One colour per light, around the colour wheel."""
    colours = []
    count = len(regions()) + 1
    for i in range(count):
        hue = ((i + shift) % count) / count * 6
        x = int(255 * (1 - abs(hue % 2 - 1)))
        r, g, b = [(255, x, 0), (x, 255, 0), (0, 255, x), (0, x, 255), (x, 0, 255), (255, 0, x)][int(hue)]
        colours.append((r, g, b))
    return colours


def main():
    daemon_path, screenshot = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tiravaned-browser-")
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    dead = socket.socket()
    dead.bind(("127.0.0.1", 0))
    deadport = dead.getsockname()[1]
    dead.close()  # nobody listens there: the desk lamp is unreachable
    daemon = Daemon(daemon_path, work, config(udp.getsockname()[1], deadport))
    url = daemon.url
    driver = None
    try:
        client = LightClient(daemon.port)
        assert client.ask("hello 1") == "hello tiravaned 1"
        assert client.ask("priority 50") == "ok"
        first = rainbow(0)
        client.show(first)

        driver = chromium(work)
        driver.get_log("performance")  # what the browser did before: its own start page
        driver.get(url)

        names = [r[0] for r in regions()] + ["desk"]

        def shown():
            return driver.execute_script(
                "const out = {};"
                "document.querySelectorAll('[data-light]').forEach(function (e) {"
                "  out[e.dataset.light] = getComputedStyle(e).backgroundColor; });"
                "return out;")

        def shows(colours):
            now = shown()
            return all(now.get(n) == css(c) for n, c in zip(names, colours)) and len(now) == len(names)

        wait_for("the first colours", lambda: shows(first))
        # The strip's LEDs as they go out: green first on the wire, shown as the colour again.
        leds = driver.execute_script(
            "return Array.from(document.querySelectorAll('[data-output=strip] .led'))"
            ".map(function (e) { return getComputedStyle(e).backgroundColor; });")
        assert leds == [css(c) for c in first[:16]], leds
        meta = driver.execute_script(
            "return Array.from(document.querySelectorAll('.output .meta')).map(e => e.textContent);")
        assert "wled \u2192 127.0.0.1:" in meta[0] and "sending" in meta[0], meta
        wait_for("the desk lamp's state", lambda: "unreachable: cannot connect to 127.0.0.1" in driver.execute_script(
            "return document.querySelector('[data-output=desk] .meta').textContent;"))
        wait_for("the MQTT link's state", lambda: driver.execute_script(
            "return !document.getElementById('mqtt').hidden &&"
            " document.getElementById('mqtt-link').textContent;") ==
            f"broker 127.0.0.1:{deadport} \u00b7 unreachable: Connection refused")
        rows = driver.execute_script(
            "return Array.from(document.querySelectorAll('#clients tr'))"
            ".map(r => Array.from(r.cells).map(c => c.textContent));")
        assert len(rows) == 1 and rows[0][0].startswith("127.0.0.1:") and rows[0][1:3] == ["50", "yes"], rows

        # New colours follow on the same page.
        driver.execute_script("window.stillHere = 42;")
        second = rainbow(5)
        client.show(second)
        wait_for("the new colours", lambda: shows(second))
        assert driver.execute_script("return window.stillHere;") == 42
        assert driver.execute_script("return performance.getEntriesByType('navigation').length;") == 1

        # Everything the page loaded came from the daemon.
        loaded = driver.execute_script(
            "return performance.getEntriesByType('navigation').concat("
            "performance.getEntriesByType('resource')).map(e => e.name);")
        requested = []
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            # Requests made for the page; the browser's own pages have other documents.
            if message["method"] == "Network.requestWillBeSent" and \
                    message["params"].get("documentURL", "").startswith(url):
                requested.append(message["params"]["request"]["url"])
        assert url + "events" in requested, requested
        strangers = [u for u in loaded + requested if not u.startswith(url)]
        assert not strangers, strangers

        # Readable on a phone: nothing wider than its screen.
        driver.set_window_size(390, 844)
        assert driver.execute_script(
            "return document.documentElement.scrollWidth <= window.innerWidth;"), "wider than a phone"
        driver.set_window_size(1000, 1000)
        # A third picture for the screenshot, once it is shown.
        client.show(rainbow(10))
        wait_for("the picture", lambda: shows(rainbow(10)))
        driver.save_screenshot(screenshot)
        print("screenshot:", screenshot)

        # Without clients the table says so, and what the lights show meanwhile.
        client.close()
        wait_for("the empty clients table", lambda: driver.execute_script(
            "return document.getElementById('clients').textContent;").startswith("No client is connected"))

        # A daemon that stops leaves a page that says it is stale and greys every state and rate.
        daemon.stop()
        wait_for("the stale page", lambda: driver.execute_script(
            "return document.body.classList.contains('stale');"))
        assert "stale" in driver.execute_script("return document.getElementById('status').textContent;")
        greys = driver.execute_script(
            "return Array.from(document.querySelectorAll('.meta span')).map(e => getComputedStyle(e).color);")
        assert greys and all(c == "rgb(119, 119, 119)" for c in greys), greys
    finally:
        if driver:
            driver.quit()
        daemon.stop()
        sys.stdout.write(daemon.text())
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
