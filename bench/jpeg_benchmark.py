#!/usr/bin/env python3
"""The JPEG decoder against libjpeg-turbo and stb_image, in one run, on a corpus made here.

The corpus is cut and scaled from pictures of Debian packages, never kept in the repository:
a photo from ukui-wallpapers (CC-BY-SA 3.0) and flat boot art from desktop-base (the boot
screen of its homeworld theme, GPL), at 640x480, 1024x768 and 1920x1080, quality 75 and 95,
in 4:4:4, 4:2:2, 4:2:0 and grey, encoded by cjpeg (libjpeg-turbo-progs); at 1024x768 and
quality 75 also with a restart marker after every MCU row and with optimized Huffman tables;
and the demo board's logo.

Every decoder decodes every picture under callgrind, which counts the instructions of the
decode alone: ours (ConvertJpegToPixels, as the logo display calls it), libjpeg-turbo through
TurboJPEG with its accurate integer transform and box upsampling, once with its SIMD code and
once with its plain C code (JSIMD_FORCENONE=1), and stb_image with and without its SSE2 code.
Our pixels are compared with libjpeg-turbo's: PSNR and the largest difference of one colour.

Prints a table per picture and one per kind of picture with the ratio of our instructions per
pixel to each other decoder's, in the Markdown that bench/README.md keeps.

Needs: valgrind, libjpeg-turbo-progs, libturbojpeg0-dev, libstb-dev, ukui-wallpapers,
desktop-base, and the host-release build of JpegDecoderBench, JpegAnchorBench,
JpegAnchorBenchScalar, JpegCompare and JpegCorpusPicture.

Usage: bench/jpeg_benchmark.py [--build build/host-release] [--jobs 8] [--quick]
"""

import argparse
import concurrent.futures
import glob
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = {
    "photo": ("/usr/share/backgrounds/picosdeeuropa_by_*.jpg", "ukui-wallpapers"),
    "art": ("/usr/share/desktop-base/homeworld-theme/grub/grub-16x9.png", "desktop-base"),
}
SIZES = [(640, 480), (1024, 768), (1920, 1080)]
QUALITIES = [75, 95]
SAMPLINGS = {"4:4:4": ["-sample", "1x1"], "4:2:2": ["-sample", "2x1"],
             "4:2:0": ["-sample", "2x2"], "grey": ["-grayscale"]}
VARIANTS = {"restart": ["-restart", "1"], "optimized": ["-optimize"]}
DECODERS = ["ours", "turbo-simd", "turbo-c", "stb-simd", "stb-c"]
# Ours through ConvertJpegToPixels: the decode, zeroing the pixel buffer and the marker scan of
# ReadJpegSize; and ours with the plain transform instead of the SSE2 one.
CONVERT = "ours-convert"
PLAIN = "ours-plain"
OURS = [CONVERT, PLAIN]


def run(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed:\n{result.stderr}")
    return result.stdout


def make_corpus(build, work, quick):
    """Returns (name, kind, sampling, path) for every picture of the corpus."""
    pictures = []
    for kind, (pattern, package) in SOURCES.items():
        found = sorted(glob.glob(pattern))
        if not found:
            sys.exit(f"{pattern} is missing: apt-get install {package}")
        source = found[0]
        for width, height in SIZES[:1] if quick else SIZES:
            ppm = work / f"{kind}-{width}x{height}.ppm"
            run([build / "bench/JpegCorpusPicture", source, str(width), str(height), ppm])
            for quality in QUALITIES:
                for sampling, options in SAMPLINGS.items():
                    forms = [("standard", [])]
                    if (width, height) == (1024, 768) and quality == 75:
                        forms += list(VARIANTS.items())
                    for form, extra in forms:
                        name = f"{kind} {width}x{height} q{quality} {sampling} {form}"
                        path = work / (name.replace(" ", "_").replace(":", "") + ".jpg")
                        encoded = subprocess.run(
                            ["cjpeg", "-quality", str(quality), *options, *extra, str(ppm)],
                            capture_output=True, check=True).stdout
                        path.write_bytes(encoded)
                        pictures.append((name, kind, sampling, path))
    pictures.append(("demo logo 160x64 4:2:0", "logo", "4:2:0", ROOT / "boards/demo/logo.jpg"))
    return pictures


def count(build, decoder, picture, work):
    """Instructions of one decode under callgrind."""
    out = work / f"{picture.stem}-{decoder}.callgrind"
    env = dict(os.environ)
    if decoder == "ours":
        program = [build / "bench/JpegDecoderBench", "--decode-only", picture]
    elif decoder == CONVERT:
        program = [build / "bench/JpegDecoderBench", picture]
    elif decoder == PLAIN:
        program = [build / "bench/JpegDecoderBenchPlain", "--decode-only", picture]
    else:
        library, code = decoder.split("-")
        anchor = "JpegAnchorBenchScalar" if decoder == "stb-c" else "JpegAnchorBench"
        program = [build / "bench" / anchor, "turbo" if library == "turbo" else "stb", picture]
        if decoder == "turbo-c":
            env["JSIMD_FORCENONE"] = "1"
    stdout = run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                  f"--callgrind-out-file={out}", *program], env=env)
    for line in out.read_text().splitlines():
        if line.startswith("summary:"):
            return int(line.split()[1]), stdout.split()
    sys.exit(f"no summary in {out}")


