#!/usr/bin/env python3
"""The acceptance run: the real kestrane_gui under a private X server, driven
with xdotool over a fixture home, checked on disk, in history.json and on
screenshots.

Each control is clicked where a headless twin of the same App (kestrane_twin,
same home, same command line, same window size) paints it; after each click
the run checks what the click should have done, so a control that moved
fails the run at that step instead of clicking something else unnoticed.

    acceptance.py --gui build/debug/app/kestrane_gui \
                  --twin build/debug/tests/kestrane_twin --out build/debug/acceptance

The screenshots and the contact sheet stay in --out.
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixture_home  # noqa: E402

SCREEN = "1920x1600x24"
PAGES = ["overview", "explore", "search", "reclaim", "apps", "history"]
# settings.json's names, in the order of the contact sheet's rows, with the
# index of their palette.
PALETTES = [("graphite", 0), ("light", 1), ("black", 2)]
SIDEBAR_WIDTH = 224
TOOLBAR_HEIGHT = 52
# A point of each page's margin at 1360x860: below the toolbar, left of the
# content; on Explore, whose map meets the toolbar, the gap between the map
# and the list.
MARGIN = {page: (SIDEBAR_WIDTH + 10, TOOLBAR_HEIGHT + 8) for page in PAGES}
MARGIN["explore"] = (SIDEBAR_WIDTH + 16, 540)


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


# ---- processes --------------------------------------------------------------


class Xvfb:
    """A private X server on the first free display number."""

    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", SCREEN, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.monotonic() + 60
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        check(number.strip(), "Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def stop(self):
        stop(self.proc)


def stop(proc, sig=signal.SIGTERM, wait=30):
    """Ends one process we started, by its own id; its exit status."""
    if proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(wait)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


# The OpenGL driver and the X libraries that SDL opens and closes at run
# time. Loaded from the start, they stay loaded at exit, so the leak checker
# can name them (and the run's suppressions apply) instead of reporting
# blocks of a library already unloaded.
KEEP_LOADED = ["libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXi.so.6", "libXfixes.so.3", "libXrandr.so.2",
               "libXss.so.1", "libxkbcommon.so.0", "libGL.so.1", "libGLX.so.0", "libGLX_mesa.so.0", "libEGL.so.1",
               "dri/swrast_dri.so"]


def keep_loaded(program):
    """LD_PRELOAD for a sanitized program: its sanitizer runtime first, as the
    runtime requires, then the libraries of KEEP_LOADED that exist here."""
    r = subprocess.run(["ldd", program], capture_output=True, text=True)
    asan = [line.split("=>")[1].split()[0] for line in r.stdout.splitlines() if "libasan" in line and "=>" in line]
    if not asan:
        return {}
    found = []
    for lib in KEEP_LOADED:
        for d in ("/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"):
            if os.path.exists(os.path.join(d, lib)):
                found.append(os.path.join(d, lib))
                break
    return {"LD_PRELOAD": " ".join(asan + found)}


class Window:
    """A window of the program: its X id and the display it is on."""

    def __init__(self, id, display):
        self.id, self.display = id, display


class Run:
    def __init__(self, args):
        self.gui = os.path.abspath(args.gui)
        self.twin_program = os.path.abspath(args.twin)
        self.out = os.path.abspath(args.out)
        if os.path.exists(self.out):
            shutil.rmtree(self.out)
        self.work = os.path.join(self.out, "work")
        self.home = os.path.join(self.work, "home")
        self.shots = os.path.join(self.out, "shots")
        for d in (self.home, self.shots):
            os.makedirs(d)
        self.data_home = os.path.join(self.home, ".local/share")
        self.data = os.path.join(self.data_home, "Kestrane")
        self.trash = os.path.join(self.data_home, "Trash")
        self.history_file = os.path.join(self.data, "history.json")
        self.x = Xvfb()
        self.suppressions = os.path.join(self.work, "lsan.supp")
        with open(self.suppressions, "w") as f:
            # The OpenGL driver and the X libraries keep what they allocate
            # until the process ends.
            for lib in ("libGL", "libGLX", "libGLX_mesa", "libEGL", "libEGL_mesa", "libgallium", "swrast_dri",
                        "libX11", "libxcb", "libXext", "libXi", "libXcursor", "libXrandr", "libXrender",
                        "libLLVM", "libglapi", "libdrm"):
                f.write(f"leak:{lib}\n")
        self.env = self._environment()
        self.preload = keep_loaded(self.gui)

    def _environment(self):
        home = self.home
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.x.display,
            "HOME": home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local/state"),
            "XDG_DATA_DIRS": os.path.join(home, ".system/share"),
            "XDG_CONFIG_DIRS": os.path.join(home, ".system/config"),
            "XDG_RUNTIME_DIR": os.path.join(home, ".run"),
            # Nothing but the program writes below the home: no shader cache.
            "MESA_SHADER_CACHE_DISABLE": "true",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            # No session bus: the program works without one.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.work, "no-bus"),
            "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=0:exitcode=23",
            "LSAN_OPTIONS": "suppressions=" + self.suppressions + ":print_suppressions=0",
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1:exitcode=24",
            "LANG": "C.UTF-8",
        }
        return env

    def shell(self, argv, display=None, **kw):
        env = dict(self.env, DISPLAY=display) if display else self.env
        return subprocess.run(argv, env=env, cwd=self.work, capture_output=True, text=True, timeout=60, **kw)

    # ---- the program ----

    def start(self, *args, name, display=None):
        """Starts kestrane_gui with the options (on the run's display unless
        told another); its output goes to a log."""
        display = display or self.x.display
        log = open(os.path.join(self.out, name + ".log"), "w")
        proc = subprocess.Popen([self.gui, *args], env={**self.env, **self.preload, "DISPLAY": display},
                                cwd=self.work, stdout=log, stderr=log)
        proc.log_name = name + ".log"
        return proc, self.wait_window(proc, display)

    def wait_window(self, proc, display):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            check(proc.poll() is None, f"kestrane_gui ended with {proc.returncode} before its window showed")
            r = self.shell(["xdotool", "search", "--onlyvisible", "--name", "^Kestrane$"], display)
            ids = r.stdout.split()
            if ids:
                return Window(ids[0], display)
            time.sleep(0.1)
        raise Failed("no window named Kestrane")

    def finish(self, proc):
        """SIGTERM, as a session ending does: the program must end with 0
        and leave no sanitizer report."""
        status = stop(proc)
        with open(os.path.join(self.out, proc.log_name)) as f:
            log = f.read()
        check("Sanitizer" not in log and "runtime error" not in log,
              f"sanitizer report in {proc.log_name}:\n{log[-4000:]}")
        check(status == 0, f"kestrane_gui ended with status {status} (log {proc.log_name}):\n{log[-2000:]}")

    def history(self):
        try:
            with open(self.history_file) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"scans": [], "receipts": []}

    def wait_for(self, what, test, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = test()
            if value:
                return value
            time.sleep(0.1)
        raise Failed("timed out waiting for " + what)

    def wait_scan(self, count):
        """Until history.json holds `count` scans, the last of the home."""
        def done():
            scans = self.history().get("scans", [])
            return len(scans) >= count and scans[-1].get("root") == self.home
        self.wait_for(f"scan record {count} of {self.home} in history.json", done, 120)

    # ---- screenshots ----

    def shot(self, window, name):
        """The window's pixels: saved as shots/NAME.png, returned as an Image.
        The pointer waits over the status bar's far end, so no hover shows."""
        geometry = dict(line.split("=", 1) for line in
                        self.shell(["xdotool", "getwindowgeometry", "--shell", window.id], window.display)
                        .stdout.split())
        w, h = int(geometry.get("WIDTH", 100)), int(geometry.get("HEIGHT", 100))
        self.shell(["xdotool", "mousemove", "--window", window.id, str(w - 4), str(h - 4)], window.display)
        ppm = os.path.join(self.work, f"shot-{window.id}.ppm")
        r = self.shell(["import", "-window", window.id, "-depth", "8", ppm], window.display)
        check(r.returncode == 0, "import failed: " + r.stderr)
        image = Image.read_ppm(ppm)
        image.write_png(os.path.join(self.shots, name + ".png"))
        return image

    def click(self, window, x, y):
        r = self.shell(["xdotool", "mousemove", "--window", window.id, str(round(x)), str(round(y)), "click", "1"],
                       window.display)
        check(r.returncode == 0, "xdotool failed: " + r.stderr)

    def key(self, window, name):
        r = self.shell(["xdotool", "key", "--window", window.id, name], window.display)
        check(r.returncode == 0, "xdotool failed: " + r.stderr)

    def close(self):
        """Stops whatever a failed step left running, by its own id."""
        s = getattr(self, "session", None)
        for proc in (s.proc, s.sleeper, s.twin and s.twin.proc) if s else ():
            if proc is not None:
                stop(proc, signal.SIGKILL)
        self.x.stop()

    # ---- the twin ----

    def twin(self, *args):
        return Twin(self, args)


