"""What the browser tests share: a daemon with its view on a free loopback port, a light client,
headless Chromium that looks up no name and loads only from 127.0.0.1, and a bounded wait."""

import os
import re
import shutil
import socket
import subprocess
import sys
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:
    print("python3-selenium is not installed")
    sys.exit(77)

CHROMEDRIVER = shutil.which("chromedriver")
if not CHROMEDRIVER:
    print("chromedriver is not installed")
    sys.exit(77)


def wait_for(what, predicate, timeout=15):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class LightClient:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.file = self.sock.makefile("rw", newline="\n")

    def ask(self, line):
        self.file.write(line + "\n")
        self.file.flush()
        return self.file.readline().rstrip("\n")

    def show(self, colours):
        words = " ".join(f"{r} {g} {b}" for r, g, b in colours)
        assert self.ask("rgb 1 " + words) == "ok"

    def close(self):
        self.file.close()
        self.sock.close()


class Daemon:
    """tiravaned with config in work, its standard error in work/stderr.log."""

    def __init__(self, path, work, config):
        with open(os.path.join(work, "tiravaned.conf"), "w") as f:
            f.write(config)
        self.log = open(os.path.join(work, "stderr.log"), "w+")
        self.process = subprocess.Popen(
            [path, "-c", os.path.join(work, "tiravaned.conf"), "-l", "127.0.0.1:0", "-w", "127.0.0.1:0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log,
            # Its local socket in work, not the user's runtime directory.
            env=dict(os.environ, XDG_RUNTIME_DIR=work))
        self.port = int(wait_for("the daemon", lambda: self.logged(r"listening on 127\.0\.0\.1:(\d+)\n")))
        self.url = wait_for("the web view", lambda: self.logged(r"web view on (http://127\.0\.0\.1:\d+/)\n"))

    def logged(self, pattern):
        self.log.seek(0)
        m = re.search(pattern, self.log.read())
        return m and m.group(1)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(10)

    def text(self):
        self.log.seek(0)
        return self.log.read()


def chromium(work, size="1000,1000"):
    options = webdriver.ChromeOptions()
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-extensions", "--disable-default-apps", "--no-proxy-server",
                 # No name is looked up: the page's one host is 127.0.0.1, and the browser's
                 # own update and service checks would otherwise ask the name server.
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                 "--user-data-dir=" + os.path.join(work, "chromium"), "--window-size=" + size]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(30)
    return driver


def css(rgb):
    return "rgb({}, {}, {})".format(*rgb)
