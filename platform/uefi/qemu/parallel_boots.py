"""Runs several boots at once, so a test class pays for the slowest boot rather than for all.

Each boot is a function that runs one machine and returns what the tests assert on. A boot that
raises hands its exception to the test that reads it, so one broken boot fails only its tests.
"""

import concurrent.futures
import os

BUILD_DIRECTORY_VARIABLE = "BOOTMGR_UEFI_BUILD"


class BootResults:
    def __init__(self, futures):
        self._futures = futures

    def get(self, name):
        """The boot's result; re-raises what the boot raised."""
        return self._futures[name].result()


def run_boots(boots):
    """`boots` maps a name to a function of no arguments; all run in parallel."""
    workers = max(1, min(len(boots), os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {name: pool.submit(function) for name, function in boots.items()}
        concurrent.futures.wait(futures.values())
    return BootResults(futures)


def build_output(name):
    """A file the uefi build made, from the build directory the test runner names."""
    directory = os.environ.get(BUILD_DIRECTORY_VARIABLE)
    if not directory:
        raise RuntimeError(f"{BUILD_DIRECTORY_VARIABLE} names no build directory")
    path = os.path.join(directory, name)
    if not os.path.isfile(path):
        raise FileNotFoundError(f"{path} was not built")
    return path
