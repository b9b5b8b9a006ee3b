"""Front of the generator: reads the API description into a typed model and
checks it. Every complaint names the YAML path of what is wrong."""

from __future__ import annotations

import os
import re
from dataclasses import dataclass, field

import yaml


class DescriptionError(Exception):
    pass


def fail(path: str, msg: str):
    raise DescriptionError(f"{path}: {msg}")


class _Loader(yaml.SafeLoader):
    """YAML without surprises: duplicate keys are errors."""


def _mapping(loader, node, deep=False):
    seen = set()
    for key_node, _ in node.value:
        key = loader.construct_object(key_node, deep=deep)
        if key in seen:
            raise DescriptionError(f"line {key_node.start_mark.line + 1}: duplicate key {key!r}")
        seen.add(key)
    return loader.construct_mapping(node, deep=deep)


_Loader.add_constructor(yaml.resolver.BaseResolver.DEFAULT_MAPPING_TAG, _mapping)


# ---------------------------------------------------------------- the model


@dataclass
class Kind:
    """A value kind: a scalar, a reference to a named schema, or a list."""

    name: str  # string uri int32 int64 float32 float64 bool raw ref array
    ref: str | None = None
    items: "Kind | None" = None
    nullable: bool = False


@dataclass
class Prop:
    json: str
    kind: Kind
    required: bool
    path: str
    field_name: str | None = None
    default: object = None
    minimum: int | None = None
    maximum: int | None = None
    min_length: int | None = None
    max_length: int | None = None
    max_items: int | None = None


@dataclass
class Schema:
    name: str
    area: str
    form: str  # object enum map list
    path: str
    props: list[Prop] = field(default_factory=list)
    skip_unknown: bool = False
    enum_base: str | None = None  # string or int32
    enum_values: list = field(default_factory=list)
    value: Kind | None = None  # map values and list elements
    max_items: int | None = None


@dataclass
class Param:
    name: str
    where: str  # path query header
    kind: Kind
    required: bool
    path: str
    field_name: str | None = None


@dataclass
class Response:
    status: int | None  # None for the default response
    media: str | None  # None for an answer without a body
    kind: Kind | None
    path: str
    type_name: str | None = None


@dataclass
class Operation:
    name: str
    id: str
    method: str
    template: str
    area: str
    path: str
    params: list[Param]
    body: Kind | None
    security: bool
    responses: list[Response]
    default: Response | None


@dataclass
class Description:
    schemas: dict[str, Schema]
    operations: list[Operation]
    problem: str  # the schema of problem-details answers


# ---------------------------------------------------------------- reading

_SCHEMA_KEYS = {
    "type", "format", "properties", "required", "additionalProperties", "items", "enum", "nullable",
    "description", "default", "minimum", "maximum", "minLength", "maxLength", "maxItems", "$ref",
    "x-field-name", "x-skip-unknown",
}
_METHODS = ("get", "post", "put", "delete", "patch")
_SCHEMA_REF = "#/components/schemas/"
_RESPONSE_REF = "#/components/responses/"
_IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
# The keys that constrain a value, and the kinds that carry each; anywhere
# else the generator would drop them without a word.
_LIMITS = {"minLength": ("string",), "maxLength": ("string",), "minimum": ("int32", "int64"),
           "maximum": ("int32", "int64"), "maxItems": ("array",), "nullable": ("array",)}


def _check_keys(obj, allowed, path):
    if not isinstance(obj, dict):
        fail(path, "must be a mapping")
    for k in obj:
        if k not in allowed:
            fail(f"{path}.{k}", "unknown key")


def _name(obj, key, path):
    """An optional x- name override, which becomes a C++ identifier."""
    v = obj.get(key)
    if v is not None and (not isinstance(v, str) or not _IDENT.match(v)):
        fail(f"{path}.{key}", "must be an identifier")
    return v


def _int(obj, key, path):
    v = obj.get(key)
    if v is not None and (not isinstance(v, int) or isinstance(v, bool)):
        fail(f"{path}.{key}", "must be an integer")
    return v