class Twin:
    """kestrane_twin over the same home with the same options."""

    def __init__(self, run, args):
        self.data_home = os.path.join(run.work, "twin-data")
        os.makedirs(self.data_home, exist_ok=True)
        env = dict(run.env)
        env.pop("DISPLAY")
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        self.proc = subprocess.Popen(
            [run.twin_program, "--home", run.home, "--data-home", self.data_home, *args], env=env, cwd=run.work,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(os.path.join(run.out, "twin.log"), "a"),
            text=True)

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        check(line, f"kestrane_twin ended (asked {command!r})")
        return json.loads(line)

    def settle(self):
        check(self.ask("settle").get("ok"), "the twin's scan or jobs did not finish")

    def texts(self):
        return self.ask("texts")

    def find(self, text, nth=0, within=None):
        """The centre of the nth painting of the text (top to bottom),
        optionally only those whose centre lies in (x0, y0, x1, y1)."""
        found = []
        for t in self.texts():
            if t["text"] != text:
                continue
            cx, cy = t["x"] + t["w"] / 2, t["y"] + t["h"] / 2
            if within and not (within[0] <= cx <= within[2] and within[1] <= cy <= within[3]):
                continue
            found.append((cy, cx))
        found.sort()
        check(len(found) > nth, f"the twin paints no {text!r} (#{nth})")
        return found[nth][1], found[nth][0]

    def click(self, x, y):
        self.ask(f"click {x} {y}")

    def stop(self):
        try:
            self.ask("quit")
        except (Failed, BrokenPipeError):
            pass
        stop(self.proc)


