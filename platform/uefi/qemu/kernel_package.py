"""Debian's Linux kernel for the QEMU tests, taken from the kernel package's file rather than from
the kernel the machine happens to have installed.

The package is the candidate of the one `linux-image-amd64` depends on (linux-image-<abi>-amd64,
at the version apt names), fetched with `apt-get download`, which needs no root. Of its 400 MB
only `boot/vmlinuz-<release>` and the modules the caller names are unpacked, into
build/kernel-package/<package>_<version>/ (about 10 MB); the package file itself is deleted, and
the next run re-uses what was unpacked as long as apt names the same version. Modules may be
stored plain or xz-compressed; `Kernel.module` hands them out plain, as insmod takes them.

Which kernel is used, the first that can be had:
1. the package apt names now, unpacked earlier or downloaded now (apt's lists are refreshed
   once when the download fails, as on a fresh machine that has none);
2. the package unpacked by an earlier run, when the current one can't be fetched (offline);
3. the newest kernel installed on this machine with its modules (/boot, /lib/modules);
otherwise MissingPackage says what each of them lacked. A line on stderr names the one used.
"""

import glob
import lzma
import os
import re
import shutil
import subprocess
import sys
import tempfile
from typing import NamedTuple

META_PACKAGE = "linux-image-amd64"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
CACHE = os.path.join(ROOT, "build", "kernel-package")
INSTALLED_BOOT = "/boot"
INSTALLED_MODULES = "/lib/modules"
DOWNLOAD_PREFIX = "download-"
APT_SECONDS = 600
# apt's answers go into paths and command arguments: only names a kernel package can have.
PACKAGE_NAME = re.compile(r"linux-image-[a-z0-9][a-z0-9.+-]*")
VERSION = re.compile(r"[0-9][A-Za-z0-9.+~:-]*")


class MissingPackage(RuntimeError):
    pass


class AptFailed(RuntimeError):
    """An apt step that fresh package lists may mend."""


class Kernel(NamedTuple):
    release: str
    vmlinuz: str
    modules: str  # the folder of the modules' tree, lib/modules/<release>/kernel
    origin: str

    def module(self, name):
        return read_module(self.modules, name)


def find_kernel(modules):
    """The kernel to boot, with `modules` (paths under lib/modules/<release>/kernel)."""
    reasons = []
    for source in (current_package, earlier_package, installed_kernel):
        try:
            kernel = source(modules)
        except MissingPackage as missing:
            reasons.append(f"\n  {source.__name__.replace('_', ' ')}: {missing}")
            continue
        print(f"linux kernel: {kernel.release} from {kernel.origin}", file=sys.stderr)
        return kernel
    raise MissingPackage(
        f"no Linux kernel to boot: the package file of the kernel {META_PACKAGE} depends on is "
        "downloaded with apt-get, which needs Debian's archive (network) and apt's package "
        "lists; without it an earlier download or an installed kernel with its modules serves."
        + "".join(reasons)
    )


def read_module(folder, name):
    """The module's bytes as insmod takes them: as stored, or unpacked from its .xz form."""
    path = os.path.join(folder, name)
    if os.path.isfile(path):
        return _read(path)
    if not os.path.isfile(path + ".xz"):
        raise MissingPackage(f"the kernel has no module {name} in {folder}")
    try:
        return lzma.decompress(_read(path + ".xz"), format=lzma.FORMAT_XZ)
    except lzma.LZMAError as error:
        raise MissingPackage(f"{path}.xz is not a valid xz file: {error}") from None


def candidate(show_output):
    """(package, version) of the kernel package that `apt-cache show` of the meta package pins
    in its Depends line, or None."""
    for line in show_output.splitlines():
        if not line.startswith("Depends:"):
            continue
        for dependency in line[len("Depends:") :].split(","):
            match = re.fullmatch(r"\s*(\S+) \(= (\S+)\)\s*", dependency)
            if match and PACKAGE_NAME.fullmatch(match[1]) and VERSION.fullmatch(match[2]):
                return match[1], match[2]
    return None


def current_package(modules):
    try:
        return _fetched_package(modules)
    except AptFailed as failed:
        # apt-get update succeeds even when it reaches no archive; its warnings say so.
        warnings = _update_lists(failed)
    try:
        return _fetched_package(modules)
    except AptFailed as failed:
        after = f" (after `apt-get update`, which said: {warnings})" if warnings else ""
        raise MissingPackage(f"{failed}{after}") from None


def earlier_package(modules):
    folders = [path for path in _extractions() if _complete(path, modules)]
    if not folders:
        raise MissingPackage(f"no kernel package unpacked by an earlier run in {CACHE}")
    newest = max(folders, key=os.path.getmtime)
    return unpacked_kernel(newest, f"the earlier unpacked package {os.path.basename(newest)}")


def installed_kernel(modules):
    kernels = []
    for vmlinuz in glob.glob(os.path.join(INSTALLED_BOOT, "vmlinuz-*")):
        release = os.path.basename(vmlinuz)[len("vmlinuz-") :]
        tree = os.path.join(INSTALLED_MODULES, release, "kernel")
        if all(_has_module(tree, module) for module in modules):
            kernels.append(Kernel(release, vmlinuz, tree, f"the installed kernel {vmlinuz}"))
    if not kernels:
        raise MissingPackage(f"no kernel installed in {INSTALLED_BOOT} with the modules needed")
    return max(kernels, key=lambda kernel: _version_key(kernel.release))