def _kind(s, path) -> Kind:
    """The value kind of an inline schema (property, parameter, list element)."""
    _check_keys(s, _SCHEMA_KEYS - {"x-skip-unknown"}, path)
    kind = _bare_kind(s, path)
    for key, kinds in _LIMITS.items():
        if key in s and kind.name not in kinds:
            fail(f"{path}.{key}", f"does not apply to a {kind.name} value")
    return kind


def _bare_kind(s, path) -> Kind:
    if "$ref" in s:
        ref = s["$ref"]
        if not isinstance(ref, str) or not ref.startswith(_SCHEMA_REF):
            fail(f"{path}.$ref", f"must start with {_SCHEMA_REF}")
        return Kind("ref", ref=ref[len(_SCHEMA_REF):])
    t, fmt = s.get("type"), s.get("format")
    if t is None:
        if set(s) - {"description", "x-field-name"}:
            fail(path, "a schema without type must be empty (any JSON value)")
        return Kind("raw")
    if t == "string":
        if fmt not in (None, "uri"):
            fail(f"{path}.format", f"unsupported string format {fmt!r}")
        if "enum" in s:
            fail(path, "enumerations must be named schemas")
        return Kind("uri" if fmt == "uri" else "string")
    if t == "integer":
        if fmt not in (None, "int32", "int64"):
            fail(f"{path}.format", f"unsupported integer format {fmt!r}")
        return Kind(fmt or "int64")
    if t == "number":
        if fmt not in (None, "float", "double"):
            fail(f"{path}.format", f"unsupported number format {fmt!r}")
        return Kind("float32" if fmt == "float" else "float64")
    if t == "boolean":
        return Kind("bool")
    if t == "array":
        if "items" not in s:
            fail(path, "an array needs items")
        items = _kind(s["items"], f"{path}.items")
        if items.name == "array":
            fail(f"{path}.items", "lists of lists are not supported")
        return Kind("array", items=items, nullable=bool(s.get("nullable", False)))
    if t == "object":
        fail(path, "nested objects must be named schemas ($ref)")
    fail(f"{path}.type", f"unsupported type {t!r}")


def _schema(name, s, path, area) -> Schema:
    _check_keys(s, _SCHEMA_KEYS, path)
    if not _IDENT.match(name):
        fail(path, "schema names must be identifiers")
    t = s.get("type")
    if t != "array":
        for key in _LIMITS:
            if key in s:
                fail(f"{path}.{key}", "applies to properties and lists only")
    if "enum" in s:
        values = s["enum"]
        if not isinstance(values, list) or not values:
            fail(f"{path}.enum", "must be a non-empty list")
        if t == "string":
            if not all(isinstance(v, str) for v in values):
                fail(f"{path}.enum", "values of a string enumeration must be strings")
            base = "string"
        elif t == "integer" and s.get("format", "int32") == "int32":
            if not all(isinstance(v, int) and not isinstance(v, bool) for v in values):
                fail(f"{path}.enum", "values of an integer enumeration must be integers")
            base = "int32"
        else:
            fail(f"{path}.type", "enumerations are strings or 32-bit integers")
        if len(set(values)) != len(values):
            fail(f"{path}.enum", "values repeat")
        return Schema(name, area, "enum", path, enum_base=base, enum_values=values)
    if t == "array":
        kind = _kind(s, path)
        return Schema(name, area, "list", path, value=kind.items, max_items=_int(s, "maxItems", path))
    if t != "object":
        fail(f"{path}.type", "a named schema is an object, an array or an enumeration")
    if "additionalProperties" in s:
        if "properties" in s:
            fail(path, "a map has no properties")
        value = _kind(s["additionalProperties"], f"{path}.additionalProperties")
        if value.name not in ("string", "raw"):
            fail(f"{path}.additionalProperties", "map values are strings or any JSON value")
        return Schema(name, area, "map", path, value=value)
    props_in = s.get("properties") or {}
    if not isinstance(props_in, dict):
        fail(f"{path}.properties", "must be a mapping")
    required = s.get("required") or []
    for r in required:
        if r not in props_in:
            fail(f"{path}.required", f"{r!r} is not a property")
    keys = list(props_in)
    if keys != sorted(keys, key=lambda k: k.encode()):
        fail(f"{path}.properties", "properties must be listed in ascending byte order of their keys")
    props = []
    for key in keys:
        ppath = f"{path}.properties.{key}"
        p = props_in[key]
        kind = _kind(p, ppath)
        prop = Prop(key, kind, key in required, ppath, field_name=_name(p, "x-field-name", ppath),
                    default=p.get("default"),
                    minimum=_int(p, "minimum", ppath), maximum=_int(p, "maximum", ppath),
                    min_length=_int(p, "minLength", ppath), max_length=_int(p, "maxLength", ppath),
                    max_items=_int(p, "maxItems", ppath))
        if kind.name == "array" and not prop.required and not kind.nullable:
            fail(ppath, "an optional list must be nullable")
        if kind.nullable and prop.required:
            fail(ppath, "a required list is nullable already; drop nullable")
        props.append(prop)
    return Schema(name, area, "object", path, props=props, skip_unknown=bool(s.get("x-skip-unknown", False)))


