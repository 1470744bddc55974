#!/usr/bin/env python3
"""Builds the release zips (the dist target) and unpacks them into one fresh folder, as a host
developer would: TGZ_UNPACKED/release holds the zip's folder; TGZ_UNPACKED/both holds both
zips unpacked into one place, which puts the debug files beside the binaries."""
import os
import shutil
import subprocess
import sys
import zipfile

cmake, build = sys.argv[1:3]
subprocess.run([cmake, "--build", build, "--target", "dist"], check=True, stdout=subprocess.DEVNULL)
dist, unpacked, version = os.environ["TGZ_DIST"], os.environ["TGZ_UNPACKED"], os.environ["TGZ_VERSION"]
shutil.rmtree(unpacked, ignore_errors=True)
base = f"tgzexport-{version}-win32"
release = os.path.join(dist, base + ".zip")
debug = os.path.join(dist, base + "-debug.zip")
for folder, zips in (("release", [release]), ("both", [release, debug])):
    for path in zips:
        with zipfile.ZipFile(path) as z:
            z.extractall(os.path.join(unpacked, folder))
print(f"unpacked {release} and {os.path.basename(debug)} into {unpacked}")
