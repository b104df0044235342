#!/usr/bin/python3
"""Tk windows for the end-to-end tests.

  tkwindow.py text TEXT     a text widget with exportselection off: a drag
                            selects without taking PRIMARY, Ctrl+C copies the
                            selection to CLIPBOARD
  tkwindow.py canvas TEXT   a canvas showing TEXT: a drag selects nothing and
                            Ctrl+C copies nothing
  tkwindow.py primary TEXT  a text widget as Tk makes it: it takes PRIMARY at
                            its first selection and keeps it, without taking
                            it anew, for the selections after

Each shows TEXT in a large font at +260+40 with the title
"dragdict-e2e-tk-<kind>", and writes "Ctrl+C" to its standard output each
time Ctrl+C reaches it.
"""

import sys
import tkinter

kind, text = sys.argv[1], sys.argv[2]
if kind not in ("text", "canvas", "primary"):
    sys.exit("usage: tkwindow.py text|canvas|primary TEXT")

root = tkinter.Tk()
root.title("dragdict-e2e-tk-" + kind)
root.geometry("500x60+260+40")
font = ("DejaVu Sans Mono", -24)
if kind in ("text", "primary"):
    widget = tkinter.Text(root, exportselection=kind == "primary", font=font, borderwidth=0,
                          highlightthickness=0, padx=10, pady=14, background="white")
    widget.insert("1.0", text)
else:
    widget = tkinter.Canvas(root, background="white", highlightthickness=0)
    widget.create_text(10, 30, text=text, anchor="w", font=font)
widget.pack(fill="both", expand=True)
widget.focus_set()
# Before the widget's own binding, which it leaves to run.
widget.bind("<Control-c>", lambda event: print("Ctrl+C", flush=True))
root.mainloop()