def _response(r, path, responses) -> Response:
    if isinstance(r, dict) and "$ref" in r:
        ref = r["$ref"]
        if not isinstance(ref, str) or not ref.startswith(_RESPONSE_REF) or ref[len(_RESPONSE_REF):] not in responses:
            fail(f"{path}.$ref", f"no such response {ref!r}")
        return _response(responses[ref[len(_RESPONSE_REF):]], path, responses)
    _check_keys(r, {"description", "content", "x-type-name"}, path)
    content = r.get("content")
    if content is None:
        return Response(None, None, None, path, type_name=_name(r, "x-type-name", path))
    if not isinstance(content, dict) or len(content) != 1:
        fail(f"{path}.content", "exactly one media type per answer")
    media, body = next(iter(content.items()))
    if media not in ("application/json", "application/problem+json"):
        fail(f"{path}.content.{media}", "answers are application/json or application/problem+json")
    _check_keys(body, {"schema"}, f"{path}.content.{media}")
    kind = _kind(body.get("schema") or {}, f"{path}.content.{media}.schema")
    if kind.name not in ("ref", "array"):
        fail(f"{path}.content.{media}.schema", "an answer body is a named schema or a list")
    return Response(None, media, kind, path, type_name=_name(r, "x-type-name", path))


def _param(p, path) -> Param:
    _check_keys(p, {"name", "in", "required", "schema", "description", "x-field-name", "style", "explode"}, path)
    where = p.get("in")
    if where not in ("path", "query", "header"):
        fail(f"{path}.in", "parameters are in path, query or header")
    schema = p.get("schema") or {}
    kind = _kind(schema, f"{path}.schema")
    for key in _LIMITS:
        if key in schema:
            fail(f"{path}.schema.{key}", "parameters are sent as given; no limits apply")
    if kind.name not in ("string", "int64", "bool"):
        fail(f"{path}.schema", "parameters are strings, 64-bit integers or booleans")
    required = bool(p.get("required", False))
    if where == "path" and (not required or kind.name != "string"):
        fail(path, "path parameters are required strings")
    if where == "header" and kind.name != "string":
        fail(f"{path}.schema", "header parameters are strings")
    expected_style = {"path": "simple", "query": "form", "header": "simple"}[where]
    if p.get("style", expected_style) != expected_style or p.get("explode", False):
        fail(path, f"{where} parameters use style {expected_style} without explode")
    name = p.get("name")
    if not isinstance(name, str) or not name:
        fail(f"{path}.name", "required")
    return Param(name, where, kind, required, path, field_name=_name(p, "x-field-name", path))


