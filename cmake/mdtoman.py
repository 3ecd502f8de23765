#!/usr/bin/python3
"""Turns a manual page written in Markdown into roff for man(1), so that each page keeps one
source and the configuration page follows docs/config.md as it grows.

    mdtoman.py --name NAME --section N --version TEXT --date YYYY-MM-DD --manual TITLE IN OUT

The Markdown is the subset our documents use: ATX headings (# is a section, ## a subsection,
### a bold line), paragraphs, bullet and numbered lists (nested by indentation), definition
lists (a term line followed by ":   definition"), fenced code blocks, pipe tables, and inline
`code`, **bold**, *italic*, [links](target) and <autolinks>. A line

    <!-- include FILE from "HEADING" -->

takes FILE (relative to the including file) from its line HEADING to the end, with its headings
raised so that HEADING becomes a section. Anything outside the subset is an error rather than
text that silently renders wrong.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^<!-- include (\S+) from "(.+)" -->$')
COMMENT = re.compile(r"^<!--.*-->$")
HEADING = re.compile(r"^(#+) +(.*?) *#*$")
FENCE = re.compile(r"^```")
BULLET = re.compile(r"^([-*+]) +")
NUMBERED = re.compile(r"^(\d+)[.)] +")
DEFINITION = re.compile(r"^: {3}")
TABLE_RULE = re.compile(r"^\|? *:?-+:? *(\| *:?-+:? *)*\|? *$")
# Cells longer than this become text blocks that tbl wraps within their column.
SHORT_CELL = 20


class Error(Exception):
    pass


def read_source(path, seen=()):
    """The lines of a source with its includes expanded."""
    if path in seen:
        raise Error(f"{path}: included by itself")
    lines = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f.read().splitlines(), 1):
            match = INCLUDE.match(line.strip())
            if not match:
                lines.append(line)
                continue
            included = os.path.join(os.path.dirname(path), match.group(1))
            body = read_source(included, seen + (path,))
            if match.group(2) not in body:
                raise Error(f'{path}:{number}: no line "{match.group(2)}" in {included}')
            body = body[body.index(match.group(2)):]
            raise_by = len(HEADING.match(match.group(2)).group(1)) - 1
            in_code = False
            for text in body:
                in_code ^= bool(FENCE.match(text))
                heading = HEADING.match(text)
                if heading and not in_code:
                    text = "#" * max(1, len(heading.group(1)) - raise_by) + " " + heading.group(2)
                lines.append(text)
    return lines


def escape(text):
    return text.replace("\\", "\\e").replace("-", "\\-")


def inline(text):
    """Markdown inline markup to roff font changes; code spans are literal."""
    out = []
    for i, part in enumerate(re.split(r"`([^`]*)`", text)):
        if i % 2:
            out.append("\\fB" + escape(part) + "\\fR")
            continue
        part = re.sub(r"<((?:https?|mailto):[^>\s]+)>", r"\1", part)
        if "<" in part and re.search(r"</?[A-Za-z][^>]*>", part):
            raise Error(f"HTML is not supported: {text}")
        part = escape(part)
        part = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", link, part)
        # Font changes as stand-in characters first, so that **a***b* reads as bold a, italic b.
        part = re.sub(r"\*\*(.+?)\*\*", "\x01\\1\x02", part)
        part = re.sub(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])", "\x03\\1\x02", part)
        out.append(part.replace("\x01", "\\fB").replace("\x03", "\\fI").replace("\x02", "\\fR"))
    return "".join(out)


def link(match):
    text, target = match.group(1), match.group(2)
    if target.startswith(("http://", "https://")) and target != text:
        return f"{text} <{target}>"
    return text


def text_lines(lines):
    """Paragraph lines as roff input lines: no leading blanks, control characters made text."""
    out = []
    for line in lines:
        line = inline(line.strip())
        if line.startswith((".", "'")):
            line = "\\&" + line
        out.append(line)
    return out


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def take_item(lines, i, width):
    """The body of a list item or definition: its first line without the marker (width
    characters) and the following lines indented at least width, dedented."""
    body = [lines[i][width:]]
    i += 1
    while i < len(lines):
        if lines[i].strip() and indent_of(lines[i]) < width:
            break
        if not lines[i].strip():
            # A blank line ends the item unless the next text line is still indented.
            j = i
            while j < len(lines) and not lines[j].strip():
                j += 1
            if j == len(lines) or indent_of(lines[j]) < width:
                break
        body.append(lines[i][width:])
        i += 1
    return body, i


def starts_block(lines, i):
    line = lines[i]
    return (HEADING.match(line) or FENCE.match(line) or BULLET.match(line)
            or NUMBERED.match(line) or is_table(lines, i) or COMMENT.match(line.strip()))


def is_table(lines, i):
    return (lines[i].lstrip().startswith("|") and i + 1 < len(lines)
            and TABLE_RULE.match(lines[i + 1].strip()))


def cells(line):
    line = line.strip()
    if line.startswith("|"):
        line = line[1:]
    if line.endswith("|"):
        line = line[:-1]
    return [cell.strip() for cell in line.split("|")]


def table(rows, nested):
    columns = len(rows[0])
    out = ['.IP "" 2' if nested else ".PP", ".TS", "tab(\t);", " ".join(["l"] * (columns - 1) + ["lx"]) + "."]
    for n, row in enumerate(rows):
        if len(row) != columns:
            raise Error(f"table row with {len(row)} cells instead of {columns}: {row}")
        entries = []
        for cell in row:
            text = inline(cell)
            if n == 0:
                text = "\\fB" + text + "\\fR"
            if len(cell) > SHORT_CELL:
                entries.append("T{\n" + text + "\nT}")
            else:
                entries.append(text if text.strip() else "\\&")
        out.append("\t".join(entries))
        if n == 0:
            out.append("_")
    out.append(".TE")
    return out


def blocks(lines, nested=False):
    """roff for a run of Markdown lines; nested: inside a list item, where the first paragraph
    continues the item's own line."""
    out = []
    i = 0
    first = True
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if not stripped or COMMENT.match(stripped):
            i += 1
            continue
        heading = HEADING.match(line)
        bullet = BULLET.match(line)
        numbered = NUMBERED.match(line)
        if heading:
            if nested:
                raise Error(f"heading inside a list: {line}")
            level, title = len(heading.group(1)), heading.group(2)
            if level == 1:
                out.append('.SH "' + inline(title.upper()) + '"')
            elif level == 2:
                out.append('.SS "' + inline(title) + '"')
            elif level == 3:
                out += [".PP", "\\fB" + inline(title) + "\\fR"]
            else:
                raise Error(f"heading too deep: {line}")
            i += 1
        elif FENCE.match(stripped):
            j = i + 1
            while j < len(lines) and not FENCE.match(lines[j].strip()):
                j += 1
            if j == len(lines):
                raise Error(f"unclosed code block from: {line}")
            out += ['.IP "" 2', ".nf"] if nested else [".PP", ".RS 4", ".nf"]
            for code in lines[i + 1:j]:
                out.append("\\&" + escape(code) if code else "")
            out += [".fi"] if nested else [".fi", ".RE"]
            i = j + 1
        elif is_table(lines, i):
            rows = [cells(line)]
            i += 2
            while i < len(lines) and lines[i].strip().startswith("|"):
                rows.append(cells(lines[i]))
                i += 1
            out += table(rows, nested)
        elif bullet or numbered:
            marker = bullet or numbered
            if indent_of(line):
                raise Error(f"list indented without a parent item: {line}")
            body, i = take_item(lines, i, len(marker.group(0)))
            if body[0].strip() == "":
                raise Error(f"empty list item: {line}")
            tag = "\\(bu" if bullet else marker.group(1) + "."
            out.append(f".IP {tag} {len(marker.group(0)) if numbered else 2}")
            out += item(body)
        elif i + 1 < len(lines) and DEFINITION.match(lines[i + 1]):
            out += [".TP", *text_lines([line])]
            i += 1
            while i < len(lines) and DEFINITION.match(lines[i]):
                body, i = take_item(lines, i, 4)
                out += item(body)
        elif line.startswith("    ") or line.startswith("\t"):
            raise Error(f"indented code blocks are not supported, use a fence: {line}")
        elif stripped.startswith(">"):
            raise Error(f"block quotes are not supported: {line}")
        else:
            paragraph = [line]
            i += 1
            while i < len(lines) and lines[i].strip() and not starts_block(lines, i) and not (
                    i + 1 < len(lines) and DEFINITION.match(lines[i + 1])):
                paragraph.append(lines[i])
                i += 1
            if not (nested and first):
                out.append(".IP \"\" 2" if nested else ".PP")
            out += text_lines(paragraph)
        first = False
    return out


