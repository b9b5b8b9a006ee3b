"""Back of the generator: decides the C++ names and types of the model and
prepares, per API area, everything the templates print."""

from __future__ import annotations

import re

from front import Description, Kind, Operation, Prop, Response, Schema, fail

# Words written in capitals inside names ("machine_id" is MachineID).
INITIALISMS = {"api", "cpu", "id", "ip", "sha256", "tls", "url", "2fa"}

CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
decltype default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor
xor_eq""".split())

# Members every generated record has, and the names of the API runtime that a
# record's declaration and methods use unqualified: a field of one of these
# names would hide them there. (Runtime names that only operations use, such
# as ServerURL, stay free: PairMintResponse has a field of that name.)
RECORD_MEMBERS = {"Encode", "encodeFields", "Decode", "MarshalJSON", "UnmarshalJSON", "Validate", "setDefaults"}
RUNTIME_NAMES = {
    "DecodeElements", "DecodeObject", "DecodeProblemAlias", "EncodeElements", "EncodeField", "ErrNilIsInvalid",
    "FieldError", "InvalidValue", "Keys", "Marshal", "Opt", "OptBool", "OptFloat32", "OptFloat64", "OptInt32",
    "OptInt64", "OptNil", "OptNilFloat64Array", "OptNilStringArray", "OptString", "OptURI", "RawJSON", "ReadValue",
    "URI", "UnexpectedField", "UnknownKeys", "Unmarshal", "UnmarshalProblemAlias", "ValidateArrayMax",
    "ValidateElements", "ValidateFinite", "ValidateInt", "ValidateString", "ValidationFailure", "ValueCodec",
    "WrapDecodeField", "WrapDecodeType",
}

REASONS = {
    100: "Continue", 101: "SwitchingProtocols", 200: "OK", 201: "Created", 202: "Accepted", 204: "NoContent",
    400: "BadRequest", 401: "Unauthorized", 403: "Forbidden", 404: "NotFound", 409: "Conflict", 410: "Gone",
    413: "RequestEntityTooLarge", 422: "UnprocessableEntity", 424: "FailedDependency", 429: "TooManyRequests",
    500: "InternalServerError", 501: "NotImplemented", 502: "BadGateway", 503: "ServiceUnavailable",
    504: "GatewayTimeout",
}
MEDIA = {"application/json": "ApplicationJSON", "application/problem+json": "ApplicationProblemJSON"}
MEDIA_CONST = {"application/json": "kApplicationJSON", "application/problem+json": "kApplicationProblemJSON"}

SCALAR_CPP = {"string": "std::string", "uri": "URI", "int32": "int32_t", "int64": "int64_t", "float32": "float",
              "float64": "double", "bool": "bool", "raw": "RawJSON"}
SCALAR_OPT = {"string": "OptString", "uri": "OptURI", "int32": "OptInt32", "int64": "OptInt64",
              "float32": "OptFloat32", "float64": "OptFloat64", "bool": "OptBool"}
SCALAR_ELEM = {"string": "String", "float64": "Float64"}  # OptNil aliases the runtime defines


def camel(name: str) -> str:
    """UpperCamel with the initialisms in capitals; a C++ keyword gets "_"."""
    words = []
    for part in re.split(r"[_\-\s.]+", name):
        words += re.findall(r"[A-Z]?[a-z0-9]+|[A-Z]+(?![a-z])", part)
    out = "".join(w.upper() if w.lower() in INITIALISMS else w[0].upper() + w[1:] for w in words if w)
    return out + "_" if out in CPP_KEYWORDS else out


def param_field(name: str) -> str:
    """The C++ field of a parameter: a name in camelCase keeps its own casing
    ("machineId" is MachineId, as the API names it); any other name follows
    camel()."""
    if re.fullmatch(r"[A-Za-z][A-Za-z0-9]*", name) and re.search(r"[A-Z]", name):
        return name[0].upper() + name[1:]
    return camel(name)


def cpp_str(s: str) -> str:
    """A C++ string literal holding exactly the bytes of `s`."""
    out = []
    for b in s.encode():
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F and c != "?":
            out.append(c)
        else:
            out.append(f"\\{b:03o}")
    return '"' + "".join(out) + '"'


class Back:
    def __init__(self, desc: Description):
        self.desc = desc
        self.schemas = desc.schemas
        self._validates: dict[str, bool] = {}
        self.opt_aliases: dict[str, set[str]] = {}  # schema -> {"opt", "optnil"}
        self.names: dict[str, str] = {}  # C++ type name -> YAML path that made it
        # The field names of the record being shaped: a type of the same name
        # is written qualified inside it (a member named Project of type
        # Project would otherwise change what "Project" means there).
        self._shadow: set[str] = set()

    # ------------------------------------------------------------ names

    def claim(self, name: str, path: str):
        if name in self.names:
            fail(path, f"the C++ name {name} is already taken by {self.names[name]}")
        self.names[name] = path

    def field_name(self, json_name: str, override: str | None) -> str:
        return override or camel(json_name)

    # ------------------------------------------------------------ types

    def qualified(self, name: str) -> str:
        return f"generated::{name}" if name in self._shadow else name

    def cpp_type(self, kind: Kind, required: bool) -> str:
        if kind.name == "array":
            elem = self.cpp_type(kind.items, True)
            if required:
                return f"std::optional<std::vector<{elem}>>"
            if kind.items.name == "ref":
                self.opt_aliases.setdefault(kind.items.ref, set()).add("optnil")
                return self.qualified(f"OptNil{kind.items.ref}Array")
            if kind.items.name not in SCALAR_ELEM:
                fail("$", f"no optional nullable list of {kind.items.name} is defined by the runtime")
            return f"OptNil{SCALAR_ELEM[kind.items.name]}Array"
        if kind.name == "ref":
            if required:
                return self.qualified(kind.ref)
            self.opt_aliases.setdefault(kind.ref, set()).add("opt")
            return self.qualified(f"Opt{kind.ref}")
        if required:
            return SCALAR_CPP[kind.name]
        if kind.name == "raw":
            return "RawJSON"  # left out when empty, like an unset wrapper
        return SCALAR_OPT[kind.name]

    def validates(self, name: str) -> bool:
        if name not in self._validates:
            self._validates[name] = False  # a cycle contributes nothing
            s = self.schemas[name]
            if s.form == "enum":
                v = True
            elif s.form == "object":
                v = any(self.prop_rules(p) for p in s.props)
            elif s.form == "list":
                v = s.max_items is not None or bool(self.value_rules(s.value, "item"))
            else:
                v = False
            self._validates[name] = v
        return self._validates[name]

    def value_rules(self, kind: Kind, v: str, prop: Prop | None = None) -> list[str]:
        """C++ expressions giving the first failing rule of value `v`, in order."""
        rules = []
        if kind.name in ("float32", "float64"):
            rules.append(f"ValidateFinite({v})")
        elif kind.name in ("int32", "int64") and prop and (prop.minimum is not None or prop.maximum is not None):
            lo = "std::nullopt" if prop.minimum is None else f"int64_t{{{prop.minimum}}}"
            hi = "std::nullopt" if prop.maximum is None else f"int64_t{{{prop.maximum}}}"
            rules.append(f"ValidateInt({v}, {lo}, {hi})")
        elif kind.name == "string" and prop and (prop.min_length is not None or prop.max_length is not None):
            lo = "std::nullopt" if prop.min_length is None else f"int64_t{{{prop.min_length}}}"
            hi = "std::nullopt" if prop.max_length is None else f"int64_t{{{prop.max_length}}}"
            rules.append(f"ValidateString({v}, {lo}, {hi})")
        elif kind.name == "ref" and self.validates(kind.ref):
            rules.append(f"{v}.Validate()")
        elif kind.name == "array":
            if prop and prop.max_items is not None:
                rules.append(f"ValidateArrayMax({v}.size(), {prop.max_items})")
            elem_rules = self.value_rules(kind.items, "item")
            if elem_rules:
                rules.append(self.elements_rule(v, kind.items, elem_rules))
        return rules

    def elements_rule(self, v: str, items: Kind, elem_rules: list[str]) -> str:
        """The rule that tests every element of list `v` by `elem_rules`."""
        elem = self.cpp_type(items, True)
        body = f"return {elem_rules[0]};"
        if len(elem_rules) > 1:
            body = f"rt::Error x = {elem_rules[0]}; " + "".join(f"if (!x) x = {r}; " for r in elem_rules[1:]) + "return x;"
        return f"ValidateElements({v}, [](const {elem}& item) -> rt::Error {{ {body} }})"

    def prop_rules(self, p: Prop):
        """(guard, rules) of one property, or None when nothing is checked."""
        f = self.field_name(p.json, p.field_name)
        k = p.kind
        if k.name == "array" and not p.required:
            rules = [f"{f}.Value ? rt::Error() : ErrNilIsInvalid()"] + self.value_rules(k, f"(*{f}.Value)", p)
            return (f"{f}.Set && !{f}.Null", rules)
        if k.name == "array":
            rules = self.value_rules(k, f"(*{f})", p)
            return (f"{f}.has_value()", rules) if rules else None
        if not p.required and k.name != "raw":
            rules = self.value_rules(k, f"{f}.Value", p)
            return (f"{f}.Set", rules) if rules else None
        rules = self.value_rules(k, f, p)
        return ("true", rules) if rules else None

    # ------------------------------------------------------------ schemas

    def object_shape(self, s: Schema) -> dict:
        names = [self.field_name(p.json, p.field_name) for p in s.props]
        for p, f in zip(s.props, names):
            if f in RECORD_MEMBERS or any(f in (f"Get{o}", f"Set{o}") for o in names):
                fail(p.path, f"the C++ field name {f} is taken by a member of the generated record")
            if f in RUNTIME_NAMES:
                fail(p.path, f"the C++ field name {f} would hide the API runtime's {f}; name it with x-field-name")
        self._shadow = set(names)
        try:
            return self._object_shape(s, names)
        finally:
            self._shadow = set()

    def _object_shape(self, s: Schema, names: list[str]) -> dict:
        fields, validate, defaults = [], [], []
        for i, (p, f) in enumerate(zip(s.props, names)):
            ctype = self.cpp_type(p.kind, p.required)
            wrapper = None
            if p.kind.name == "raw":
                wrapper = "raw"
            elif not p.required:
                wrapper = "optnil" if p.kind.name == "array" else "opt"
            fields.append({"json": p.json, "json_lit": cpp_str(p.json), "name": f, "type": ctype, "index": i,
                           "required": p.required, "wrapper": wrapper})
            if p.default is not None:
                defaults.append(self.default_code(p, f))
            pr = self.prop_rules(p)
            if pr:
                validate.append({"json_lit": cpp_str(p.json), "guard": pr[0], "rules": pr[1]})
        if len({f["name"] for f in fields}) != len(fields):
            fail(s.path, "two properties have the same C++ field name")
        bits = "".join("1" if p.required else "0" for p in reversed(s.props))
        return {"form": "object", "name": s.name, "fields": fields, "n": len(fields), "required_bits": bits,
                "skip_unknown": s.skip_unknown, "validate": validate, "has_validate": bool(validate),
                "defaults": defaults, "self": self.qualified(s.name)}

    def default_code(self, p: Prop, f: str) -> str:
        k, v = p.kind, p.default
        if k.name == "uri":
            value = f"URI::Parse({cpp_str(str(v))}).value()"
        elif k.name == "string":
            value = f"std::string({cpp_str(str(v))})"
        elif k.name == "bool" and isinstance(v, bool):
            value = "true" if v else "false"
        elif k.name in ("int32", "int64") and isinstance(v, int):
            value = f"{SCALAR_CPP[k.name]}{{{v}}}"
        else:
            fail(p.path + ".default", "defaults are supported for text, URI, integer and boolean properties")
        return f"{f}.SetTo({value});" if not p.required else f"{f} = {value};"

    def enum_shape(self, s: Schema) -> dict:
        values = []
        for v in s.enum_values:
            const = s.name + camel(str(v)).rstrip("_")
            self.claim(const, s.path)
            values.append({"const": const, "lit": cpp_str(v) if s.enum_base == "string" else str(v)})
        return {"form": "enum", "name": s.name, "base": s.enum_base, "enum_values": values, "has_validate": True}

    def schema_shape(self, s: Schema) -> dict:
        if s.form == "object":
            shape = self.object_shape(s)
        elif s.form == "enum":
            shape = self.enum_shape(s)
        elif s.form == "map":
            shape = {"form": "map", "name": s.name, "value": SCALAR_CPP[s.value.name], "raw": s.value.name == "raw",
                    "has_validate": False}
        else:
            shape = self.list_shape(s.name, s.value, s.max_items)
        return shape

    def list_shape(self, name: str, items: Kind, max_items: int | None) -> dict:
        elem = self.cpp_type(items, True)
        rules = []
        if max_items is not None:
            rules.append(f"ValidateArrayMax(list.size(), {max_items})")
        elem_rules = self.value_rules(items, "item")
        if elem_rules:
            rules.append(self.elements_rule("list", items, elem_rules))
        return {"form": "list", "name": name, "elem": elem, "rules": rules, "has_validate": bool(rules)}

    # ------------------------------------------------------------ operations

    def response_shape(self, op: Operation, name: str, r: Response) -> dict:
        phrase = REASONS.get(r.status)
        if phrase is None:
            fail(r.path, f"no reason phrase known for {r.status}")
        if r.media is None:
            tname = r.type_name or name + phrase
            return {"status": r.status, "type": tname, "media": None, "problem": False,
                    "new": {"form": "empty", "name": tname, "path": r.path}}
        if r.kind.name == "array":
            tname = r.type_name or name + phrase + MEDIA[r.media]
            shape = self.list_shape(tname, r.kind.items, None)
            shape["path"] = r.path
            return {"status": r.status, "type": tname, "media": MEDIA_CONST[r.media], "problem": False, "new": shape}
        if r.kind.ref == self.desc.problem:
            if r.media != "application/problem+json":
                fail(r.path, f"{self.desc.problem} answers are application/problem+json")
            tname = r.type_name or name + phrase
            return {"status": r.status, "type": tname, "media": MEDIA_CONST[r.media], "problem": True,
                    "new": {"form": "alias", "name": tname, "base": self.desc.problem, "path": r.path}}
        return {"status": r.status, "type": r.kind.ref, "media": MEDIA_CONST[r.media], "problem": False, "new": None}

    def operation_shape(self, op: Operation) -> dict:
        name = op.name or camel(op.id)
        params = []
        for p in op.params:
            params.append({"name": p.name, "name_lit": cpp_str(p.name), "where": p.where,
                           "field": p.field_name or param_field(p.name), "type": self.cpp_type(p.kind, p.required)})
        if len({p["field"] for p in params}) != len(params):
            fail(op.path, "two parameters have the same C++ field name")
        responses = [self.response_shape(op, name, r) for r in sorted(op.responses, key=lambda r: r.status)]
        variants = [r["type"] for r in responses] + (["ErrorModelStatusCode"] if op.default else [])
        if len(set(variants)) != len(variants):
            fail(op.path + ".responses", "two statuses give the same result type; name one with x-type-name")
        params_type = name + "Params" if params else None
        sig, fwd = ["const rt::Context& ctx"], ["*this", "ctx"]
        worker = ["const baseClient& c", "const rt::Context& ctx"]
        if op.body:
            sig.append(f"const generated::{op.body.ref}& body")
            worker.append(f"const generated::{op.body.ref}& body")
            fwd.append("body")
        if params_type:
            sig.append(f"{params_type} params")
            worker.append(f"const {params_type}& params")
            fwd.append("params")
        return {
            "signature": ", ".join(sig), "forward": ", ".join(fwd), "worker_signature": ", ".join(worker),
            "name": name, "id_lit": cpp_str(op.id), "method_lit": cpp_str(op.method),
            "template_lit": cpp_str(op.template), "area": op.area, "path": op.path,
            "params": params, "params_type": params_type,
            "path_params": [p for p in params if p["where"] == "path"],
            "query_params": [p for p in params if p["where"] == "query"],
            "header_params": [p for p in params if p["where"] == "header"],
            "body": op.body.ref if op.body else None, "security": op.security,
            "responses": responses, "default": op.default is not None,
            "res": name + "Res", "variants": variants,
        }

    # ------------------------------------------------------------ areas

    def build(self) -> dict:
        for s in self.schemas.values():
            self.claim(s.name, s.path)
        ops = [self.operation_shape(op) for op in self.desc.operations]
        if len({o["name"] for o in ops}) != len(ops):
            fail("$.paths", "two operations have the same name")
        areas: dict[str, dict] = {}

        def area(name):
            return areas.setdefault(name, {"name": name, "types": [], "ops": [], "deps": set()})

        shapes = {}
        for s in self.schemas.values():
            shapes[s.name] = (s.area, self.schema_shape(s), self.refs_of_schema(s))
        for o in ops:
            for key in ("params_type", "res"):
                if o[key]:
                    self.claim(o[key], o["path"])
            for r in o["responses"]:
                if r["new"]:
                    self.claim(r["new"]["name"], r["new"].pop("path"))
                    refs = {r["new"]["base"]} if r["new"]["form"] == "alias" else set()
                    if r["new"]["form"] == "list":
                        refs = {r["new"]["elem"]} & set(self.schemas)
                    shapes[r["new"]["name"]] = (o["area"], r["new"], refs)
            area(o["area"])["ops"].append(o)
        for name, aliases in self.opt_aliases.items():
            for a in aliases:
                self.claim(("Opt" if a == "opt" else "OptNil") + name + ("" if a == "opt" else "Array"),
                           self.schemas[name].path)
        # Types in dependency order within each area; areas include the
        # headers of the areas they use.
        order, state = [], {}

        def visit(n, path):
            if state.get(n) == "done":
                return
            if state.get(n) == "busy":
                fail(path, f"{n} contains itself")
            state[n] = "busy"
            for d in sorted(shapes[n][2]):
                visit(d, path)
            state[n] = "done"
            order.append(n)

        for n in shapes:
            visit(n, self.schemas[n].path if n in self.schemas else "$.paths")
        for n in order:
            a_name, shape, refs = shapes[n]
            shape["opt"] = "opt" in self.opt_aliases.get(n, ())
            shape["optnil"] = "optnil" in self.opt_aliases.get(n, ())
            area(a_name)["types"].append(shape)
            for d in refs:
                if shapes[d][0] != a_name:
                    area(a_name)["deps"].add(shapes[d][0])
        for o in ops:
            a = area(o["area"])
            for t in o["variants"] + ([o["body"]] if o["body"] else []):
                if t in shapes and shapes[t][0] != o["area"]:
                    a["deps"].add(shapes[t][0])
            if o["default"]:
                a["deps"].add(self.schemas[self.desc.problem].area)
        problem_area = self.schemas[self.desc.problem].area
        for a in areas.values():
            a["deps"].discard(a["name"])
            a["deps"] = sorted(a["deps"])
            a["problem"] = any(o["default"] for o in a["ops"]) or any(t["form"] == "alias" for t in a["types"])
            if a["name"] == problem_area and a["ops"]:
                fail("$.paths", f"the area {problem_area} of {self.desc.problem} holds no operations")
        self._check_area_cycles(areas)
        return {"areas": [areas[k] for k in sorted(areas)], "ops": sorted(ops, key=lambda o: (o["area"], o["name"])),
                "problem_area": problem_area}

    def refs_of_schema(self, s: Schema) -> set[str]:
        out = set()

        def add(k: Kind | None):
            if k is None:
                return
            if k.name == "ref":
                out.add(k.ref)
            add(k.items)

        for p in s.props:
            add(p.kind)
        add(s.value)
        return out

    def _check_area_cycles(self, areas):
        state = {}

        def visit(n):
            if state.get(n) == "busy":
                fail("$", f"the areas include each other through {n}")
            if state.get(n) == "done":
                return
            state[n] = "busy"
            for d in areas[n]["deps"]:
                visit(d)
            state[n] = "done"

        for n in areas:
            visit(n)