def _operation(method, template, op, path, area, responses, secured_by_default) -> Operation:
    _check_keys(op, {"operationId", "x-name", "summary", "description", "security", "parameters",
                     "requestBody", "responses"}, path)
    op_id = op.get("operationId")
    if not isinstance(op_id, str) or not re.match(r"^[a-z][a-z0-9_]*$", op_id):
        fail(f"{path}.operationId", "required, in lower_snake_case")
    sec = op.get("security")
    if sec is None:
        security = secured_by_default
    elif sec == []:
        security = False
    elif sec == [{"BearerAuth": []}]:
        security = True
    else:
        fail(f"{path}.security", "either [] or [{BearerAuth: []}]")
    params = [_param(p, f"{path}.parameters[{i}]") for i, p in enumerate(op.get("parameters") or [])]
    names = re.findall(r"\{([^}]*)\}", template)
    path_params = [p.name for p in params if p.where == "path"]
    if names != path_params:
        fail(f"{path}.parameters", f"path parameters {path_params} do not match the template {names}")
    if sum(1 for p in params if p.where == "header") > 1:
        fail(f"{path}.parameters", "at most one header parameter")
    body = None
    if "requestBody" in op:
        rb = op["requestBody"]
        bpath = f"{path}.requestBody"
        _check_keys(rb, {"required", "content", "description"}, bpath)
        content = rb.get("content") or {}
        if list(content) != ["application/json"]:
            fail(f"{bpath}.content", "a request body is application/json")
        _check_keys(content["application/json"], {"schema"}, f"{bpath}.content.application/json")
        body = _kind(content["application/json"].get("schema") or {}, f"{bpath}.content.application/json.schema")
        if body.name != "ref":
            fail(f"{bpath}.content.application/json.schema", "a request body is a named schema")
    rs = op.get("responses")
    if not isinstance(rs, dict) or not rs:
        fail(f"{path}.responses", "required")
    out, default = [], None
    for status, r in rs.items():
        rpath = f"{path}.responses.{status}"
        resp = _response(r, rpath, responses)
        if status == "default":
            if resp.media != "application/problem+json":
                fail(rpath, "the default answer is application/problem+json")
            default = resp
            continue
        try:
            code = int(str(status))
        except ValueError:
            fail(rpath, "a status is a number or default")
        if not 100 <= code <= 599:
            fail(rpath, "no such status")
        if any(o.status == code for o in out):
            fail(rpath, f"the status {code} is given twice")
        resp.status = code
        out.append(resp)
    return Operation(_name(op, "x-name", path) or "", op_id, method.upper(), template, area, path, params, body, security,
                     out, default)


# The file that holds what every area shares: the API's header, its security,
# the problem-details answer and the records of the area "core".
SHARED_FILE = "core.yaml"


def _read(path: str):
    with open(path, "rb") as f:
        try:
            return yaml.load(f, Loader=_Loader)
        except DescriptionError as e:
            raise DescriptionError(f"{path}: {e}") from e
        except yaml.YAMLError as e:
            raise DescriptionError(f"{path}: {e}") from e


