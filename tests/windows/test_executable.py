#!/usr/bin/env python3
"""The built Windows executable as a file: a 64-bit GUI program that needs
only system DLLs, carrying its manifest, icon group, version information,
stored layout and style as resources.

    python3 tests/windows/test_executable.py build/windows/bin/selvara-browser.exe
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build/windows/bin/selvara-browser.exe")

# DLLs that every Windows installation has; nothing of MinGW's runtime.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "ole32.dll", "oleaut32.dll", "shell32.dll",
    "uxtheme.dll", "advapi32.dll", "shcore.dll", "msvcrt.dll", "ucrtbase.dll", "version.dll", "comdlg32.dll",
    "oleacc.dll", "shlwapi.dll",
}

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24


class PeFile:
    """Just enough of the PE format to read the headers and the resource tree."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", d, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", d, opt)[0]
        self.subsystem = struct.unpack_from("<H", d, opt + 68)[0]
        rsrc_rva, _ = struct.unpack_from("<II", d, opt + 112 + 2 * 8)
        self.sections = []
        for i in range(sections):
            s = opt + optional_size + 40 * i
            vsize, va, raw_size, raw = struct.unpack_from("<IIII", d, s + 8)
            self.sections.append((va, max(vsize, raw_size), raw))
        self.rsrc = self.offset(rsrc_rva)
        self.resources = {}
        self._walk(0, [])

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return rva - va + raw
        raise ValueError("address outside every section: %#x" % rva)

    def _name(self, field):
        if field & 0x80000000:
            at = self.rsrc + (field & 0x7FFFFFFF)
            n = struct.unpack_from("<H", self.data, at)[0]
            return self.data[at + 2:at + 2 + 2 * n].decode("utf-16-le")
        return field

    def _walk(self, at, path):
        named, ids = struct.unpack_from("<HH", self.data, self.rsrc + at + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, self.rsrc + at + 16 + 8 * i)
            key = path + [self._name(name)]
            if target & 0x80000000:
                self._walk(target & 0x7FFFFFFF, key)
            else:
                rva, size = struct.unpack_from("<II", self.data, self.rsrc + target)
                start = self.offset(rva)
                self.resources.setdefault((key[0], key[1]), []).append(self.data[start:start + size])

    def resource(self, type_, name):
        found = self.resources.get((type_, name))
        if not found:
            raise AssertionError("no resource of type %r named %r; there are %r" % (type_, name, sorted(self.resources, key=str)))
        if len(found) != 1:
            raise AssertionError("resource %r %r is there in %d languages" % (type_, name, len(found)))
        return found[0]


