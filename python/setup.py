# SPDX-License-Identifier: MIT
# The wheel carries the native libraries in vexmoint/_lib, so it is tagged for this platform;
# it holds no Python extension, so any Python 3 may load it (py3-none-<platform>).
from setuptools import setup
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel


class native_distribution(Distribution):
    def has_ext_modules(self) -> bool:
        return True


class native_wheel(bdist_wheel):
    def get_tag(self) -> tuple:
        _, _, platform = super().get_tag()
        return "py3", "none", platform


setup(distclass=native_distribution, cmdclass={"bdist_wheel": native_wheel})
