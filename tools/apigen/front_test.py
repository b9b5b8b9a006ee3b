"""Checks of the generator's front and back: a description that breaks a rule
is refused with the YAML path of the fault."""

import copy
import os
import sys
import tempfile
import unittest

import yaml

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import apigen  # noqa: E402
import front  # noqa: E402

BASE = {
    "openapi": "3.0.3",
    "info": {"title": "t", "version": "1"},
    "security": [{"BearerAuth": []}],
    "paths": {
        "/api/things/{id}": {
            "get": {
                "operationId": "things_get",
                "x-area": "things",
                "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "string"}}],
                "responses": {
                    "200": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Thing"}}}},
                    "default": {"$ref": "#/components/responses/Problem"},
                },
            }
        }
    },
    "components": {
        "securitySchemes": {"BearerAuth": {"type": "http", "scheme": "bearer"}},
        "x-problem": "ErrorModel",
        "responses": {"Problem": {"content": {"application/problem+json": {
            "schema": {"$ref": "#/components/schemas/ErrorModel"}}}}},
        "schemas": {
            "ErrorModel": {"x-area": "core", "type": "object", "properties": {"title": {"type": "string"}}},
            "Thing": {"x-area": "things", "type": "object", "required": ["id"],
                      "properties": {"id": {"type": "string"}, "tags": {"type": "array", "nullable": True,
                                                                          "items": {"type": "string"}}}},
        },
    },
}


def op(doc):
    return doc["paths"]["/api/things/{id}"]["get"]


def thing(doc):
    return doc["components"]["schemas"]["Thing"]


def split(doc) -> dict[str, dict]:
    """The description folder of `doc`: its operations and schemas go to the
    file of the area their "x-area" names (a key of these tests only), the
    rest to core.yaml."""
    doc = copy.deepcopy(doc)
    files = {"core.yaml": doc}
    for template, item in list(doc.get("paths", {}).items()):
        for method, o in list(item.items()):
            area = o.pop("x-area", "core") if isinstance(o, dict) else "core"
            if area != "core":
                del item[method]
                files.setdefault(f"{area}.yaml", {}).setdefault("paths", {}).setdefault(template, {})[method] = o
        if not item:
            del doc["paths"][template]
    schemas = doc.get("components", {}).get("schemas", {})
    for name, s in list(schemas.items()):
        area = s.pop("x-area", "core") if isinstance(s, dict) else "core"
        if area != "core":
            del schemas[name]
            files.setdefault(f"{area}.yaml", {}).setdefault("components", {}).setdefault("schemas", {})[name] = s
    return files


