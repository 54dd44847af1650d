#!/usr/bin/env python3
"""Cabinets for the extraction tests: real gcab cabinets (one file, several
files in sub-folders, compressed, damaged) and, for what gcab cannot make,
uncompressed cabinets written here (chained sets, a chain that leads back,
entry names that point outside the target folder, fixed dates and
attributes). Usage: make_cabinets.py <output folder>."""
import os
import struct
import subprocess
import sys
import tempfile

DATE = ((2021 - 1980) << 9) | (6 << 5) | 15          # 2021-06-15
TIME = (10 << 11) | (20 << 5) | (30 // 2)            # 10:20:30
FLAG_PREV, FLAG_NEXT = 0x1, 0x2


def checksum(data, seed=0):
    value = seed
    whole = len(data) // 4 * 4
    for i in range(0, whole, 4):
        value ^= int.from_bytes(data[i:i + 4], "little")
    rest = data[whole:]
    tail = 0
    for byte in rest:
        tail = (tail << 8) | byte
    return value ^ tail


def write_cabinet(path, files, prev=None, next_=None, index=0):
    """files: list of (name bytes, data bytes, attributes). One uncompressed folder."""
    flags = (FLAG_PREV if prev else 0) | (FLAG_NEXT if next_ else 0)
    names = b""
    if prev:
        names += prev.encode() + b"\0" + b"disk\0"
    if next_:
        names += next_.encode() + b"\0" + b"disk\0"
    header_size = 36 + len(names)
    folder_size = 8
    entries = b""
    offset = 0
    for name, data, attributes in files:
        entries += struct.pack("<IIHHHH", len(data), offset, 0, DATE, TIME, attributes) + name + b"\0"
        offset += len(data)
    coff_files = header_size + folder_size
    payload = b"".join(data for _, data, _ in files)
    blocks = b""
    count = 0
    for start in range(0, max(len(payload), 1), 32768):
        chunk = payload[start:start + 32768]
        sizes = struct.pack("<HH", len(chunk), len(chunk))
        blocks += struct.pack("<I", checksum(sizes, checksum(chunk))) + sizes + chunk
        count += 1
    coff_data = coff_files + len(entries)
    total = coff_data + len(blocks)
    header = struct.pack("<4sIIIIIBBHHHHH", b"MSCF", 0, total, 0, coff_files, 0, 3, 1, 1, len(files), flags, 0x4B4A,
                         index)
    folder = struct.pack("<IHH", coff_data, count, 0)
    with open(path, "wb") as out:
        out.write(header + names + folder + entries + blocks)


# Damage done to a real gcab cabinet, each a way a cabinet from the network
# can lie about its layout: (name, what it changes). Offsets: CFHEADER 36
# bytes, then CFFOLDER (coffCabStart, cCFData, typeCompress), then the CFFILE
# entries at coffFiles (cbFile, uoffFolderStart, iFolder, date, time,
# attributes, name), then the CFDATA blocks (csum, cbData, cbUncomp, data).
def damage_kinds(cab):
    folder = 36
    start, blocks = struct.unpack_from("<IH", cab, folder)
    coff_files = struct.unpack_from("<I", cab, 16)[0]
    first_block = start

    def put(data, fmt, offset, *values):
        struct.pack_into(fmt, data, offset, *values)
        return data

    def cut(data, size):
        data = data[:size]
        struct.pack_into("<I", data, 8, size)
        return data

    def move_boundary(data, shift):
        # The first block ends shift bytes early and the second starts there,
        # both sizes adjusted and their checksums left out: every size agrees
        # with the file, and the platform's decoder faults on the second.
        size0, unpacked0 = struct.unpack_from("<HH", data, first_block + 4)
        second = first_block + 8 + size0
        moved = data[second - shift:second]
        data = data[:second - shift] + data[second:second + 8] + moved + data[second + 8:]
        size1 = struct.unpack_from("<H", data, second - shift + 4)[0]
        struct.pack_into("<IHH", data, first_block, 0, size0 - shift, unpacked0)
        struct.pack_into("<IH", data, second - shift, 0, size1 + shift)
        return data

    def corrupt_second_block(data, at, value):
        # A byte of the second block's data, its checksum left out: at 5 the
        # layout holds, and the platform's decoder faults on it.
        size0 = struct.unpack_from("<H", data, first_block + 4)[0]
        second = first_block + 8 + size0
        struct.pack_into("<I", data, second, 0)
        data[second + 8 + at] = value
        return data

    return [
        ("movedblocks", lambda d: move_boundary(d, 16)),
        ("corruptdata", lambda d: corrupt_second_block(d, 5, 0)),
        ("signature", lambda d: corrupt_second_block(d, 1, ord("X"))),
        # The data blocks shifted: the library reads their headers from
        # inside the compressed data.
        ("shifted", lambda d: put(d, "<I", folder, start + 5)),
        ("shiftedback", lambda d: put(d, "<I", folder, start - 6)),
        ("blocksbeyond", lambda d: put(d, "<H", folder + 4, blocks + 40)),
        ("blockstart", lambda d: put(d, "<I", folder, len(d) + 100)),
        ("blocklong", lambda d: put(d, "<H", first_block + 4, 0xFFF0)),
        ("blockcut", lambda d: cut(d, len(d) - 100)),
        ("uncompbig", lambda d: put(d, "<H", first_block + 6, 0xFFF0)),
        ("uncompzero", lambda d: put(d, "<H", first_block + 6, 0)),
        ("compression", lambda d: put(d, "<H", folder + 6, 0x000F)),
        ("cabinetsize", lambda d: put(d, "<I", 8, len(d) + 1000)),
        ("filesbeyond", lambda d: put(d, "<I", 16, len(d) + 10)),
        ("folderbeyond", lambda d: put(d, "<H", 26, 4000)),
        ("filecount", lambda d: put(d, "<H", 28, 1000)),
        ("reserve", lambda d: put(put(d, "<H", 30, 0x0004), "<H", 36, 0xFFF0)),
        ("filefolder", lambda d: put(d, "<H", coff_files + 8, 5)),
        ("filepastfolder", lambda d: put(d, "<I", coff_files, 0x7FFFFFF0)),
        ("nameunterminated", lambda d: cut(d, coff_files + 16 + 4)),
    ]


def gcab(out, folder, names, compress=False):
    subprocess.run(["gcab", "-c"] + (["-z"] if compress else []) + [out] + names, cwd=folder, check=True)


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as source:
        def put(name, text):
            path = os.path.join(source, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        put("HelperConfig.xml", "<UNINSTALLER><INFO><VERSION>9.1.0.0</VERSION></INFO></UNINSTALLER>\n")
        put("a.txt", "first file\n")
        put("sub/b.txt", "second file\n" * 50)
        put("sub/deep/c.txt", "third file\n" * 3000)
        gcab(os.path.join(out, "one.cab"), source, ["HelperConfig.xml"])
        gcab(os.path.join(out, "several.cab"), source, ["a.txt", "sub/b.txt", "sub/deep/c.txt"])
        gcab(os.path.join(out, "compressed.cab"), source, ["a.txt", "sub/b.txt", "sub/deep/c.txt"], compress=True)
        # 4 MB that pack into a few kilobytes.
        put("big.txt", "x" * (4 << 20))
        gcab(os.path.join(out, "big.cab"), source, ["big.txt"], compress=True)
        # The feed as the network sends it, some 7 KB, and what damage does to it.
        words = ["uninstall", "leftover", "registry", "folder", "helper", "feed", "version", "kaju"]
        seed, notes = 12345, []
        for _ in range(7000):
            seed = (seed * 1103515245 + 12345) % 2 ** 31
            notes.append(words[seed % len(words)] + str(seed % 89))
        put("notes.txt", " ".join(notes))
        gcab(os.path.join(out, "feed.cab"), source, ["HelperConfig.xml", "notes.txt"], compress=True)
    with open(os.path.join(out, "feed.cab"), "rb") as f:
        feed = f.read()
    for name, change in damage_kinds(feed):
        with open(os.path.join(out, "feed-" + name + ".cab"), "wb") as f:
            f.write(change(bytearray(feed)))

    # Damaged: the compressed data of the big file overwritten.
    with open(os.path.join(out, "compressed.cab"), "rb") as f:
        data = bytearray(f.read())
    for i in range(len(data) - 80, len(data) - 8):
        data[i] = 0x5A
    with open(os.path.join(out, "damaged.cab"), "wb") as f:
        f.write(data)
    with open(os.path.join(out, "truncated.cab"), "wb") as f:
        f.write(data[:60])
    with open(os.path.join(out, "text.cab"), "wb") as f:
        f.write(b"this is not a cabinet at all, just text\n")
    with open(os.path.join(out, "encrypted.cab"), "wb") as f:
        f.write(b"CRYP" + bytes(60))

    # Dates and attributes: read-only, hidden, system, archive and 0x40 (dropped);
    # 0x100 marks the time as universal.
    write_cabinet(os.path.join(out, "attributes.cab"),
                  [(b"kept.txt", b"attributes\n", 0x01 | 0x02 | 0x04 | 0x20 | 0x40 | 0x100),
                   (b"dir/forward.txt", b"forward\n", 0x20 | 0x100)])
    # A chained set of three, and a set that names its first cabinet again.
    write_cabinet(os.path.join(out, "chain1.cab"), [(b"one.txt", b"1\n", 0x20)], next_="chain2.cab", index=0)
    write_cabinet(os.path.join(out, "chain2.cab"), [(b"two.txt", b"2\n", 0x20)], prev="chain1.cab",
                  next_="chain3.cab", index=1)
    write_cabinet(os.path.join(out, "chain3.cab"), [(b"three.txt", b"3\n", 0x20)], prev="chain2.cab", index=2)
    write_cabinet(os.path.join(out, "loop1.cab"), [(b"loop1.txt", b"l1\n", 0x20)], next_="loop2.cab", index=0)
    write_cabinet(os.path.join(out, "loop2.cab"), [(b"loop2.txt", b"l2\n", 0x20)], prev="loop1.cab",
                  next_="LOOP1.cab", index=1)
    # Entry names that would leave the target folder.
    for cab, name in (("parent.cab", b"..\\escaped.txt"), ("deepparent.cab", b"sub/../../escaped.txt"),
                      ("drive.cab", b"C:escaped.txt"), ("rooted.cab", b"\\escaped.txt")):
        write_cabinet(os.path.join(out, cab), [(b"fine.txt", b"fine\n", 0x20), (name, b"escaped\n", 0x20)])

    # Entry names of devices: a write to them lands in no file.
    write_cabinet(os.path.join(out, "device.cab"), [(b"fine.txt", b"fine\n", 0x20), (b"sub\\aux.txt", b"dev\n", 0x20)])
    # Next-cabinet names outside the cabinet's folder, or of a device.
    write_cabinet(os.path.join(out, "badnext.cab"), [(b"first.txt", b"1\n", 0x20)], next_="..\\..\\chain2.cab")
    write_cabinet(os.path.join(out, "devnext.cab"), [(b"first.txt", b"1\n", 0x20)], next_="COM1")
    # A header that names no folder (and the one file entry after it).
    entry = struct.pack("<IIHHHH", 4, 0, 0, DATE, TIME, 0x20) + b"x.txt\0"
    header = struct.pack("<4sIIIIIBBHHHHH", b"MSCF", 0, 36 + len(entry), 0, 36, 0, 3, 1, 0, 1, 0, 0x4B4A, 0)
    with open(os.path.join(out, "nofolder.cab"), "wb") as f:
        f.write(header + entry)


if __name__ == "__main__":
    main()
