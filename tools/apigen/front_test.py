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


class FrontTest(unittest.TestCase):
    def render(self, doc=None, text=None):
        with tempfile.NamedTemporaryFile("w", suffix=".yaml", delete=False) as f:
            f.write(text if text is not None else yaml.safe_dump(doc, sort_keys=False))
        try:
            return apigen.render(f.name)
        finally:
            os.unlink(f.name)

    def test_valid_description_renders_one_pair_per_area(self):
        files = self.render(BASE)
        self.assertEqual(sorted(files), ["client.gen.cpp", "client.gen.h", "core.gen.cpp", "core.gen.h",
                                         "things.gen.cpp", "things.gen.h"])
        self.assertIn("rt::Result<ThingsGetRes> ThingsGet(const rt::Context& ctx, ThingsGetParams params) const;",
                      files["client.gen.h"])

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

        def no_area(d):
            del thing(d)["x-area"]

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
            (clash, "the C++ name ThingsGetRes is already taken by $.components.schemas.ThingsGetRes"),
            (same_type_twice, "$.paths./api/things/{id}.get.responses: two statuses give the same result type"),
            (no_area, "$.components.schemas.Thing.x-area: every schema needs an area"),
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
        text = yaml.safe_dump(BASE, sort_keys=False) + "openapi: 3.0.3\n"
        with self.assertRaises(front.DescriptionError) as ctx:
            self.render(text=text)
        self.assertIn("duplicate key 'openapi'", str(ctx.exception))


if __name__ == "__main__":
    unittest.main()
