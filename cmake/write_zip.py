# Writes a .zip whose bytes depend only on its files' names, contents and modes and on
# one date: in sorted order, with no extra fields (libarchive's carry each file's
# access and change times) and the DOS time of SOURCE_DATE_EPOCH in UTC.
# usage: python3 write_zip.py OUT.zip FOLDER LIST-FILE EPOCH
import os
import sys
import time
import zipfile

out, folder, listing, epoch = sys.argv[1:]
date = max(time.gmtime(int(epoch))[:6], (1980, 1, 1, 0, 0, 0))
with open(listing, encoding="utf-8") as f:
    names = sorted(line for line in f.read().splitlines() if line)
with zipfile.ZipFile(out, "w") as archive:
    for name in names:
        path = os.path.join(folder, name)
        info = zipfile.ZipInfo(name, date)
        info.create_system = 3  # Unix, so that the modes below are read
        mode = 0o755 if os.stat(path).st_mode & 0o100 else 0o644
        info.external_attr = (0o100000 | mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(path, "rb") as f:
            archive.writestr(info, f.read(), compresslevel=9)