def load(folder: str) -> Description:
    """Reads a description folder: SHARED_FILE and one <area>.yaml per API area,
    whose operations and schemas land in the area named by the file."""
    files = sorted(n for n in os.listdir(folder) if n.endswith(".yaml"))
    if SHARED_FILE not in files:
        fail(folder, f"{SHARED_FILE} with the shared parts is missing")
    files.remove(SHARED_FILE)
    files.insert(0, SHARED_FILE)
    docs = {n: _read(os.path.join(folder, n)) for n in files}
    roots = {n: f"{os.path.join(folder, n)}:$" for n in files}
    root = roots[SHARED_FILE]
    shared = docs[SHARED_FILE]
    _check_keys(shared, {"openapi", "info", "security", "paths", "components"}, root)
    if not str(shared.get("openapi", "")).startswith("3."):
        fail(f"{root}.openapi", "must be 3.x")
    _check_keys(shared.get("components") or {}, {"schemas", "responses", "securitySchemes", "x-problem"},
                f"{root}.components")
    schemes = (shared.get("components") or {}).get("securitySchemes") or {}
    if schemes != {"BearerAuth": {"type": "http", "scheme": "bearer"}}:
        fail(f"{root}.components.securitySchemes", "exactly BearerAuth: {type: http, scheme: bearer}")
    top_sec = shared.get("security")
    if top_sec not in (None, [{"BearerAuth": []}]):
        fail(f"{root}.security", "either absent or [{BearerAuth: []}]")

    # Every file adds its schemas, responses and operations to one model; a
    # name or an operation given twice is refused with both places.
    raw_schemas, responses, resp_paths, ops, op_paths = {}, {}, {}, [], {}
    for n in files:
        doc, froot = docs[n] or {}, roots[n]
        area = n[: -len(".yaml")]
        if not _IDENT.match(area):
            fail(froot, "an area file is named <identifier>.yaml")
        if n != SHARED_FILE:
            _check_keys(doc, {"paths", "components"}, froot)
            _check_keys(doc.get("components") or {}, {"schemas", "responses"}, f"{froot}.components")
        comps = doc.get("components") or {}
        for name, s in (comps.get("schemas") or {}).items():
            spath = f"{froot}.components.schemas.{name}"
            if name in raw_schemas:
                fail(spath, f"the schema {name} is defined twice; also at {raw_schemas[name][1]}")
            raw_schemas[name] = (area, spath, s)
        for name, r in (comps.get("responses") or {}).items():
            rpath = f"{froot}.components.responses.{name}"
            if name in responses:
                fail(rpath, f"the response {name} is defined twice; also at {resp_paths[name]}")
            responses[name], resp_paths[name] = r, rpath
        for template, item in (doc.get("paths") or {}).items():
            ipath = f"{froot}.paths.{template}"
            if not isinstance(template, str) or not template.startswith("/") or "?" in template:
                fail(ipath, "a path template starts with / and has no query")
            if re.search(r"[{}]", re.sub(r"\{[A-Za-z_][A-Za-z0-9_]*\}", "", template)):
                fail(ipath, "every { of a path template closes a parameter name with }")
            _check_keys(item, set(_METHODS), ipath)
            for method, op in item.items():
                mpath = f"{ipath}.{method}"
                if (template, method) in op_paths:
                    fail(mpath, f"the operation is defined twice; also at {op_paths[template, method]}")
                op_paths[template, method] = mpath
                ops.append((method, template, op, mpath, area))
    schemas = {n: _schema(n, s, p, a) for n, (a, p, s) in raw_schemas.items()}
    problem = (shared.get("components") or {}).get("x-problem")
    if problem not in schemas or schemas[problem].form != "object":
        fail(f"{root}.components.x-problem", "must name the object schema of problem-details answers")
    operations = [_operation(m, t, op, p, a, responses, top_sec is not None) for m, t, op, p, a in ops]
    desc = Description(schemas, operations, problem)
    _check_refs(desc)
    return desc


def _check_refs(desc: Description):
    def check(kind: Kind | None, path: str):
        if kind is None:
            return
        if kind.name == "ref" and kind.ref not in desc.schemas:
            fail(path, f"dangling reference to {kind.ref!r}")
        check(kind.items, path)

    for s in desc.schemas.values():
        for p in s.props:
            check(p.kind, p.path)
            if p.kind.name == "ref" and desc.schemas[p.kind.ref].form == "list":
                fail(p.path, "a property holds a list inline, not a named list schema")
        check(s.value, s.path)
    for op in desc.operations:
        check(op.body, op.path)
        for r in op.responses + ([op.default] if op.default else []):
            check(r.kind, r.path)
        if op.default and (op.default.kind.name != "ref" or op.default.kind.ref != desc.problem):
            fail(op.default.path, f"the default answer carries {desc.problem}")
