#!/usr/bin/python3
"""Generates the C++ of the daemon API client from its description.

    apigen.py DESCRIPTION_DIR OUTDIR          write the generated files
    apigen.py DESCRIPTION_DIR OUTDIR --check  fail when OUTDIR differs

DESCRIPTION_DIR holds core.yaml (the shared parts) and one <area>.yaml per
API area. The front reads and checks the description, the back decides the C++ names
and types, the templates print one header/source pair per API area plus the
client class."""

import os
import sys

import jinja2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import back  # noqa: E402
import front  # noqa: E402


def render(desc_path: str) -> dict[str, str]:
    model = back.Back(front.load(desc_path)).build()
    env = jinja2.Environment(
        loader=jinja2.FileSystemLoader(os.path.join(os.path.dirname(os.path.abspath(__file__)), "templates")),
        trim_blocks=True, lstrip_blocks=True, keep_trailing_newline=True, undefined=jinja2.StrictUndefined)
    files = {}
    for area in model["areas"]:
        files[f"{area['name']}.gen.h"] = env.get_template("area.gen.h.j2").render(area=area)
        files[f"{area['name']}.gen.cpp"] = env.get_template("area.gen.cpp.j2").render(area=area)
        # Operations compile apart from the types: each unit stays within the
        # compiler's memory budget, and both build in parallel.
        if area["ops"]:
            files[f"{area['name']}_ops.gen.cpp"] = env.get_template("area_ops.gen.cpp.j2").render(area=area)
    forward = []
    for o in model["ops"]:
        forward += [t for t in (o["params_type"], o["res"], o["body"]) if t and t not in forward]
    files["client.gen.h"] = env.get_template("client.gen.h.j2").render(ops=model["ops"], forward=forward)
    files["client.gen.cpp"] = env.get_template("client.gen.cpp.j2").render(
        ops=model["ops"], areas=[a["name"] for a in model["areas"] if a["ops"]])
    return files


def main(argv: list[str]) -> int:
    args = [a for a in argv if a != "--check"]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    desc_path, outdir = args
    check = "--check" in argv
    try:
        files = render(desc_path)
    except front.DescriptionError as e:
        print(e, file=sys.stderr)
        return 1
    existing = {f for f in os.listdir(outdir) if ".gen." in f} if os.path.isdir(outdir) else set()
    stale = sorted(existing - set(files))
    changed = sorted(n for n, text in files.items()
                     if not os.path.exists(os.path.join(outdir, n)) or open(os.path.join(outdir, n)).read() != text)
    if check:
        for n in changed + stale:
            print(f"{os.path.join(outdir, n)} is not what {desc_path} generates; run scripts/gen", file=sys.stderr)
        return 1 if changed or stale else 0
    os.makedirs(outdir, exist_ok=True)
    for n in stale:
        os.remove(os.path.join(outdir, n))
    for n in changed:
        with open(os.path.join(outdir, n), "w") as f:
            f.write(files[n])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
