#!/usr/bin/env python3
"""Validates files of cdsctl's JSON output against its schemas (doc/json), with the jsonschema
module (Debian: python3-jsonschema, 4.10 and later).

    validate-json.py SCHEMA_DIR SCHEMA=FILE [SCHEMA=FILE]...

FILE holds one JSON document, or with SCHEMA given as SCHEMA+lines, one document a line (JSON
Lines; an empty file is refused: the test meant to have lines). Prints each fault with the file,
the line and the path to the member, and exits 1 when there is any; 2 for a usage or setup fault.
"""
import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("validate-json.py: the jsonschema module is missing (Debian: python3-jsonschema)")


def load_schemas(folder):
    """Every schema of the folder by its file URI, so that a $ref to a sibling file resolves
    without fetching anything."""
    schemas = {}
    for path in sorted(pathlib.Path(folder).resolve().glob("*.schema.json")):
        schema = json.loads(path.read_text(encoding="utf-8"))
        jsonschema.Draft202012Validator.check_schema(schema)
        # Its own address as its id: the base its relative $refs resolve against.
        schemas[path.as_uri()] = dict(schema, **{"$id": path.as_uri()})
    return schemas


def validator_for(schemas, uri):
    schema = schemas[uri]
    try:  # jsonschema 4.18 and later
        import referencing

        registry = referencing.Registry().with_resources(
            (key, referencing.Resource.from_contents(value, referencing.jsonschema.DRAFT202012))
            for key, value in schemas.items())
        return jsonschema.Draft202012Validator(schema, registry=registry)
    except ImportError:  # Debian 12's 4.10
        resolver = jsonschema.RefResolver(base_uri=uri, referrer=schema, store=schemas)
        return jsonschema.Draft202012Validator(schema, resolver=resolver)


def documents(path, lines):
    text = pathlib.Path(path).read_text(encoding="utf-8")
    if not lines:
        return [(None, json.loads(text))]
    docs = [(number, json.loads(line))
            for number, line in enumerate(text.splitlines(), start=1)]
    if not docs:
        raise ValueError("no lines")
    return docs


def main(argv):
    if len(argv) < 3 or any("=" not in pair for pair in argv[2:]):
        sys.exit(__doc__)
    schemas = load_schemas(argv[1])
    folder = pathlib.Path(argv[1]).resolve()
    faults = 0
    for pair in argv[2:]:
        name, path = pair.split("=", 1)
        lines = name.endswith("+lines")
        uri = (folder / name.removesuffix("+lines")).as_uri()
        if uri not in schemas:
            sys.exit(f"validate-json.py: no schema {name} in {folder}")
        validator = validator_for(schemas, uri)
        try:
            docs = documents(path, lines)
        except ValueError as error:  # json.JSONDecodeError is one
            print(f"{path}: not JSON{' Lines' if lines else ''}: {error}")
            faults += 1
            continue
        for number, doc in docs:
            where = path if number is None else f"{path}:{number}"
            for error in validator.iter_errors(doc):
                member = "".join(f"[{step!r}]" for step in error.absolute_path)
                print(f"{where}: {member or '(top)'}: {error.message} (schema {name})")
                faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