# ---- pictures ---------------------------------------------------------------


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def read_ppm(path):
        with open(path, "rb") as f:
            data = f.read()
        fields = []
        at = 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        check(fields[0] == b"P6" and fields[3] == b"255", "unexpected screenshot format")
        w, h = int(fields[1]), int(fields[2])
        return Image(w, h, data[at + 1:at + 1 + w * h * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def region(self, x0, y0, x1, y1):
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.width, int(x1)), min(self.height, int(y1))
        return b"".join(self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3] for y in range(y0, y1))

    def changed(self, other, x0, y0, x1, y1, tolerance=16):
        """How many pixels of the rectangle differ from the other picture's
        by more than `tolerance` in a channel (the software renderer's blur
        varies by a step or two from frame to frame)."""
        a, b = self.region(x0, y0, x1, y1), other.region(x0, y0, x1, y1)
        return sum(1 for i in range(0, len(a), 3)
                   if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > tolerance)

    def write_png(self, path):
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


# ---- the manifest -----------------------------------------------------------


def manifest(run, leave_out=()):
    """Every entry below the home but the data folder and the Trash: files by
    kind, size, mode, time and SHA-256; folders by kind and mode (a move
    changes its parent folder's time); links by their target."""
    skip = {run.data, run.trash, *leave_out}
    out = {}
    for root, dirs, files in os.walk(run.home):
        dirs[:] = sorted(d for d in dirs if os.path.join(root, d) not in skip)
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            if path in skip:
                continue
            st = os.lstat(path)
            rel = os.path.relpath(path, run.home)
            mode = stat.S_IMODE(st.st_mode)
            if stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                out[rel] = ("folder", mode)
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                out[rel] = ("file", st.st_size, mode, st.st_mtime_ns, digest)
            else:
                out[rel] = ("other", stat.S_IFMT(st.st_mode), mode)
    return out


