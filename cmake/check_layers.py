#!/usr/bin/env python3
"""The build's check of the layers in cmake/layers.txt.

  check_layers.py includes --table T --src DIR --qt-headers DIR --layer NAME --stamp FILE FILE...
      Each #include of the files must name a header of the layer itself or of a layer it may include, and
      a Qt header of a module it may include. Fails with "file:line: includes X, which layer Y may not see".
  check_layers.py loops --table T --src DIR --stamp FILE [--allow-loop A,B]...
      No folder of src/ may include, through others, a folder that includes it: fails naming the loop.

On success the stamp file is written, so the build runs the check again only when a file changed."""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_table(path):
    layers = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, folders, sees, qt = (field.strip() for field in line.split("|"))
            layers.append({
                "name": name,
                "folders": folders.split(),
                "sees": set() if sees == "-" else set(sees.split()),
                "qt": set(qt.split()),
            })
    return layers


def folder_regex(folder):
    return re.compile("^" + re.escape(folder).replace(r"\*", "[^/]+"))


def layer_of(layers, path):
    """The layer of a path under src/: the one with the longest matching folder, or None."""
    best, best_len = None, -1
    for layer in layers:
        for folder in layer["folders"]:
            if folder_regex(folder).match(path) and len(folder) > best_len:
                best, best_len = layer, len(folder)
    return best


def qt_module(qt_headers, header):
    """The Qt module ("Core", "Widgets"…) of a Qt header, or None for anything else."""
    if "/" in header:
        module = header.split("/", 1)[0]
        return module[2:] if module.startswith("Qt") and os.path.isdir(os.path.join(qt_headers, module)) else None
    if not header.startswith("Q"):
        return None
    for entry in sorted(os.listdir(qt_headers)):
        if entry.startswith("Qt") and os.path.isfile(os.path.join(qt_headers, entry, header)):
            return entry[2:]
    return None


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), m.group(2)


def check_includes(args, layers):
    layer = next((l for l in layers if l["name"] == args.layer), None)
    if layer is None:
        sys.exit(f"check_layers: no layer named {args.layer} in {args.table}")
    visible = layer["sees"] | {layer["name"]}
    qt_cache = {}
    errors = []
    for path in (os.path.relpath(f) for f in args.files):
        for number, kind, header in includes_of(path):
            if kind == '"':
                if not os.path.isfile(os.path.join(args.src, header)):
                    continue  # generated or outside src/ (protocol buffers)
                target = layer_of(layers, header)
                if target is None:
                    errors.append(f"{path}:{number}: includes {header}, which is in no layer")
                elif target["name"] not in visible:
                    errors.append(f"{path}:{number}: includes {header} (layer {target['name']}), "
                                  f"which layer {layer['name']} may not see")
            else:
                if header not in qt_cache:
                    qt_cache[header] = qt_module(args.qt_headers, header)
                module = qt_cache[header]
                if module is not None and module not in layer["qt"]:
                    errors.append(f"{path}:{number}: includes <{header}> (Qt {module}), "
                                  f"which layer {layer['name']} may not see")
    return errors


def check_loops(args, layers):
    edges = {}  # folder -> {included folder: "file:line"}
    for root, _, files in os.walk(args.src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            folder = os.path.relpath(root, args.src)
            for number, kind, header in includes_of(path):
                if kind != '"' or not os.path.isfile(os.path.join(args.src, header)):
                    continue
                target = os.path.dirname(header)
                if target != folder:
                    edges.setdefault(folder, {}).setdefault(target, f"{path}:{number}")
    # Strongly connected components (Tarjan), iteratively.
    index, low, on_stack, stack, loops = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, {})))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    component.append(top)
                    if top == node:
                        break
                if len(component) > 1:
                    loops.append(sorted(component))
    errors = []
    for component in loops:
        if ",".join(component) in (args.allow_loop or []):
            continue
        members = set(component)
        lines = [f"  {a} -> {b} ({where})" for a in component
                 for b, where in sorted(edges.get(a, {}).items()) if b in members]
        errors.append("folders that include each other: " + ", ".join(component) + "\n" + "\n".join(lines))
    return errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["includes", "loops"])
    parser.add_argument("--table", required=True)
    parser.add_argument("--src", required=True)
    parser.add_argument("--stamp", required=True)
    parser.add_argument("--qt-headers")
    parser.add_argument("--layer")
    parser.add_argument("--allow-loop", action="append", help="folders of a known loop, sorted, comma-separated")
    parser.add_argument("files", nargs="*")
    args = parser.parse_intermixed_args()
    layers = read_table(args.table)
    errors = check_includes(args, layers) if args.mode == "includes" else check_loops(args, layers)
    if errors:
        print("\n".join(errors), file=sys.stderr)
        sys.exit(1)
    with open(args.stamp, "w", encoding="utf-8") as f:
        f.write("ok\n")


if __name__ == "__main__":
    main()
