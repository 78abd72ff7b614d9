#!/usr/bin/python3
"""Four pages to a sheet with PyMuPDF, the benchmark's yardstick from a general
PDF library: one show_pdf_page per input page into a cell of a 2x2 grid on
sheets of the first page's size, read left to right, top to bottom; the
library keeps each page's proportions and centres it in its cell.

usage: /usr/bin/python3 bench/pymupdf_4up.py in.pdf out.pdf

Run by Debian's interpreter, which sees python3-fitz.
"""
import sys

import fitz


def impose(input_path, output_path):
    source = fitz.open(input_path)
    if not source.is_pdf or source.page_count == 0:
        raise SystemExit(f"pymupdf_4up: {input_path} is no PDF with pages")
    # The page as a viewer shows it, after its rotation.
    first = source[0].rect
    cell_width = first.width / 2
    cell_height = first.height / 2
    output = fitz.open()
    sheet = None
    for number in range(source.page_count):
        slot = number % 4
        if slot == 0:
            sheet = output.new_page(width=first.width, height=first.height)
        column = slot % 2
        row = slot // 2
        cell = fitz.Rect(column * cell_width, row * cell_height,
                         (column + 1) * cell_width, (row + 1) * cell_height)
        sheet.show_pdf_page(cell, source, number)
    # A plain save, without garbage collection or compressing again: the
    # cheapest way out, as tessimo writes the pages' streams as they came.
    output.save(output_path)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit("usage: pymupdf_4up.py in.pdf out.pdf")
    impose(sys.argv[1], sys.argv[2])
