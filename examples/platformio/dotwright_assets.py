# PlatformIO extra script: builds a dotwright manifest before the build and compiles
# the C files it writes, with their folder on the include path.
#
#   [env]
#   extra_scripts = pre:dotwright_assets.py
#   custom_dotwright_manifest = assets.toml     ; from the project's folder
#   custom_dotwright = /usr/bin/dotwright       ; default: dotwright on PATH
#
# dotwright converts again only what changed and rewrites only files whose bytes
# change, so running it on every build costs a look at the inputs' times, and SCons
# compiles only the outputs that changed.
import os
import subprocess
import sys

Import("env")  # noqa: F821 - given by PlatformIO's SCons

project = env.subst("$PROJECT_DIR")
manifest = os.path.join(project, env.GetProjectOption("custom_dotwright_manifest", "assets.toml"))
converter = env.GetProjectOption("custom_dotwright", os.environ.get("DOTWRIGHT", "dotwright"))
out = os.path.join(env.subst("$BUILD_DIR"), "dotwright")


def dotwright(*args):
    try:
        return subprocess.run([converter, "build", "--out-dir", out, *args, manifest], stdout=subprocess.PIPE,
                              universal_newlines=True)
    except OSError as e:
        sys.stderr.write("dotwright_assets.py: cannot run %s (%s): install Dotwright or set custom_dotwright\n"
                         % (converter, e.strerror))
        env.Exit(1)


built = dotwright()
if built.returncode != 0:
    env.Exit(built.returncode)  # dotwright has said why, naming the manifest's line
files = dotwright("--list").stdout.splitlines()

env.Append(CPPPATH=[out])
# The C and C++ files among them, compiled and linked with the program.
env.BuildSources(os.path.join("$BUILD_DIR", "dotwright_objects"), out,
                 src_filter=["-<*>"] + ["+<%s>" % os.path.relpath(f, out) for f in files
                                        if f.endswith((".c", ".cpp", ".cc"))])
