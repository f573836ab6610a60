#!/usr/bin/env python3
"""Writes flex_cases.json: layout trees with the boxes a browser computes for them.

Needs Debian's chromium (apt-get install chromium), headless; run it by hand after changing the cases:
    python3 tests/ui/gen_flex_cases.py
The test program only reads the table it writes, so CI needs no browser.

Each tree is written as HTML divs with the engine's defaults spelled out in CSS (column direction, shrink 0, relative
position, border-box sizing, align-content flex-start, no automatic minimum size); the browser's border boxes are read
with getBoundingClientRect and snapped to the case's point scale the way the engine snaps them: every edge rounded
in coordinates relative to the case's origin, positions relative to the snapped parent.

Node: {"style": {...}, "children": [...], "measure": [w, h]}. A measured leaf holds content of that natural size.
Style lengths are numbers (points), "N%" or "auto"; edges and gaps are objects keyed by edge or gutter name.
"""
import html
import json
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "flex_cases.json")

DEFAULTS = ("display:flex;flex-direction:column;flex-shrink:0;position:relative;box-sizing:border-box;"
            "align-content:flex-start;min-width:0;min-height:0;margin:0;padding:0;border:0 solid black;")

SIMPLE = {"flexDirection": "flex-direction", "justifyContent": "justify-content", "alignItems": "align-items",
          "alignSelf": "align-self", "alignContent": "align-content", "flexWrap": "flex-wrap",
          "direction": "direction", "flexGrow": "flex-grow", "flexShrink": "flex-shrink",
          "flexBasis": "flex-basis", "width": "width", "height": "height", "minWidth": "min-width",
          "maxWidth": "max-width", "minHeight": "min-height", "maxHeight": "max-height",
          "positionType": "position", "aspectRatio": "aspect-ratio"}
NAMES = {"no-wrap": "nowrap"}
# Edge names in the order their CSS is written, so that the more specific one wins as it does in the engine.
EDGE_ORDER = ["all", "horizontal", "vertical", "left", "top", "right", "bottom", "start", "end"]
EDGE_CSS = {"all": ["{p}"], "horizontal": ["{p}-left", "{p}-right"], "vertical": ["{p}-top", "{p}-bottom"],
            "left": ["{p}-left"], "top": ["{p}-top"], "right": ["{p}-right"], "bottom": ["{p}-bottom"],
            "start": ["{p}-inline-start"], "end": ["{p}-inline-end"]}
INSET_CSS = {"all": ["inset"], "horizontal": ["left", "right"], "vertical": ["top", "bottom"], "left": ["left"],
             "top": ["top"], "right": ["right"], "bottom": ["bottom"], "start": ["inset-inline-start"],
             "end": ["inset-inline-end"]}
GAP_CSS = {"all": "gap", "column": "column-gap", "row": "row-gap"}


def css_length(v):
    if isinstance(v, str):
        return v
    return "%gpx" % v


def css_of(style):
    out = [DEFAULTS]
    for key, value in style.items():
        if key in SIMPLE:
            if key in ("flexGrow", "flexShrink", "aspectRatio"):
                text = "%g" % value
            elif isinstance(value, str) and not value.endswith("%") and value != "auto":
                text = NAMES.get(value, value)
            else:
                text = css_length(value)
            out.append("%s:%s;" % (SIMPLE[key], text))
        elif key == "display":
            out.append("display:%s;" % ("none" if value == "none" else "flex"))
        elif key in ("margin", "padding", "border", "position"):
            for edge in EDGE_ORDER:
                if edge not in value:
                    continue
                if key == "position":
                    props = INSET_CSS[edge]
                elif key == "border":
                    props = [p.format(p="border") + "-width" if p != "{p}" else "border-width"
                             for p in EDGE_CSS[edge]]
                else:
                    props = [p.format(p=key) for p in EDGE_CSS[edge]]
                for prop in props:
                    out.append("%s:%s;" % (prop, css_length(value[edge])))
        elif key == "gap":
            for gutter in ("all", "column", "row"):
                if gutter in value:
                    out.append("%s:%s;" % (GAP_CSS[gutter], css_length(value[gutter])))
        else:
            raise ValueError("unknown style key " + key)
    return "".join(out)


def node_html(node, ids, extra=""):
    nid = len(ids)
    ids.append(node)
    inner = ""
    if "measure" in node:
        w, h = node["measure"]
        inner = '<div style="flex-shrink:0;width:%gpx;height:%gpx"></div>' % (w, h)
    for child in node.get("children", []):
        inner += node_html(child, ids)
    return '<div data-n="%d" style="%s%s">%s</div>' % (nid, html.escape(css_of(node["style"])), extra, inner)