class FrontTest(unittest.TestCase):
    def render(self, doc=None, files=None):
        files = files if files is not None else {n: yaml.safe_dump(d, sort_keys=False) for n, d in split(doc).items()}
        with tempfile.TemporaryDirectory() as folder:
            for name, text in files.items():
                with open(os.path.join(folder, name), "w") as f:
                    f.write(text)
            return apigen.render(folder)

    def test_valid_description_renders_types_and_operations_per_area(self):
        doc = copy.deepcopy(BASE)
        op(doc)["responses"]["404"] = {"content": {"application/problem+json": {
            "schema": {"$ref": "#/components/schemas/ErrorModel"}}}}
        files = self.render(doc)
        self.assertEqual(sorted(files), ["client.gen.cpp", "client.gen.h", "core.gen.cpp", "core.gen.h",
                                         "things.gen.cpp", "things.gen.h", "things_ops.gen.cpp"])
        self.assertIn("rt::Result<ThingsGetRes> ThingsGet(const rt::Context& ctx, ThingsGetParams params) const;",
                      files["client.gen.h"])
        # The client file only forwards; the worker and the decoders live with
        # the area, which never includes the client header.
        self.assertNotIn("sendThingsGet", files["client.gen.h"])
        self.assertIn("  return sendThingsGet(*this, ctx, params);", files["client.gen.cpp"])
        self.assertIn("rt::Result<ThingsGetRes> sendThingsGet(const baseClient& c, const rt::Context& ctx, "
                      "const ThingsGetParams& params);", files["things.gen.h"])
        self.assertNotIn("client.gen.h", files["things.gen.h"] + files["things.gen.cpp"] + files["things_ops.gen.cpp"])
        self.assertNotIn("ThingsGet", files["things.gen.cpp"])
        # A per-status error type decodes through the runtime, not code of its own.
        self.assertIn("return DecodeProblem<ThingsGetRes, ThingsGetNotFound>(resp, kApplicationProblemJSON);",
                      files["things_ops.gen.cpp"])
        self.assertIn("rt::Error Decode(rt::json::Reader& r) { return DecodeProblemAlias(*this, r); }",
                      files["things.gen.h"])
        self.assertNotIn("ThingsGetNotFound::", files["things.gen.cpp"] + files["things_ops.gen.cpp"])

    def test_parameter_fields_keep_camel_case(self):
        doc = copy.deepcopy(BASE)
        doc["paths"]["/api/things/{machineId}/{scan_run_id}"] = doc["paths"].pop("/api/things/{id}")
        o = doc["paths"]["/api/things/{machineId}/{scan_run_id}"]["get"]
        o["parameters"] = [
            {"name": "machineId", "in": "path", "required": True, "schema": {"type": "string"}},
            {"name": "scan_run_id", "in": "path", "required": True, "schema": {"type": "string"}},
            {"name": "ptyId", "in": "query", "schema": {"type": "string"}},
            {"name": "ProjectId", "in": "query", "schema": {"type": "string"}},
            {"name": "X-Machine-Pin", "in": "header", "schema": {"type": "string"}},
        ]
        header = self.render(doc)["things.gen.h"]
        for field in ("std::string MachineId;", "std::string ScanRunID;", "OptString PtyId;", "OptString ProjectId;",
                      "OptString XMachinePin;"):
            self.assertIn(field, header)

    def test_fields_named_like_types_use_qualified_types(self):
        doc = copy.deepcopy(BASE)
        schemas = doc["components"]["schemas"]
        schemas["Project"] = {"x-area": "things", "type": "object", "properties": {
            "n": {"type": "integer", "minimum": 0},
            "project": {"type": "string"}}}  # a field named like its own record
        schemas["Snapshot"] = {"x-area": "things", "type": "object", "required": ["project", "things"], "properties": {
            "project": {"$ref": "#/components/schemas/Project"},
            "thing": {"type": "array", "nullable": True, "items": {"$ref": "#/components/schemas/Thing"}},
            "things": {"type": "array", "items": {"$ref": "#/components/schemas/Project"},
                       "x-field-name": "Project2"}}}
        files = self.render(doc)
        header, source = files["things.gen.h"], files["things.gen.cpp"]
        self.assertIn("  generated::Project Project;", header)
        self.assertIn("  const generated::Project& GetProject() const { return Project; }", header)
        self.assertIn("  std::optional<std::vector<generated::Project>> Project2;", header)
        self.assertIn("[](const generated::Project& item) -> rt::Error { return item.Validate(); }", source)
        self.assertIn("[](const generated::Thing& item) -> rt::Error { return item.Validate(); }", source)
        self.assertIn("  friend bool operator==(const generated::Project&, const generated::Project&) = default;",
                      header)
        # Outside such a record, names stay short.
        self.assertIn("  OptNilThingArray Thing;", header)
        self.assertIn("struct ThingsGetRes : std::variant<Thing, ErrorModelStatusCode> {", header)

    def test_fields_that_would_hide_generated_names_are_refused(self):
        def field(name, json="zz"):
            def mutate(d):
                thing(d)["properties"][json] = {"type": "string", "x-field-name": name}
            return mutate

        cases = [
            (field("Validate"), "Thing.properties.zz: the C++ field name Validate is taken by a member"),
            (field("MarshalJSON"), "Thing.properties.zz: the C++ field name MarshalJSON is taken by a member"),
            (field("GetID"), "Thing.properties.zz: the C++ field name GetID is taken by a member"),
            (field("URI"), "Thing.properties.zz: the C++ field name URI would hide the API runtime's URI"),
            (field("OptNil"), "Thing.properties.zz: the C++ field name OptNil would hide the API runtime's OptNil"),
        ]
        for mutate, want in cases:
            doc = copy.deepcopy(BASE)
            mutate(doc)
            with self.subTest(want=want):
                with self.assertRaises(front.DescriptionError) as ctx:
                    self.render(doc)
                self.assertIn(want, str(ctx.exception))

    def test_faults_name_their_path(self):
        def unknown_key(d):
            op(d)["summry"] = "x"

        def dangling(d):
            thing(d)["properties"]["zother"] = {"$ref": "#/components/schemas/Nope"}

        def unordered(d):
            thing(d)["properties"] = {"b": {"type": "string"}, "a": {"type": "string"}}
            thing(d)["required"] = []

        def path_params(d):
            op(d)["parameters"][0]["name"] = "key"

        def optional_list(d):
            del thing(d)["properties"]["tags"]["nullable"]

        def clash(d):
            d["components"]["schemas"]["ThingsGetRes"] = {"x-area": "things", "type": "object"}

        def same_type_twice(d):
            op(d)["responses"]["201"] = copy.deepcopy(op(d)["responses"]["200"])

        def inline_object(d):
            thing(d)["properties"]["znested"] = {"type": "object", "properties": {}}

        def status_twice(d):
            op(d)["responses"][200] = copy.deepcopy(op(d)["responses"]["200"])

        def open_brace(d):
            d["paths"]["/api/things/{id}/{x"] = d["paths"].pop("/api/things/{id}")

        def limit_on_wrong_kind(d):
            thing(d)["properties"]["id"]["maxItems"] = 3

        def nullable_text(d):
            thing(d)["properties"]["id"]["nullable"] = True

        def limit_on_parameter(d):
            op(d)["parameters"][0]["schema"]["maxLength"] = 3

        def field_name_not_identifier(d):
            thing(d)["properties"]["id"]["x-field-name"] = "I D"

        cases = [
            (status_twice, "$.paths./api/things/{id}.get.responses.200: the status 200 is given twice"),
            (open_brace, "$.paths./api/things/{id}/{x: every { of a path template closes a parameter name"),
            (limit_on_wrong_kind, "$.components.schemas.Thing.properties.id.maxItems: does not apply to a string"),
            (nullable_text, "$.components.schemas.Thing.properties.id.nullable: does not apply to a string"),
            (limit_on_parameter, "$.paths./api/things/{id}.get.parameters[0].schema.maxLength: parameters are sent"),
            (field_name_not_identifier, "$.components.schemas.Thing.properties.id.x-field-name: must be an identifier"),
            (unknown_key, "$.paths./api/things/{id}.get.summry: unknown key"),
            (dangling, "$.components.schemas.Thing.properties.zother: dangling reference to 'Nope'"),
            (unordered, "$.components.schemas.Thing.properties: properties must be listed in ascending byte order"),
            (path_params, "$.paths./api/things/{id}.get.parameters: path parameters ['key'] do not match"),
            (optional_list, "$.components.schemas.Thing.properties.tags: an optional list must be nullable"),
            (clash, "the C++ name ThingsGetRes is already taken by /"),
            (same_type_twice, "$.paths./api/things/{id}.get.responses: two statuses give the same result type"),
            (inline_object, "$.components.schemas.Thing.properties.znested: nested objects must be named schemas"),
        ]
        for mutate, want in cases:
            doc = copy.deepcopy(BASE)
            mutate(doc)
            with self.subTest(want=want):
                with self.assertRaises(front.DescriptionError) as ctx:
                    self.render(doc)
                self.assertIn(want, str(ctx.exception))

    def test_duplicate_yaml_keys_are_refused(self):
        files = {n: yaml.safe_dump(d, sort_keys=False) for n, d in split(BASE).items()}
        files["core.yaml"] += "openapi: 3.0.3\n"
        with self.assertRaises(front.DescriptionError) as ctx:
            self.render(files=files)
        self.assertRegex(str(ctx.exception), r"core\.yaml: line \d+: duplicate key 'openapi'")

    def test_area_files_merge_and_refuse_what_two_files_define(self):
        files = {n: yaml.safe_dump(d, sort_keys=False) for n, d in split(BASE).items()}
        other = {"components": {"schemas": {"Other": {"type": "object", "properties": {
            "thing": {"$ref": "#/components/schemas/Thing"}}}}}}
        rendered = self.render(files={**files, "others.yaml": yaml.safe_dump(other)})
        self.assertIn('#include "pkg/api/generated/things.gen.h"', rendered["others.gen.h"])

        twice = copy.deepcopy(other)
        twice["components"]["schemas"]["Thing"] = {"type": "object"}
        twice["paths"] = copy.deepcopy(BASE["paths"])
        del twice["paths"]["/api/things/{id}"]["get"]["x-area"]
        cases = [
            ({"components": {"schemas": {"Thing": {"type": "object"}}}},
             r"things\.yaml:\$\.components\.schemas\.Thing: the schema Thing is defined twice; "
             r"also at \S*others\.yaml:\$\.components\.schemas\.Thing"),
            ({"paths": twice["paths"]},
             r"things\.yaml:\$\.paths\./api/things/\{id\}\.get: the operation is defined twice; "
             r"also at \S*others\.yaml:\$\.paths\./api/things/\{id\}\.get"),
            ({"components": {"responses": {"Problem": {"description": "x"}}}},
             r"others\.yaml:\$\.components\.responses\.Problem: the response Problem is defined twice"),
            ({"openapi": "3.0.3"}, r"others\.yaml:\$\.openapi: unknown key"),
            # The area is the file's name; an area key is not read.
            ({"components": {"schemas": {"Other": {"x-area": "things", "type": "object"}}}},
             r"others\.yaml:\$\.components\.schemas\.Other\.x-area: unknown key"),
        ]
        for extra, want in cases:
            with self.subTest(want=want):
                with self.assertRaises(front.DescriptionError) as ctx:
                    self.render(files={**files, "others.yaml": yaml.safe_dump(extra)})
                self.assertRegex(str(ctx.exception), want)
        with self.assertRaises(front.DescriptionError) as ctx:
            self.render(files={"things.yaml": files["things.yaml"]})
        self.assertIn("core.yaml with the shared parts is missing", str(ctx.exception))


if __name__ == "__main__":
    unittest.main()