def item(body):
    """A list item's or definition's body: its text, then its nested blocks one level in."""
    text = []
    i = 0
    while i < len(body) and body[i].strip() and not (i and starts_block(body, i)):
        text.append(body[i])
        i += 1
    out = text_lines(text)
    rest = body[i:]
    if any(line.strip() for line in rest):
        inner = blocks(rest, nested=True)
        if any(BULLET.match(l) or NUMBERED.match(l) for l in rest):
            out += [".RS 2", *inner, ".RE"]
        else:
            out += inner
    return out


def convert(args):
    lines = read_source(args.source)
    head = [
        ".\\\" Generated from " + os.path.basename(args.source) + " by mdtoman.py; edit that instead.",
        f'.TH "{args.name.upper()}" "{args.section}" "{args.date}" "{args.version}" "{args.manual}"',
        ".nh",
        ".ad l",
    ]
    body = blocks(lines)
    # tbl must be told that a page has tables.
    if ".TS" in body:
        head.insert(0, "'\\\" t")
    return "\n".join(head + body) + "\n"


def main():
    parser = argparse.ArgumentParser()
    for option in ("name", "section", "version", "date", "manual"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("source")
    parser.add_argument("output")
    args = parser.parse_args()
    try:
        roff = convert(args)
    except Error as error:
        sys.exit(f"mdtoman.py: {error}")
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(roff)


if __name__ == "__main__":
    main()
