#!/usr/bin/python3
"""Tk windows for the end-to-end tests.

  tkwindow.py text TEXT [+X+Y]    a text widget with exportselection off: a
                                  drag selects without taking PRIMARY, Ctrl+C
                                  copies the selection to CLIPBOARD
  tkwindow.py primary TEXT [+X+Y] a text widget as Tk makes it: it takes
                                  PRIMARY at its first selection and keeps it,
                                  without taking it anew, for those after
  tkwindow.py canvas TEXT [+X+Y]  a canvas showing TEXT: a drag selects
                                  nothing and Ctrl+C copies nothing; below it
                                  a field holding "mine", which Tab or a click
                                  reaches and whose Ctrl+C copies all of it

Each shows TEXT in a large font at +X+Y (default +260+40) with the title
"dragdict-e2e-tk-<kind>", and writes "Ctrl+C" to its standard output each
time Ctrl+C reaches it ("Ctrl+C field" in the field).
"""

import sys
import tkinter

if len(sys.argv) not in (3, 4) or sys.argv[1] not in ("text", "primary", "canvas"):
    sys.exit("usage: tkwindow.py text|primary|canvas TEXT [+X+Y]")
kind, text = sys.argv[1], sys.argv[2]
position = sys.argv[3] if len(sys.argv) == 4 else "+260+40"

root = tkinter.Tk()
root.title("dragdict-e2e-tk-" + kind)
font = ("DejaVu Sans Mono", -24)
if kind in ("text", "primary"):
    root.geometry("500x60" + position)
    widget = tkinter.Text(root, exportselection=kind == "primary", font=font, borderwidth=0,
                          highlightthickness=0, padx=10, pady=14, background="white")
    widget.insert("1.0", text)
else:
    # The field lies below the part of the window where tests look for TEXT.
    root.geometry("500x110" + position)
    widget = tkinter.Canvas(root, background="white", highlightthickness=0, height=70)
    widget.create_text(10, 30, text=text, anchor="w", font=font)
    field = tkinter.Entry(root, font=font)
    field.insert(0, "mine")

    def copy_field(event):
        print("Ctrl+C field", flush=True)
        root.clipboard_clear()
        root.clipboard_append(field.get())
        return "break"

    field.bind("<Control-c>", copy_field)
widget.pack(fill="both", expand=True)
if kind == "canvas":
    field.pack(fill="x")
widget.focus_set()
# Before the widget's own binding, which it leaves to run.
widget.bind("<Control-c>", lambda event: print("Ctrl+C", flush=True))
root.mainloop()