def differences(before, after):
    lines = []
    for rel in sorted(set(before) | set(after)):
        if before.get(rel) != after.get(rel):
            lines.append(f"  {rel}: {before.get(rel)} -> {after.get(rel)}")
    return "\n".join(lines[:40])


def without(entries, *rels):
    """The manifest less the entries at and below each of the paths."""
    return {k: v for k, v in entries.items() if not any(k == r or k.startswith(r + "/") for r in rels)}


# ---- the steps --------------------------------------------------------------


class Session:
    """The program started on Reclaim, with its twin, for steps 2 to 7."""
    proc = None
    window = None
    twin = None
    sleeper = None
    manifest = None


def step_scan(run):
    """2. The program starts on Reclaim, scans the home and records it."""
    args = ["--scan", run.home, "--view", "reclaim", "--size", "1600x1500"]
    s = run.session = Session()
    s.twin = run.twin(*args)
    s.proc, s.window = run.start(*args, name="reclaim")
    run.wait_scan(1)
    shot = run.shot(s.window, "scan")
    check((shot.width, shot.height) == (1600, 1500), f"window is {shot.width}x{shot.height}, not 1600x1500")
    s.twin.settle()


def nav_pill(run, twin):
    """Where the sidebar's Reclaim row shows the plan's count."""
    _, y = twin.find("Reclaim", within=(0, 0, SIDEBAR_WIDTH, 400))
    return (SIDEBAR_WIDTH - 90, y - 12, SIDEBAR_WIDTH - 4, y + 12)


def add_to_plan(run, point, adds):
    """Clicks an add control in both; the twin's plan must have gained
    exactly `adds`, and the window's plan count must change."""
    s = run.session
    before_plan = set(s.twin.ask("state")["plan"])
    pill = nav_pill(run, s.twin)
    before = run.shot(s.window, "before-add").region(*pill)
    run.click(s.window, *point)
    s.twin.click(*point)
    after_plan = set(s.twin.ask("state")["plan"])
    wanted = {os.path.join(run.home, rel) for rel in adds}
    check(after_plan == before_plan | wanted,
          f"the control at {point} added {sorted(after_plan - before_plan)}, not {sorted(wanted)}")
    run.wait_for(f"the plan count to change after the click at {point}",
                 lambda: run.shot(s.window, "after-add").region(*pill) != before, 10)


def below(twin, text, heading):
    """The first painting of `text` below the painting of `heading`."""
    texts = twin.texts()
    top = min((t["y"] for t in texts if t["text"] == heading), default=None)
    check(top is not None, f"the twin paints no {heading!r}")
    found = sorted((t["y"], t["x"] + t["w"] / 2, t["y"] + t["h"] / 2) for t in texts
                   if t["text"] == text and t["y"] > top)
    check(found, f"the twin paints no {text!r} below {heading!r}")
    return found[0][1], found[0][2]


