#!/usr/bin/python3
"""Prints what the export tests check of a workbook, as JSON: per sheet its name, frozen cell,
autofilter range, column widths, and every row's cells as [kind, value] (null for no cell);
header cells add their style, other cells report whether they carry any style."""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def describe(path):
    book = openpyxl.load_workbook(path)
    sheets = []
    for ws in book.worksheets:
        widths = {}
        for col in range(1, ws.max_column + 1):
            dim = ws.column_dimensions.get(get_column_letter(col))
            widths[get_column_letter(col)] = dim.width if dim is not None else None
        rows = []
        styled = []
        header_styles = []
        for row in ws.iter_rows(min_row=1, max_row=ws.max_row):
            cells = []
            for cell in row:
                if cell.value is None:
                    cells.append(None)
                else:
                    cells.append([cell.data_type, cell.value])
                if cell.row == 1:
                    b = cell.border
                    header_styles.append({
                        "bold": bool(cell.font.b),
                        "border": [b.left.style, b.right.style, b.top.style, b.bottom.style],
                        "align": cell.alignment.horizontal,
                    })
                elif cell.has_style:
                    styled.append(cell.coordinate)
            rows.append(cells)
        sheets.append({
            "name": ws.title,
            "freeze": ws.freeze_panes,
            "autofilter": ws.auto_filter.ref,
            "widths": widths,
            "rows": rows,
            "header_styles": header_styles,
            "styled_data_cells": styled,
        })
    return sheets


json.dump(describe(sys.argv[1]), sys.stdout, ensure_ascii=False)