def compare(build, picture, work):
    ours = work / f"{picture.stem}-ours.ppm"
    turbo = work / f"{picture.stem}-turbo.ppm"
    fields = run([build / "bench/JpegDecoderBench", picture, ours]).split()
    run([build / "bench/JpegAnchorBench", "turbo", picture, turbo])
    psnr, largest = run([build / "bench/JpegCompare", ours, turbo]).split()
    width, height, _, pool_peak, buffer = map(int, fields)
    return width, height, psnr, int(largest), pool_peak, buffer


def measure(build, work, picture_row):
    name, kind, sampling, path = picture_row
    width, height, psnr, largest, pool_peak, buffer = compare(build, path, work)
    counts = {decoder: count(build, decoder, path, work)[0] for decoder in DECODERS + OURS}
    pixels = width * height
    return {"name": name, "kind": kind, "sampling": sampling, "psnr": psnr, "largest": largest,
            "pool": pool_peak, "buffer": buffer,
            "per_pixel": {d: counts[d] / pixels for d in DECODERS + OURS}}


def print_tables(results):
    columns = DECODERS + OURS
    print("| picture | " + " | ".join(columns) + " | PSNR dB | max diff | pool peak |")
    print("|---" * (len(columns) + 4) + "|")
    for row in results:
        cells = " | ".join(f"{row['per_pixel'][d]:.1f}" for d in columns)
        pool = "= buffer" if row["pool"] == row["buffer"] else f"{row['pool']} B"
        print(f"| {row['name']} | {cells} | {row['psnr']} | {row['largest']} | {pool} |")
    print()
    print("Instructions per pixel, mean per kind of picture, and ours / theirs:")
    print()
    others = DECODERS[1:]
    print("| kind | pictures | ours | " + " | ".join(f"{d} (ours/it)" for d in others) +
          f" | {CONVERT} | {PLAIN} |")
    print("|---" * (len(others) + 5) + "|")
    groups = {}
    for row in results:
        groups.setdefault(f"{row['kind']} {row['sampling']}", []).append(row)
    for group, rows in groups.items():
        mean = {d: sum(r["per_pixel"][d] for r in rows) / len(rows) for d in columns}
        cells = " | ".join(f"{mean[d]:.1f} ({mean['ours'] / mean[d]:.2f})" for d in others)
        print(f"| {group} | {len(rows)} | {mean['ours']:.1f} | {cells} | {mean[CONVERT]:.1f} | "
              f"{mean[PLAIN]:.1f} |")
    worst = min(results, key=lambda r: float(r["psnr"]))
    print()
    print(f"Lowest PSNR against libjpeg-turbo: {worst['psnr']} dB ({worst['name']}); largest "
          f"difference {max(r['largest'] for r in results)}.")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build/host-release"))
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--quick", action="store_true", help="640x480 only")
    arguments = parser.parse_args()
    build = pathlib.Path(arguments.build)
    for program in ["JpegDecoderBench", "JpegDecoderBenchPlain", "JpegAnchorBench",
                    "JpegAnchorBenchScalar",
                    "JpegCompare", "JpegCorpusPicture"]:
        if not (build / "bench" / program).exists():
            sys.exit(f"no {build}/bench/{program}: cmake --preset host-release && "
                     f"cmake --build --preset host-release --target {program}")
    with tempfile.TemporaryDirectory() as directory:
        work = pathlib.Path(directory)
        pictures = make_corpus(build, work, arguments.quick)
        with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
            results = list(pool.map(lambda row: measure(build, work, row), pictures))
    print_tables(results)


if __name__ == "__main__":
    main()