def root_extra(case):
    """The root's size where the engine gives it the available size."""
    style = case["root"]["style"]
    extra = ""
    margin = style.get("margin", {})
    for axis, key, a, b in (("width", "width", "left", "right"), ("height", "height", "top", "bottom")):
        avail = case.get(axis)
        if key in style:
            continue
        if avail is None:
            if axis == "width":
                extra += "width:max-content;"
            continue
        m = sum(margin.get(e, margin.get("horizontal" if axis == "width" else "vertical", margin.get("all", 0)))
                for e in (a, b))
        extra += "%s:%gpx;" % (key, avail - m)
    if case.get("direction") == "rtl" and "direction" not in style:
        extra += "direction:rtl;"
    return extra


def page(cases):
    parts = []
    for i, case in enumerate(cases):
        ids = []
        parts.append('<div class="case" data-case="%d" style="position:absolute;left:0;top:%dpx;width:4000px">%s'
                     '</div>' % (i, i * 3000, node_html(case["root"], ids, root_extra(case))))
    script = """
<script>
const out = [];
for (const c of document.querySelectorAll('.case')) {
  const o = c.getBoundingClientRect();
  const boxes = [];
  for (const n of c.querySelectorAll('[data-n]')) {
    const r = n.getBoundingClientRect();
    boxes[+n.dataset.n] = [r.left - o.left, r.top - o.top, r.width, r.height];
  }
  out.push(boxes);
}
document.body.setAttribute('data-out', JSON.stringify(out));
</script>"""
    return "<!DOCTYPE html><html><body style='margin:0'>%s%s</body></html>" % ("".join(parts), script)


def run_browser(text):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "cases.html")
        with open(path, "w") as f:
            f.write(text)
        dom = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
                              "file://" + path], capture_output=True, text=True, timeout=300, check=True).stdout
    found = re.search(r'data-out="([^"]*)"', dom)
    return json.loads(html.unescape(found.group(1)))


def snap(v, scale):
    return v if scale == 0 else math.floor(v * scale + 0.5 + 1e-4) / scale


def fill_boxes(node, absolute, index, parent, scale, hidden):
    """Writes "box" [left, top, width, height] into the tree; returns the next node index."""
    me = index
    index += 1
    hidden = hidden or node["style"].get("display") == "none"
    x, y, w, h = absolute[me]
    if hidden:
        node["box"] = [0, 0, 0, 0]
    else:
        sx, sy = snap(x, scale), snap(y, scale)
        node["box"] = [round(sx - parent[0], 4), round(sy - parent[1], 4), round(snap(x + w, scale) - sx, 4),
                       round(snap(y + h, scale) - sy, 4)]
        parent = (sx, sy)
    for child in node.get("children", []):
        index = fill_boxes(child, absolute, index, parent, scale, hidden)
    return index


# --- the cases

def N(style=None, *children, measure=None):
    node = {"style": style or {}}
    if children:
        node["children"] = list(children)
    if measure:
        node["measure"] = measure
    return node


def box(w, h, **more):
    style = {"width": w, "height": h}
    style.update(more)
    return N(style)


CASES = []


def case(name, root, width=None, height=None, direction="ltr", scale=1):
    CASES.append({"name": name, "width": width, "height": height, "direction": direction, "scale": scale,
                  "root": root})


