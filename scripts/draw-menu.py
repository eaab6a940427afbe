#!/usr/bin/python3
"""Pictures of the settings menu's pages, drawn from the simulator's rendering of them.

    draw-menu.py OUTPUT FOLDER            draw docs' pictures from a simulator run's output
    draw-menu.py --check OUTPUT FOLDER    check that FOLDER's pictures show OUTPUT's pages

OUTPUT is what the simulator printed for `mcm show` (tests/e2e/scenarios/menu-pages.expected is
such a run): each page starts with `mcm: Visora, page "NAME"`, then a `mcm| ` line per row. Each page
becomes FOLDER/menu-NAME.png (lower case, blanks as dashes), a picture of the panel's two columns
in the game's colours; the page's rendering is kept in the PNG's text chunk "Rendering", which
--check compares (no matplotlib needed for it). Exit status 1 names what differs.
"""

import re
import struct
import sys
import zlib
from pathlib import Path

PAGE = re.compile(r'^mcm: (?P<menu>.+), page "(?P<page>[^"]+)"$')
ROW = "mcm| "
COLUMN = 44


def pages_of(output_path):
    """{page name: (menu name, rendering text)} in the order of the output."""
    pages, current, rows = {}, None, []
    for line in Path(output_path).read_text(encoding="utf-8").splitlines():
        match = PAGE.match(line)
        if match:
            current = (match["menu"], match["page"])
            rows = []
            pages[current[1]] = (current[0], rows)
        elif current and line.startswith(ROW):
            rows.append(line[len(ROW):])
        else:
            current = None
    return {page: (menu, "\n".join(rows) + "\n") for page, (menu, rows) in pages.items()}


def picture_name(page):
    return "menu-" + re.sub(r"[^a-z0-9]+", "-", page.lower()).strip("-") + ".png"


def rendering_in(png_path):
    """The text chunk "Rendering" of a PNG file, or None."""
    data = Path(png_path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    offset = 8
    while offset + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"tEXt" and body.startswith(b"Rendering\0"):
            return body[len(b"Rendering\0"):].decode("latin-1")
        if kind == b"zTXt" and body.startswith(b"Rendering\0"):
            return zlib.decompress(body[len(b"Rendering\0") + 1:]).decode("latin-1")
        if kind == b"iTXt" and body.startswith(b"Rendering\0"):
            text = body[len(b"Rendering\0"):]
            compressed, _method = text[0], text[1]
            _language, _translated, value = text[2:].split(b"\0", 2)
            return (zlib.decompress(value) if compressed else value).decode("utf-8")
        offset += 12 + length
    return None


def draw(menu, page, rendering, png_path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rows = rendering.splitlines()
    height = 1.2 + 0.26 * max(len(rows), 6)
    figure = plt.figure(figsize=(12.8, height), dpi=100)
    figure.patch.set_facecolor("#141414")
    axes = figure.add_axes([0, 0, 1, 1])
    axes.set_axis_off()
    axes.set_xlim(0, 1)
    axes.set_ylim(0, height)
    axes.text(0.03, height - 0.45, f"{menu}: {page}", color="#e8e2d0", fontsize=15, family="DejaVu Sans",
              weight="bold", va="center")
    axes.plot([0.03, 0.97], [height - 0.75, height - 0.75], color="#6d6a60", linewidth=1)
    for number, row in enumerate(rows):
        y = height - 1.1 - 0.26 * number
        # The simulator's columns: 44 characters, " | ", 44 characters (docs/host-abi.md, mcm show).
        for column, cell in enumerate([row[:COLUMN], row[COLUMN + len(" | "):]]):
            cell = cell.rstrip()
            x = 0.03 + 0.48 * column
            if cell.startswith("-- ") and cell.endswith(" --"):
                axes.text(x, y, cell[3:-3], color="#c8b98a", fontsize=11, family="DejaVu Sans Mono",
                          weight="bold", va="center")
                axes.plot([x, x + 0.45], [y - 0.13, y - 0.13], color="#6d6a60", linewidth=0.8)
            elif cell:
                axes.text(x, y, cell, color="#e8e2d0", fontsize=11, family="DejaVu Sans Mono", va="center")
    # No time or program version in the file: the same rendering gives the same picture's text.
    figure.savefig(png_path, facecolor=figure.get_facecolor(),
                   metadata={"Software": None, "Rendering": rendering})
    plt.close(figure)


def main(argv):
    check = argv[:1] == ["--check"]
    args = argv[1:] if check else argv
    if len(args) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    output, folder = args
    pages = pages_of(output)
    if not pages:
        print(f"draw-menu.py: {output} shows no page of a menu (mcm show prints them)", file=sys.stderr)
        return 1
    folder = Path(folder)
    if not check:
        folder.mkdir(parents=True, exist_ok=True)
        for page, (menu, rendering) in pages.items():
            draw(menu, page, rendering, folder / picture_name(page))
            print(f"draw-menu.py: {folder / picture_name(page)}")
        return 0
    stale = []
    for page, (_menu, rendering) in pages.items():
        png = folder / picture_name(page)
        if not png.is_file():
            stale.append(f"{png} is missing")
        elif rendering_in(png) != rendering:
            stale.append(f"{png} does not show the page \"{page}\" as {output} renders it")
    for name in sorted(each.name for each in folder.glob("menu-*.png")):
        if name not in {picture_name(page) for page in pages}:
            stale.append(f"{folder / name} shows no page of {output}")
    for line in stale:
        print(f"draw-menu.py: {line}")
    if stale:
        print(f"Redraw them with: scripts/draw-menu.py {output} {folder}")
        return 1
    print(f"draw-menu.py: the {len(pages)} pictures in {folder} show the pages of {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
