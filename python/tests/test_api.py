"""The package's names: documented, and the same in the type stubs."""

import ast
import inspect
from pathlib import Path

import sona

STUBS = Path(__file__).resolve().parent.parent / "sona" / "__init__.pyi"


def stub_names():
    tree = ast.parse(STUBS.read_text())
    names = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        elif isinstance(node, ast.FunctionDef):
            names[node.name] = set()
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = set()
    return names


def public(cls):
    return {n for n, v in vars(cls).items()
            if not n.startswith("_") or n == "__init__"} - {"__init__"}


def test_every_name_is_documented_and_in_the_stubs():
    stubs = stub_names()
    for name in sona.__all__:
        obj = getattr(sona, name)
        assert name in stubs, name
        if inspect.isclass(obj) and name != "AuthenticationError":
            assert obj.__doc__, name
            for member in public(obj):
                assert getattr(obj, member).__doc__, f"{name}.{member}"
                assert member in stubs[name], f"{name}.{member} not in the stubs"
        elif callable(obj):
            assert obj.__doc__, name
    assert sona.AuthenticationError.__doc__