def version_tree(data, at=0):
    """A VS_VERSIONINFO node: (key, value bytes, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + size]
    pos = (pos + size + 3) & ~3
    children = []
    while pos < end:
        child, child_end = version_tree(data, pos)
        children.append(child)
        pos = (child_end + 3) & ~3
    return (key, value, children), end


def read_version_txt():
    values = {}
    with open(os.path.join(ROOT, "app/version.txt"), encoding="utf-8") as f:
        for line in f:
            if "=" in line:
                k, v = line.strip().split("=", 1)
                values[k] = v
    return values


class Executable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = PeFile(EXE)

    def test_is_a_64_bit_gui_program(self):
        self.assertEqual(self.pe.machine, 0x8664, "x86-64")
        self.assertEqual(self.pe.magic, 0x20B, "PE32+")
        self.assertEqual(self.pe.subsystem, 2, "the GUI subsystem: no console window")

    def test_imports_only_system_dlls(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", EXE], check=True, capture_output=True,
                              text=True).stdout
        dlls = {line.split("DLL Name:")[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
        self.assertIn("kernel32.dll", dlls)
        self.assertIn("user32.dll", dlls)
        self.assertEqual(dlls - SYSTEM_DLLS, set(), "DLLs that are not part of Windows")

    def test_manifest(self):
        xml = self.pe.resource(RT_MANIFEST, 1)
        root = ET.fromstring(xml)
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1",
              "ws05": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
              "ws16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
        self.assertEqual(root.find(".//ws05:dpiAware", ns).text.strip(), "true/pm")
        awareness = [a.strip() for a in root.find(".//ws16:dpiAwareness", ns).text.split(",")]
        self.assertEqual(awareness, ["PerMonitorV2", "PerMonitor"])
        controls = [a for a in root.iterfind(".//v1:dependentAssembly/v1:assemblyIdentity", ns)
                    if a.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual(len(controls), 1)
        self.assertEqual(controls[0].get("version"), "6.0.0.0")
        self.assertEqual(controls[0].get("language"), "*")
        self.assertEqual(controls[0].get("processorArchitecture"), "*")
        self.assertEqual(controls[0].get("publicKeyToken"), "6595b64144ccf1df")
        level = root.find(".//v3:requestedExecutionLevel", ns)
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
        systems = {s.get("Id").lower() for s in root.iterfind(".//c:supportedOS", ns)}
        self.assertEqual(systems, {
            "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
            "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10
        })

    def test_icon_group_from_16_to_256(self):
        group = self.pe.resource(RT_GROUP_ICON, "MAINICON")
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual(kind, 1)
        sizes = []
        for i in range(count):
            w, h, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            sizes.append(w or 256)
            self.assertEqual(w, h)
            self.assertEqual(len(self.pe.resource(RT_ICON, icon_id)), size)
        self.assertEqual(sorted(sizes), [16, 24, 32, 48, 64, 128, 256])
        # The same icon as the shell's tools see it.
        with tempfile.TemporaryDirectory() as tmp:
            ico = os.path.join(tmp, "main.ico")
            subprocess.run(["wrestool", "-x", "--type=14", "--name=MAINICON", "-o", ico, EXE], check=True)
            listing = subprocess.run(["icotool", "-l", ico], check=True, capture_output=True, text=True).stdout
        widths = sorted(int(part.split("=")[1]) for part in listing.split() if part.startswith("--width="))
        self.assertEqual(widths, [16, 24, 32, 48, 64, 128, 256])

    def test_version_information(self):
        expected = read_version_txt()
        (key, fixed, children), _ = version_tree(self.pe.resource(RT_VERSION, 1))
        self.assertEqual(key, "VS_VERSION_INFO")
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed, 0)
        self.assertEqual(signature, 0xFEEF04BD)
        as_text = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        self.assertEqual(as_text(file_ms, file_ls), "1.0.0.0")
        self.assertEqual(as_text(product_ms, product_ls), "1.0.0.0")
        blocks = {c[0]: c for c in children}
        tables = {t[0]: t for t in blocks["StringFileInfo"][2]}
        self.assertEqual(list(tables), ["040904E4"])
        strings = {k: v.decode("utf-16-le").rstrip("\0") for k, v, _ in tables["040904E4"][2]}
        self.assertEqual(strings["FileDescription"], expected["FileDescription"])
        self.assertEqual(strings["ProductName"], expected["ProductName"])
        self.assertEqual(strings["FileVersion"], "1.0.0.0")
        translation = {k: v for k, v, _ in blocks["VarFileInfo"][2]}["Translation"]
        self.assertEqual(struct.unpack("<HH", translation), (0x0409, 1252))

    def test_layout_and_style_are_the_source_files_byte_for_byte(self):
        with open(os.path.join(ROOT, "ui/Unit1.layout"), "rb") as f:
            self.assertEqual(self.pe.resource(RT_RCDATA, "TFORM1"), f.read())
        with open(os.path.join(ROOT, "app/styles/windows11-polar-light.style"), "rb") as f:
            style = f.read()
        self.assertEqual(self.pe.resource("VCLSTYLE", "WINDOWSPOLARLIGHT"), style)
        self.assertIn(b"Name = Windows11 Polar Light", style)
        self.assertEqual([k for k in self.pe.resources if k[0] == "VCLSTYLE"], [("VCLSTYLE", "WINDOWSPOLARLIGHT")])


if __name__ == "__main__":
    unittest.main(verbosity=2)
