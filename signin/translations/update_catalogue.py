#!/usr/bin/env python3
"""Refreshes lang_da.ts from the sources: runs Qt's lupdate over every folder with windows or user texts, then
makes each translation equal its (Danish) source text, so the catalogue changes no text on screen.

Two messages stay untranslated on purpose, so their source text shows: the key-number placeholder of the
code-card dialog and the download dialog's accept button.
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
CATALOGUE = os.path.join(HERE, "lang_da.ts")
FOLDERS = ["protocol", "signin", "runner", "rsaprogram", "kelvo"]
UNTRANSLATED = {("Torvi_OTP", "XXXX"), ("DialogGetCertificate", "&Hent certifikat")}
LUPDATE = os.environ.get("LUPDATE", "/usr/lib/qt6/bin/lupdate")


def main():
    folders = [os.path.join(ROOT, f) for f in FOLDERS if os.path.isdir(os.path.join(ROOT, f))]
    subprocess.run([LUPDATE, "-silent", "-I", ROOT, "-locations", "none", "-no-obsolete", "-source-language", "da_DK",
                    "-target-language", "da_DK", *folders, "-ts", CATALOGUE], check=True)
    tree = ET.parse(CATALOGUE)
    for context in tree.getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source")
            translation = message.find("translation")
            translation.attrib.clear()
            if (name, source) in UNTRANSLATED:
                translation.text = None
                translation.set("type", "unfinished")
            else:
                translation.text = source
    ET.indent(tree)
    tree.write(CATALOGUE, encoding="utf-8", xml_declaration=True)
    with open(CATALOGUE, "a", encoding="utf-8") as f:
        f.write("\n")


if __name__ == "__main__":
    sys.exit(main())