def step_plan(run):
    """3. The plan: the safe group, the project's packages, the archive and
    the duplicate copy. Then a program works in the project, the archive
    changes, and the manifest is taken."""
    s = run.session
    add_to_plan(run, s.twin.find("Add all safe ones"), [fixture_home.PIP_CACHE, fixture_home.NPM_CACHE])
    add_to_plan(run, below(s.twin, "Add", "Build output"), [fixture_home.PACKAGES])
    add_to_plan(run, below(s.twin, "Add", "Yours to decide"), [fixture_home.OLD_ZIP])
    point = s.twin.find("Find duplicates")
    run.click(s.window, *point)
    s.twin.click(*point)
    s.twin.settle()
    check(s.twin.ask("state")["dupe_groups"] == 1, "the twin found other than one group of duplicates")
    add = below(s.twin, "Add", "Duplicates")
    button = (add[0] - 32, add[1] - 14, add[0] + 32, add[1] + 14)
    # The window's search ends in its own time; its group's button shows
    # once it has.
    run.wait_for("the duplicate group in the window",
                 lambda: len(set(run.shot(s.window, "dupes").region(*button))) > 8, 60)
    add_to_plan(run, add, [fixture_home.DOWNLOADS_COPY])
    run.expected_moves = [fixture_home.PIP_CACHE, fixture_home.NPM_CACHE, fixture_home.DOWNLOADS_COPY]
    for name in ("before-add", "after-add", "dupes"):
        if os.path.exists(os.path.join(run.shots, name + ".png")):
            os.remove(os.path.join(run.shots, name + ".png"))
    run.shot(s.window, "plan")

    s.sleeper = subprocess.Popen(["sleep", "600"], cwd=os.path.join(run.home, fixture_home.PROJECT_SRC))
    os.utime(os.path.join(run.home, fixture_home.OLD_ZIP))
    s.manifest = manifest(run)


def step_dialog(run):
    """4. The confirm dialog: keys and a click outside change nothing; its
    button moves the plan."""
    s = run.session
    count = len(s.twin.ask("state")["plan"])
    point = s.twin.find(f"Move {count} items to the Trash")
    corner = (10, 10, 120, 40)
    before = run.shot(s.window, "dialog").region(*corner)
    run.click(s.window, *point)
    s.twin.click(*point)
    check(s.twin.ask("state")["confirm"], "the twin shows no dialog after the move button")
    run.wait_for("the dialog to dim the window", lambda: run.shot(s.window, "dialog").region(*corner) != before, 10)
    # The dialog takes its final size a frame after it shows, and the
    # program draws that frame at the next event: the pointer's move to its
    # resting place gives it.
    run.shot(s.window, "dialog")
    time.sleep(1.5)
    shown = run.shot(s.window, "dialog")
    outside = s.twin.find("History", within=(0, 0, SIDEBAR_WIDTH, 400))
    for key in ("Return", "KP_Enter", "space", "Escape"):
        run.key(s.window, key)
        time.sleep(0.4)
    run.click(s.window, *outside)
    time.sleep(1.5)
    still = run.shot(s.window, "dialog-after-keys")
    # The page and the dialog; the sidebar's volume card follows the disk.
    changed = still.changed(shown, SIDEBAR_WIDTH, 0, still.width, still.height)
    check(changed == 0, f"{changed} pixels changed after Return, keypad Enter, Space, Escape and a click outside")
    check(not run.history().get("receipts"), "a receipt was made by a key or a click outside the dialog")
    after = manifest(run)
    check(after == s.manifest, "the home changed while the dialog was open:\n" + differences(s.manifest, after))

    run.click(s.window, *s.twin.find("Move to the Trash"))
    run.wait_for("the receipt in history.json", lambda: run.history().get("receipts"), 30)
    os.remove(os.path.join(run.shots, "dialog-after-keys.png"))


def percent_encoded(path):
    safe = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/")
    return "".join(chr(b) if b in safe else f"%{b:02X}" for b in os.fsencode(path))


