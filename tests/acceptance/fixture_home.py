"""The fixture home of the acceptance run: caches, a project with its
packages, a download, an identical file in two places, names that need
quoting, and an application entry with a folder it left behind.

Contents are made from a seeded generator, so every file is the same from
one run to the next and no two files are alike unless meant to be.
"""

import os
import random

# Every file's time but the older copy's: 2026-03-01 12:00 UTC.
WHEN = 1772366400
# The older of the two identical files: a year before.
OLDER = WHEN - 365 * 86400

MB = 1_000_000

# The copy in Downloads goes to the Trash; the one in Documents is kept.
COPY_NAME = "Résumé 100% done.pdf"
DOWNLOADS_COPY = "Downloads/" + COPY_NAME
KEPT_COPY = "Documents/" + COPY_NAME

PIP_CACHE = ".cache/pip"
NPM_CACHE = ".npm/_cacache"
PACKAGES = "code/shop/node_modules"
OLD_ZIP = "Downloads/old.zip"
PROJECT_SRC = "code/shop/src"

APP_NAME = "Aardvark Notes"
APP_ENTRY = ".local/share/applications/aardvark-notes.desktop"
APP_LEFTOVERS = ".config/aardvark-notes"


def _bytes(seed, size):
    return random.Random(seed).randbytes(size)


def _write(home, rel, data, mtime=WHEN):
    path = os.path.join(home, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def _spread(home, folder, total, parts):
    """`total` bytes of distinct content over `parts` files in `folder`."""
    each = total // parts
    for i in range(parts):
        size = each if i < parts - 1 else total - each * (parts - 1)
        _write(home, f"{folder}/{i:02x}/{i:02x}{i * 7:04x}", _bytes(f"{folder}/{i}", size))


def make(home):
    """Fills the empty folder `home`."""
    _spread(home, PIP_CACHE + "/http", 6 * MB, 3)
    _spread(home, NPM_CACHE + "/content-v2/sha512", 6 * MB, 4)

    _write(home, "code/shop/package.json", b'{"name": "shop", "version": "1.0.0"}\n')
    _write(home, "code/shop/package-lock.json", b'{"name": "shop", "lockfileVersion": 3}\n')
    _write(home, PROJECT_SRC + "/index.js", b"console.log('shop');\n")
    _spread(home, PACKAGES, 8 * MB, 4)

    _write(home, OLD_ZIP, _bytes("old.zip", 6 * MB))
    copy = _bytes("copy", 3 * MB)
    _write(home, KEPT_COPY, copy, OLDER)
    _write(home, DOWNLOADS_COPY, copy)

    _write(home, ".local/share/containers/storage/overlay/layer.tar", _bytes("layer", 2 * MB))
    _write(home, "Documents/100% done/notes on the café.txt", b"A name with a space, an \xc3\xa9 and a % sign.\n")
    _write(home, "Pictures/trip é/day 1.jpg", _bytes("day 1", 200_000))

    _write(home, APP_ENTRY,
           f"[Desktop Entry]\nType=Application\nName={APP_NAME}\nExec=aardvark-notes\n".encode())
    _write(home, APP_LEFTOVERS + "/settings.ini", b"[window]\nwidth=800\n")
    _write(home, APP_LEFTOVERS + "/notes.db", _bytes("notes.db", 300_000))

    # Folders get the time too, so that a scan of two fixtures reads alike.
    for root, dirs, _ in os.walk(home, topdown=False):
        for d in dirs:
            os.utime(os.path.join(root, d), (WHEN, WHEN))


if __name__ == "__main__":
    import sys

    make(sys.argv[1])
