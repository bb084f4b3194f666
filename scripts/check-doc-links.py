#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
# Checks that every link from the project's Markdown (README.md, CHANGELOG.md and docs/*.md) to a
# file of the repository resolves: the file is in the repository (tracked by git, or on disk
# outside a git checkout), and a #fragment on a Markdown file names one of its headings. Links to
# web addresses are not followed. Prints each broken link as FILE:LINE: TARGET (why) and exits 1
# when there is one, else prints how many links it checked and exits 0.
# Usage: scripts/check-doc-links.py [FILE.md ...]   (run from anywhere; paths from the top folder)
import os
import re
import subprocess
import sys
from urllib.parse import unquote

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*(<[^>]*>|[^\s()]*(?:\([^\s()]*\)[^\s()]*)*)(?:\s+(?:\"[^\"]*\"|'[^']*'|\([^)]*\)))?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HTML_LINK = re.compile(r"<(?:a|img)\b[^>]*?\b(?:href|src)\s*=\s*[\"']([^\"']*)[\"']", re.IGNORECASE)
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
HTML_ANCHOR = re.compile(r"<a\b[^>]*?\b(?:id|name)\s*=\s*[\"']([^\"']+)[\"']", re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def repository_files():
    """The repository's files and folders, relative to the top; None outside a git checkout."""
    try:
        listed = subprocess.run(["git", "-C", TOP, "ls-files", "-z"], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    files = {name.decode() for name in listed.split(b"\0") if name}
    folders = {os.path.dirname(name) for name in files}
    for folder in list(folders):
        while folder:
            folder = os.path.dirname(folder)
            folders.add(folder)
    return files | folders


def prose_lines(text, keep_code_spans=False):
    """The lines of a Markdown text with fenced code blocks blanked and code spans removed."""
    fence = None
    for line in text.split("\n"):
        opening = FENCE.match(line)
        if fence is not None:
            if opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence):
                fence = None
            yield ""
        elif opening:
            fence = opening.group(1)
            yield ""
        else:
            yield line if keep_code_spans else CODE_SPAN.sub("", line)


def slug(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"<[^>]+>", "", text).replace("`", "").replace("*", "")
    return re.sub(r"[^\w\- ]", "", text.strip().lower()).replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        names, seen = set(), {}
        with open(path, encoding="utf-8") as file:
            text = file.read()
        for line in prose_lines(text, keep_code_spans=True):
            heading = HEADING.match(line)
            if heading:
                base = slug(heading.group(2))
                count = seen.get(base, 0)
                seen[base] = count + 1
                names.add(base if count == 0 else f"{base}-{count}")
            names.update(HTML_ANCHOR.findall(line))
        cache[path] = names
    return cache[path]


def targets(line):
    for pattern in (INLINE_LINK, REFERENCE, HTML_LINK):
        for match in pattern.finditer(line):
            target = match.group(1)
            if target.startswith("<") and target.endswith(">"):
                target = target[1:-1]
            yield target


def check(document, known):
    broken, checked = [], 0
    folder = os.path.dirname(document)
    with open(os.path.join(TOP, document), encoding="utf-8") as file:
        text = file.read()
    for number, line in enumerate(prose_lines(text), start=1):
        for target in targets(line):
            if SCHEME.match(target) or target.startswith("//"):
                continue
            checked += 1
            path, _, fragment = target.partition("#")
            name = os.path.normpath(os.path.join(folder, unquote(path))) if path else document
            where = f"{document}:{number}: {target}"
            if name == ".." or name.startswith("../") or os.path.isabs(name):
                broken.append(f"{where} (outside the repository)")
                continue
            name = "" if name == "." else name
            if not path:
                exists = True
            elif known is not None:
                exists = name in known
            else:
                exists = os.path.exists(os.path.join(TOP, name))
            if not exists:
                broken.append(f"{where} (no such file in the repository)")
            elif fragment and name.endswith(".md") and unquote(fragment) not in anchors(os.path.join(TOP, name)):
                broken.append(f"{where} (no heading #{fragment} in {name})")
    return broken, checked


def main(arguments):
    known = repository_files()
    if arguments:
        documents = [os.path.relpath(os.path.abspath(name), TOP) for name in arguments]
    else:
        documents = [name for name in ("README.md", "CHANGELOG.md") if os.path.exists(os.path.join(TOP, name))]
        docs = os.path.join(TOP, "docs")
        if os.path.isdir(docs):
            documents += sorted(f"docs/{name}" for name in os.listdir(docs) if name.endswith(".md"))
    broken, checked = [], 0
    for document in documents:
        found, count = check(document, known)
        broken += found
        checked += count
    files = f"{len(documents)} file{'s' if len(documents) != 1 else ''}"
    for line in broken:
        print(f"broken link: {line}", file=sys.stderr)
    if broken:
        print(f"{len(broken)} of {checked} links in {files} do not resolve", file=sys.stderr)
        return 1
    print(f"doc links: all {checked} links to the repository's files in {files} resolve")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
