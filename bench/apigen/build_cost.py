#!/usr/bin/python3
"""Build cost of generated API code, measured on a synthetic area the size of
the largest real one (16 operations, 45 records, 110 per-status error types).

    bench/apigen/build_cost.py [--keep DIR]

Writes the synthetic area beside a copy of pkg/api/daemon/core.yaml, runs the
generator, then compiles each generated translation unit of the area and the
client file as the build does (g++ -O2 -g, no ccache), one at a time, and
prints the seconds and the peak compiler memory of each."""

import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OPS, RECORDS, ERRORS_PER_OP = 16, 45, [7] * 14 + [6, 6]  # 110 per-status types
ERROR_STATUSES = [400, 401, 403, 404, 409, 422, 429, 500, 502, 503]


def record(i: int) -> str:
    """Record i: scalars with rules, an enumeration, and references to the
    records after it (lists, optional records) so the area nests."""
    props = {
        "a_count": "{type: integer, format: int64, minimum: 0}",
        "b_name": "{type: string, minLength: 1, maxLength: 64}",
        "c_score": "{type: number}",
        "d_flag": "{type: boolean}",
        "e_kind": f"{{$ref: \"#/components/schemas/Kind{i % 5}\"}}",
        "f_when": "{type: string}",
        "g_url": "{type: string, format: uri}",
        "h_tags": "{type: array, nullable: true, items: {type: string}}",
    }
    if i + 1 < RECORDS:
        props["i_child"] = f"{{$ref: \"#/components/schemas/Rec{i + 1}\"}}"
    if i + 2 < RECORDS:
        props["j_items"] = f"{{type: array, items: {{$ref: \"#/components/schemas/Rec{i + 2}\"}}}}"
    lines = [f"    Rec{i}:", "      type: object", "      required: [a_count, b_name, e_kind, j_items]"
             if i + 2 < RECORDS else "      required: [a_count, b_name, e_kind]", "      properties:"]
    lines += [f"        {k}: {v}" for k, v in props.items()]
    return "\n".join(lines)


def area() -> str:
    out = ["paths:"]
    for o in range(OPS):
        out += [f"  /api/synth/op{o}/{{id}}:", "    post:" if o % 2 else "    get:", f"      operationId: synth_op{o}",
                "      parameters:", "        - {name: id, in: path, required: true, schema: {type: string}}",
                "        - {name: limit, in: query, schema: {type: integer, format: int64}}",
                "        - {name: X-Machine-Pin, in: header, schema: {type: string}}"]
        if o % 2:
            out += ["      requestBody:", "        content:",
                    f"          application/json: {{schema: {{$ref: \"#/components/schemas/Rec{o}\"}}}}"]
        out += ["      responses:", f"        \"200\": {{content: {{application/json: {{schema: "
                                      f"{{$ref: \"#/components/schemas/Rec{(o * 3) % RECORDS}\"}}}}}}}}"]
        for s in ERROR_STATUSES[: ERRORS_PER_OP[o]]:
            out.append(f"        \"{s}\": {{content: {{application/problem+json: {{schema: "
                       f"{{$ref: \"#/components/schemas/ErrorModel\"}}}}}}}}")
        if o % 3 == 0:
            out.append("        default: {$ref: \"#/components/responses/Problem\"}")
    out += ["", "components:", "  schemas:"]
    out += [f"    Kind{k}:\n      type: string\n      enum: [alpha, beta, gamma, delta]" for k in range(5)]
    out += [record(i) for i in range(RECORDS)]
    return "\n".join(out) + "\n"


def main(argv):
    keep = argv[argv.index("--keep") + 1] if "--keep" in argv else None
    tmp = keep or tempfile.mkdtemp(prefix="apigen-cost-")
    desc, out = os.path.join(tmp, "desc"), os.path.join(tmp, "root", "pkg", "api", "generated")
    os.makedirs(desc, exist_ok=True)
    shutil.copy(os.path.join(ROOT, "pkg", "api", "daemon", "core.yaml"), desc)
    with open(os.path.join(desc, "synth.yaml"), "w") as f:
        f.write(area())
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "apigen", "apigen.py"), desc, out], check=True)
    proto = os.path.join(ROOT, "build", "proto")
    flags = ["-I", os.path.join(tmp, "root"), "-I", ROOT, "-isystem", proto, "-O2", "-g", "-DNDEBUG", "-Wall",
             "-Wextra", "-std=c++20", "-c", "-o", os.devnull]
    print(f"{'translation unit':28} {'seconds':>8} {'peak MB':>8} {'lines':>7}")
    for name in sorted(os.listdir(out)):
        if not name.endswith(".cpp") or name.startswith("core."):
            continue
        src = os.path.join(out, name)
        r = subprocess.run(["/usr/bin/time", "-f", "%e %M", "g++", *flags, src], capture_output=True, text=True)
        if r.returncode != 0:
            sys.stderr.write(r.stderr)
            return 1
        secs, kb = r.stderr.strip().splitlines()[-1].split()
        lines = sum(1 for _ in open(src))
        print(f"{name:28} {float(secs):8.1f} {int(kb) / 1024:8.0f} {lines:7}")
    if not keep:
        shutil.rmtree(tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