def build_cases():
    # Every direction, with and without RTL, with unequal margins and paddings so that mirroring shows.
    for fd in ("column", "column-reverse", "row", "row-reverse"):
        for d in ("ltr", "rtl"):
            case("direction %s %s" % (fd, d),
                 N({"width": 200, "height": 150, "flexDirection": fd, "padding": {"left": 7, "top": 3, "right": 2},
                    "border": {"left": 1, "bottom": 4}, "alignItems": "flex-start"},
                   box(30, 20, margin={"left": 5, "top": 2, "right": 9}),
                   box(40, 10, margin={"start": 6, "end": 1}),
                   box(20, 25)), direction=d)
    for j in ("flex-start", "center", "flex-end", "space-between", "space-around", "space-evenly"):
        for fd in ("row", "column-reverse"):
            case("justify %s %s" % (j, fd),
                 N({"width": 200, "height": 120, "flexDirection": fd, "justifyContent": j},
                   box(30, 20), box(50, 10), box(20, 30)))
        case("justify %s single" % j,
             N({"width": 100, "height": 50, "flexDirection": "row", "justifyContent": j}, box(40, 20)))
    for a in ("flex-start", "center", "flex-end", "stretch", "baseline"):
        case("align-items %s row" % a,
             N({"width": 200, "height": 100, "flexDirection": "row", "alignItems": a, "padding": {"all": 5}},
               box(30, 20), N({"width": 40}), box(20, 50, margin={"top": 6}), N({"width": 10, "height": 30})))
        case("align-items %s column rtl" % a,
             N({"width": 150, "height": 200, "alignItems": a},
               box(30, 20), N({"height": 15}), box(50, 10, margin={"left": 4})), direction="rtl")
    case("align-self over align-items",
         N({"width": 120, "height": 80, "flexDirection": "row", "alignItems": "center"},
           box(20, 20, alignSelf="flex-end"), box(20, 20), N({"width": 20, "alignSelf": "stretch"}),
           box(20, 20, alignSelf="flex-start")))
    for ac in ("flex-start", "center", "flex-end", "stretch", "space-between", "space-around", "space-evenly"):
        for wrap in ("wrap", "wrap-reverse"):
            case("wrap %s align-content %s" % (wrap, ac),
                 N({"width": 100, "height": 200, "flexDirection": "row", "flexWrap": wrap, "alignContent": ac},
                   box(40, 20), box(40, 30), N({"width": 40}), box(40, 20), box(70, 10)))
    case("wrap column rtl with gaps",
         N({"width": 200, "height": 100, "flexWrap": "wrap", "gap": {"column": 10, "row": 5}},
           box(30, 40), box(40, 40), box(50, 30), box(20, 50)), direction="rtl")
    case("wrap row-reverse gaps all",
         N({"width": 130, "height": 100, "flexDirection": "row-reverse", "flexWrap": "wrap", "gap": {"all": 6}},
           box(40, 20), box(40, 20), box(40, 20), box(40, 20)))
    case("gap row between items of a column",
         N({"width": 100, "height": 200, "gap": {"row": 8, "column": 50}}, box(20, 20), box(20, 20), box(20, 20)))
    case("grow shares free space",
         N({"width": 300, "height": 50, "flexDirection": "row"},
           N({"flexGrow": 1}), N({"flexGrow": 2, "width": 40}), box(60, 10), N({"flexGrow": 1, "flexBasis": 20})))
    case("grow with max clamp freezes",
         N({"width": 300, "height": 50, "flexDirection": "row"},
           N({"flexGrow": 1, "maxWidth": 50}), N({"flexGrow": 1}), N({"flexGrow": 2})))
    case("shrink scaled by basis",
         N({"width": 200, "height": 50, "flexDirection": "row"},
           N({"flexShrink": 1, "flexBasis": 150}), N({"flexShrink": 1, "flexBasis": 100, "padding": {"left": 10}}),
           N({"flexShrink": 2, "width": 50})))
    case("shrink with min clamp",
         N({"width": 100, "height": 50, "flexDirection": "row"},
           N({"flexShrink": 1, "width": 80, "minWidth": 70}), N({"flexShrink": 1, "width": 80})))
    case("shrink 0 overflows",
         N({"width": 100, "height": 60, "flexDirection": "column"}, box(20, 40), box(20, 40)))
    case("basis percent and auto",
         N({"width": 400, "height": 50, "flexDirection": "row"},
           N({"flexBasis": "25%"}), N({"flexBasis": "auto", "width": 30}), N({"flexBasis": 60, "width": 10})))
    case("percent sizes margins padding",
         N({"width": 400, "height": 200, "flexDirection": "row", "padding": {"all": 10}},
           N({"width": "50%", "height": "25%", "margin": {"left": "5%", "top": "10%"}}),
           N({"width": "10%", "padding": {"top": "5%"}})))
    case("min max clamps",
         N({"width": 300, "height": 300},
           N({"height": 10, "minHeight": 30, "maxWidth": 100}),
           N({"height": 80, "maxHeight": 40, "width": 20, "minWidth": "50%"}),
           N({"height": "10%", "minWidth": 250, "alignSelf": "flex-start"})))
    case("auto margins main and cross",
         N({"width": 300, "height": 100, "flexDirection": "row"},
           box(40, 20, margin={"left": "auto"}), box(40, 20, margin={"top": "auto", "bottom": "auto"}),
           box(40, 20, margin={"right": "auto"}), box(40, 20, margin={"top": "auto"})))
    case("aspect ratio from width and from height",
         N({"width": 300, "height": 200, "flexDirection": "row", "alignItems": "flex-start"},
           N({"width": 40, "aspectRatio": 2}), N({"height": 30, "aspectRatio": 0.5})))
    case("aspect ratio in a column",
         N({"width": 300, "height": 200, "alignItems": "flex-start"},
           N({"width": 60, "aspectRatio": 3}), N({"height": 20, "aspectRatio": 4})))
    case("absolute with insets",
         N({"width": 200, "height": 100, "padding": {"all": 10}, "border": {"left": 3, "top": 2}},
           box(30, 20, positionType="absolute", position={"left": 5, "top": 6}),
           box(30, 20, positionType="absolute", position={"right": 5, "bottom": 6}),
           N({"positionType": "absolute", "position": {"left": 10, "right": 20, "top": "10%", "bottom": "20%"}}),
           box(30, 20, positionType="absolute", position={"left": "50%"}, margin={"top": 4}),
           box(40, 40)))
    case("absolute start and end in rtl",
         N({"width": 200, "height": 100},
           box(30, 20, positionType="absolute", position={"start": 5, "top": 0}),
           box(30, 20, positionType="absolute", position={"end": 7, "bottom": 0})), direction="rtl")
    case("absolute static position follows justify and align",
         N({"width": 200, "height": 100, "flexDirection": "row", "justifyContent": "center", "alignItems": "flex-end",
            "padding": {"left": 10}}, box(30, 20, positionType="absolute"), box(50, 50)))
    case("relative offsets",
         N({"width": 200, "height": 100, "flexDirection": "row"},
           box(30, 20, position={"left": 5, "top": -3}), box(30, 20, position={"right": 10, "bottom": 4}),
           box(30, 20, position={"left": "10%"})))
    case("display none takes no space",
         N({"width": 200, "height": 100, "flexDirection": "row", "gap": {"column": 5}},
           box(30, 20), N({"width": 50, "height": 50, "display": "none"}, box(10, 10)), box(30, 20)))
    case("margin edge rules",
         N({"width": 300, "height": 300, "alignItems": "flex-start"},
           box(10, 10, margin={"all": 4, "horizontal": 8, "left": 12}),
           box(10, 10, margin={"vertical": 6, "all": 1}),
           box(10, 10, margin={"start": 3, "left": 20, "horizontal": 9})))
    case("padding and border edge rules rtl",
         N({"width": 200, "flexDirection": "row", "padding": {"all": 2, "start": 11, "vertical": 5},
            "border": {"all": 1, "end": 4}}, box(30, 20), box(30, 20)), direction="rtl")
    case("measured leaves in a row and a column",
         N({"width": 300, "height": 200, "flexDirection": "row", "alignItems": "flex-start"},
           N({}, measure=[50, 20]), N({"padding": {"all": 4}}, measure=[30, 30]),
           N({"alignSelf": "stretch"}, measure=[40, 10]),
           N({"flexGrow": 1}, N({}, measure=[25, 12]), N({"alignSelf": "center"}, measure=[10, 8]))))
    case("content sized root",
         N({"flexDirection": "row", "padding": {"all": 3}},
           box(20, 10), N({}, box(15, 15), box(5, 5)), N({}, measure=[12, 7])))
    case("nested containers",
         N({"width": 300, "height": 200, "flexDirection": "row"},
           N({"flexGrow": 1, "padding": {"all": 5}, "justifyContent": "space-between"}, box(20, 20), box(30, 30)),
           N({"width": "40%", "flexDirection": "row", "flexWrap": "wrap", "alignItems": "center"},
             box(50, 20), box(50, 40), box(50, 10)),
           N({"flexGrow": 1, "flexDirection": "column-reverse"}, N({"flexGrow": 1}), box(10, 30))))
    # Fractions: unrounded (scale 0), then snapped to whole and half points.
    for scale in (0, 1, 2):
        case("fractions scale %d" % scale,
             N({"width": 101, "height": 50, "flexDirection": "row", "padding": {"left": 0.5}},
               N({"flexGrow": 1}), N({"flexGrow": 1}), N({"flexGrow": 2}, box(10.25, 5, margin={"left": 0.75}))),
             scale=scale)
        case("fractions column scale %d" % scale,
             N({"width": 60, "height": 100, "justifyContent": "space-evenly", "alignItems": "center"},
               box(15, 12.5), box(21, 13), box(14.5, 10.75)), scale=scale)


def main():
    build_cases()
    results = run_browser(page(CASES))
    for case_data, absolute in zip(CASES, results):
        fill_boxes(case_data["root"], absolute, 0, (0, 0), case_data["scale"], False)
    # Written whole or not at all: a half-written table would fail every test run.
    with open(OUT + ".tmp", "w") as f:
        json.dump({"cases": CASES}, f, indent=1)
        f.write("\n")
    os.replace(OUT + ".tmp", OUT)
    print("%d cases written to %s" % (len(CASES), OUT))


if __name__ == "__main__":
    sys.exit(main())