def unpacked_kernel(folder, origin):
    """The kernel of a folder that holds what `unpack` took from a package."""
    kernels = glob.glob(os.path.join(folder, "boot", "vmlinuz-*"))
    if len(kernels) != 1:
        raise MissingPackage(f"{folder} holds {len(kernels)} kernels instead of one")
    release = os.path.basename(kernels[0])[len("vmlinuz-") :]
    tree = os.path.join(folder, "lib", "modules", release, "kernel")
    return Kernel(release, kernels[0], tree, origin)


def unpack(package_file, folder, modules):
    """Unpacks the kernel and `modules` (plain or .xz) of the package file into `folder`."""
    members = ["./boot/vmlinuz-*"] + [f"./lib/modules/*/kernel/{module}*" for module in modules]
    command = ["dpkg-deb", "--fsys-tarfile", package_file]
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE) as archive:
        tar = subprocess.run(
            ["tar", "-x", "-C", folder, "--wildcards", *members],
            stdin=archive.stdout,
            capture_output=True,
            text=True,
            timeout=APT_SECONDS,
        )
        archive.stdout.close()
        archive_error = archive.stderr.read().decode(errors="replace")
    if archive.returncode != 0 or tar.returncode != 0:
        raise MissingPackage(
            f"{os.path.basename(package_file)} could not be unpacked: "
            + (tar.stderr.strip() if tar.returncode != 0 else archive_error.strip())
        )
    kernel = unpacked_kernel(folder, package_file)
    for module in modules:
        read_module(kernel.modules, module)  # a corrupt module fails here, not in the machine
    return kernel


def _fetched_package(modules):
    show = _apt(["apt-cache", "show", "--no-all-versions", META_PACKAGE])
    found = candidate(show)
    if found is None:
        raise AptFailed(f"apt-cache names no kernel package that {META_PACKAGE} depends on")
    package, version = found
    name = re.sub(r"[^A-Za-z0-9.+~-]", "_", f"{package}_{version}")
    folder = os.path.join(CACHE, name)
    if not _complete(folder, modules):
        _download(package, version, folder, modules)
        _drop_other_extractions(folder)
    origin = f"the package file of {package} {version} (unpacked in {folder})"
    return unpacked_kernel(folder, origin)


def _download(package, version, folder, modules):
    os.makedirs(CACHE, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=CACHE, prefix=DOWNLOAD_PREFIX) as scratch:
        _apt(["apt-get", "download", "-q", f"{package}={version}"], cwd=scratch)
        package_files = glob.glob(os.path.join(scratch, "*.deb"))
        if len(package_files) != 1:
            raise AptFailed(f"apt-get download of {package} {version} left no package file")
        tree = os.path.join(scratch, "tree")
        os.mkdir(tree)
        unpack(package_files[0], tree, modules)
        shutil.rmtree(folder, ignore_errors=True)  # an older unpacking that lacks a module
        try:
            os.rename(tree, folder)
        except OSError:
            if not _complete(folder, modules):  # else a parallel run unpacked it first
                raise


def _update_lists(failed):
    """Refreshes apt's lists, through sudo without a password prompt for a normal user; returns
    what apt warned about."""
    command = ["apt-get", "update", "-qq"]
    if os.geteuid() != 0:
        if shutil.which("sudo") is None:
            raise MissingPackage(f"{failed}; refresh apt's lists as root: apt-get update") from None
        command = ["sudo", "-n", *command]
    try:
        return _said(_apt(command, output="stderr"))
    except AptFailed as update:
        raise MissingPackage(f"{failed}; then {update}") from None


def _apt(command, cwd=None, output="stdout"):
    """What the apt command prints on `output`, or AptFailed with what it said."""
    try:
        run = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=APT_SECONDS)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise AptFailed(f"`{' '.join(command)}` could not run: {error}") from None
    if run.returncode != 0:
        raise AptFailed(f"`{' '.join(command)}` failed: {_said(run.stderr or run.stdout)}")
    return run.stderr if output == "stderr" else run.stdout


def _said(text):
    """apt's last few lines of a message, on one line."""
    return " ".join(text.strip().splitlines()[-3:])


def _extractions():
    if not os.path.isdir(CACHE):
        return []
    names = [name for name in os.listdir(CACHE) if not name.startswith(DOWNLOAD_PREFIX)]
    return [os.path.join(CACHE, name) for name in names]


def _drop_other_extractions(keep):
    for folder in _extractions():
        if folder != keep:
            shutil.rmtree(folder, ignore_errors=True)


def _complete(folder, modules):
    try:
        kernel = unpacked_kernel(folder, folder)
    except MissingPackage:
        return False
    return all(_has_module(kernel.modules, module) for module in modules)


def _has_module(tree, module):
    path = os.path.join(tree, module)
    return os.path.isfile(path) or os.path.isfile(path + ".xz")


def _version_key(release):
    # Numbers before words, so that any two releases compare.
    parts = re.split(r"[.-]", release)
    return [(0, int(part), "") if part.isdigit() else (1, 0, part) for part in parts]


def _read(path):
    with open(path, "rb") as source:
        return source.read()