def step_moved(run):
    """5. What moved is in the Trash with its .trashinfo, trash-list lists
    exactly that, the rest of the home is as it was, and the receipt says
    why the two others stayed."""
    s = run.session
    moved = [os.path.join(run.home, rel) for rel in run.expected_moves]
    files = sorted(os.listdir(os.path.join(run.trash, "files")))
    check(files == sorted(os.path.basename(p) for p in moved), f"the Trash holds {files}")
    for p in moved:
        info_path = os.path.join(run.trash, "info", os.path.basename(p) + ".trashinfo")
        with open(info_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        check(lines[0] == "[Trash Info]", f"{info_path}: {lines}")
        check(lines[1] == "Path=" + percent_encoded(p), f"{info_path}: {lines[1]!r} for {p!r}")
        check(lines[2].startswith("DeletionDate=") and len(lines[2]) == len("DeletionDate=2026-01-01T00:00:00"),
              f"{info_path}: {lines[2]!r}")
    # trash-list reads every volume's Trash too; what other tests running
    # beside this one trash elsewhere is theirs.
    listed = run.shell(["trash-list"]).stdout.splitlines()
    ours = sorted(path for path in (line.split(" ", 2)[2] for line in listed) if path.startswith(run.home + "/"))
    check(ours == sorted(moved), "trash-list lists:\n" + "\n".join(listed))

    after = manifest(run)
    expected = without(s.manifest, *run.expected_moves)
    check(after == expected, "the home differs from the manifest:\n" + differences(expected, after))

    receipt = run.history()["receipts"][-1]
    check(receipt["title"] == "Reclaim", f"receipt titled {receipt['title']!r}")
    items = {i["original"]: i for i in receipt["items"]}
    planned = run.expected_moves + [fixture_home.PACKAGES, fixture_home.OLD_ZIP]
    check(sorted(items) == sorted(os.path.join(run.home, r) for r in planned), f"receipt items {sorted(items)}")
    for p in moved:
        check(items[p].get("trashed") and items[p].get("ident"), f"{p} has no Trash path or ident: {items[p]}")
    stay = {
        fixture_home.PACKAGES: "Stayed: in use by a program running in or from "
                               + os.path.join(run.home, fixture_home.PROJECT_SRC),
        fixture_home.OLD_ZIP: "Stayed: it changed since the scan",
    }
    for rel, outcome in stay.items():
        item = items[os.path.join(run.home, rel)]
        check(not item.get("trashed") and item["outcome"] == outcome, f"{rel}: {item}")
    s.receipt = receipt


def step_share(run):
    """6. "Share the result" saves a 1200x630 RGB picture in Downloads and
    puts the same pixels on the clipboard."""
    s = run.session
    s.twin.ask("adopt " + run.history_file)
    point = s.twin.find("Share the result")
    run.click(s.window, *point)
    picture = os.path.join(run.home, "Downloads", "Kestrane result.png")
    run.wait_for("the share picture in Downloads", lambda: os.path.exists(picture), 20)
    time.sleep(0.5)
    r = run.shell(["pngcheck", picture])
    check("1200x630, 24-bit RGB" in r.stdout, "pngcheck: " + r.stdout + r.stderr)
    targets = run.shell(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"]).stdout.split()
    check("image/png" in targets, f"the clipboard offers {targets}")
    clip = os.path.join(run.work, "clipboard.png")
    with open(clip, "wb") as f:
        subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"], env=run.env, stdout=f,
                       timeout=30, check=False)
    r = run.shell(["compare", "-metric", "AE", picture, clip, "null:"])
    check(r.returncode == 0 and r.stderr.strip() == "0", f"the clipboard's picture differs: {r.stderr.strip()}")
    shutil.copy(picture, os.path.join(run.out, "share.png"))
    run.shot(s.window, "receipt")


def step_put_back(run):
    """7. The program ends on SIGTERM; started again on History it puts two
    items back, refuses the third while something stands at its path, then
    puts it back too: the home is as it was."""
    s = run.session
    run.finish(s.proc)
    s.twin.stop()
    stop(s.sleeper)
    picture = os.path.relpath(os.path.join(run.home, "Downloads", "Kestrane result.png"), run.home)

    scans = len(run.history()["scans"])
    args = ["--scan", run.home, "--view", "history", "--size", "1600x1500"]
    twin_data = os.path.join(run.work, "twin-data", "Kestrane")
    os.makedirs(twin_data, exist_ok=True)
    shutil.copy(run.history_file, os.path.join(twin_data, "history.json"))
    twin = run.twin(*args)
    proc, window = run.start(*args, name="history")
    run.wait_scan(scans + 1)
    twin.settle()
    buttons = sorted((y, x) for x, y in (((t["x"] + t["w"] / 2), t["y"] + t["h"] / 2) for t in twin.texts()
                                         if t["text"] == "Put back"))
    moved = [i for i in run.history()["receipts"][-1]["items"] if i.get("trashed")]
    check(len(buttons) == len(moved), f"the twin shows {len(buttons)} Put back buttons for {len(moved)} moved items")

    def put_back(k):
        run.click(window, buttons[k][1], buttons[k][0])
        original = moved[k]["original"]
        run.wait_for(f"{original} to be back", lambda: os.path.lexists(original), 10)
        run.wait_for(f"{original} to be marked put back",
                     lambda: run.history()["receipts"][-1]["items"][index_of(original)].get("put_back"), 10)

    def index_of(original):
        return [i["original"] for i in run.history()["receipts"][-1]["items"]].index(original)

    for k in range(len(moved) - 1):
        put_back(k)
    last = moved[-1]
    with open(last["original"], "w") as f:
        f.write("something else now stands here\n")
    before = run.shot(window, "put-back")
    run.click(window, buttons[-1][1], buttons[-1][0])
    # The twin asks too, and is refused the same way: it says why, and
    # where the window's toast shows.
    twin.click(buttons[-1][1], buttons[-1][0])
    said = twin.ask("state")["toast"]
    check(said and said["text"].startswith("Could not put it back: ") and said["text"].endswith(" already exists"),
          f"the twin says {said}")
    toast = said["rect"]
    run.wait_for("the toast in the window",
                 lambda: run.shot(window, "put-back").region(*toast) != before.region(*toast), 10)
    time.sleep(0.5)
    check(os.path.lexists(last["trashed"]), "the refused item left the Trash")
    with open(last["original"]) as f:
        check(f.read() == "something else now stands here\n", "what stood at the path was changed")
    check(not run.history()["receipts"][-1]["items"][index_of(last["original"])].get("put_back"),
          "the refused item is marked put back")
    os.remove(last["original"])
    put_back(len(moved) - 1)

    after = manifest(run, leave_out=[os.path.join(run.home, picture)])
    check(after == s.manifest, "the home differs from the manifest after putting back:\n"
          + differences(s.manifest, after))
    for sub in ("files", "info"):
        left = os.listdir(os.path.join(run.trash, sub))
        check(not left, f"Trash/{sub} still holds {left}")
    items = run.history()["receipts"][-1]["items"]
    check(all(i.get("put_back") for i in items if i.get("trashed")), "not every moved item is marked put back")
    run.shot(window, "history")
    os.remove(os.path.join(run.shots, "put-back.png"))
    twin.stop()
    run.finish(proc)


def palette_colours(run):
    twin = run.twin("--size", "1360x860")
    try:
        return twin.ask("palettes")
    finally:
        twin.stop()


def step_screenshots(run):
    """8. Every page in every palette at 1360x860: screenshots, the contact
    sheet, and the sidebar and page margin in the palette's colours.

    Starts overlap: while one window waits to be shot on one display, the
    next program starts on the other. Each starts only once the one before
    has recorded its scan, so no two write history.json at once, and reads
    settings.json as it was written for it."""
    palettes = palette_colours(run)
    settings = os.path.join(run.data, "settings.json")
    os.makedirs(run.data, exist_ok=True)
    second = Xvfb()
    apps = run.twin("--scan", run.home, "--view", "apps", "--size", "1360x860")
    names = []
    waiting = None
    try:
        apps.settle()
        app_row = apps.find(fixture_home.APP_NAME)
        apps.click(*app_row)
        check(apps.ask("state")["selected_app"] == 0, "the fixture app is not first in the twin's list")
        displays = [run.x.display, second.display]
        for k, (choice, index, page) in enumerate((c, i, p) for c, i in PALETTES for p in PAGES):
            with open(settings, "w") as f:
                json.dump({"theme": choice}, f)
            scans = len(run.history().get("scans", []))
            extra = ["--query", "size>1mb"] if page == "search" else []
            name = f"{choice}-{page}"
            proc, window = run.start("--scan", run.home, "--view", page, "--size", "1360x860", *extra, name=name,
                                     display=displays[k % 2])
            run.wait_scan(scans + 1)
            if page == "apps":
                pick_fixture_app(run, window, app_row)
            if waiting:
                shoot(run, *waiting)
            waiting = (proc, window, name, page, palettes[index]["colours"])
            names.append(name)
        time.sleep(1.0)
        shoot(run, *waiting)
    finally:
        apps.stop()
        second.stop()
    os.remove(settings)
    sheet = os.path.join(run.out, "contact-sheet.png")
    r = run.shell(["montage", *[os.path.join(run.shots, n + ".png") for n in names], "-tile", "6x3",
                   "-geometry", "680x430+6+6", "-background", "#808080", sheet])
    check(r.returncode == 0, "montage failed: " + r.stderr)
    print("contact sheet:", sheet)


def shoot(run, proc, window, name, page, colours):
    shot = run.shot(window, name)
    run.finish(proc)
    check((shot.width, shot.height) == (1360, 860), f"{name}: window is {shot.width}x{shot.height}")
    side = shot.pixel(4, shot.height // 2)
    margin = shot.pixel(*MARGIN[page])
    check(side == tuple(colours[7]), f"{name}: sidebar is {side}, not colour 7 {tuple(colours[7])}")
    check(margin == tuple(colours[6]), f"{name}: page margin is {margin}, not colour 6 {tuple(colours[6])}")


def pick_fixture_app(run, window, at):
    """Clicks the fixture's application on Apps where the twin lists it (and
    selected it), and waits for the window to show the row selected."""
    row = (SIDEBAR_WIDTH + 24, at[1] - 20, SIDEBAR_WIDTH + 300, at[1] + 20)
    time.sleep(0.5)
    before = run.shot(window, "apps-before").region(*row)
    run.click(window, *at)
    run.wait_for("the fixture app's row to show as selected",
                 lambda: run.shot(window, "apps-after").region(*row) != before, 10)
    os.remove(os.path.join(run.shots, "apps-before.png"))
    os.remove(os.path.join(run.shots, "apps-after.png"))


STEPS = [
    ("scan", step_scan),
    ("plan", step_plan),
    ("dialog", step_dialog),
    ("moved", step_moved),
    ("share", step_share),
    ("putback", step_put_back),
    ("screenshots", step_screenshots),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gui", required=True)
    parser.add_argument("--twin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--only", help="run only these steps (comma-separated names)")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xclip", "import", "montage", "compare", "pngcheck", "trash-list"):
        if shutil.which(tool) is None:
            print(f"acceptance: {tool} is missing (scripts/deps.sh installs it)", file=sys.stderr)
            return 1
    run = Run(args)
    fixture_home.make(run.home)
    for d in (".system/share", ".system/config", ".local/state"):
        os.makedirs(os.path.join(run.home, d), exist_ok=True)
    os.makedirs(os.path.join(run.home, ".run"), mode=0o700, exist_ok=True)
    passed = failed = 0
    started = time.monotonic()
    try:
        for name, step in STEPS:
            if args.only and name not in args.only.split(","):
                continue
            t = time.monotonic()
            try:
                step(run)
                passed += 1
                print(f"PASS {name} ({time.monotonic() - t:.1f} s)", flush=True)
            except Failed as e:
                failed += 1
                print(f"FAIL {name}: {e}", flush=True)
                break
    finally:
        run.close()
    print(f"acceptance: {time.monotonic() - started:.1f} s")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
