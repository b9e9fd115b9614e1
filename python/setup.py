"""Builds the extension module of the sona package with the project's CMake
build (the library, the tool's shared pieces and the module, for the
interpreter that runs this), and puts it into the wheel beside the Python
files. Needs what the CMake build needs: g++, CMake, OpenSSL, libsndfile,
libsoxr, CLI11 and pybind11 (scripts/setup.sh installs them)."""

import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent


def version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(Sona VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("SONA_BUILD_JOBS", str(min(os.cpu_count() or 1, 6)))
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DSONA_TESTS=OFF", "-DSONA_BENCH=OFF", "-DSONA_PYTHON=ON",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "sona_python", "-j", jobs],
                       check=True)
        built = next((build / "python" / "sona").glob("_sona*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(version=version(), ext_modules=[Extension("sona._sona", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
