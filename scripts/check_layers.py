#!/usr/bin/python3
"""The folders of src/ form layers: no folder includes a folder that includes it back, directly or
round a circle. Product code never includes test code. Prints the include graph's layers (lowest
first) and exits 1 with the circle or the offending include when a rule is broken.

Tests (each folder's tests/ and src/testsupport) may include any product folder, so they are kept
out of the graph; what they include of each other is checked the same way among themselves."""
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path, src):
    return os.path.relpath(path, src).split(os.sep)[0]


def test_folder(parts):
    """The test folder a file belongs to ("run/tests", "testsupport"), or None for product code."""
    if parts[0] == "testsupport":
        return "testsupport"
    if "tests" in parts[1:]:
        return "/".join(parts[: parts.index("tests", 1) + 1])
    return None


def graph(src):
    edges = defaultdict(set)
    test_edges = defaultdict(set)
    offences = []
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            parts = os.path.relpath(path, src).split(os.sep)
            is_test = parts[0] == "testsupport" or "tests" in parts[1:]
            here = parts[0]
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                target_parts = target.split("/")
                if len(target_parts) < 2 or not os.path.exists(os.path.join(src, target)):
                    continue
                there = target_parts[0]
                target_is_test = there == "testsupport" or "tests" in target_parts[1:]
                if target_is_test and not is_test:
                    offences.append(f"{os.path.relpath(path, src)} includes test code {target}")
                if not is_test and there != here:
                    edges[here].add(there)
                mine, theirs = test_folder(parts), test_folder(target_parts)
                if mine and theirs and mine != theirs:
                    test_edges[mine].add(theirs)
    return edges, test_edges, offences


def find_circle(edges):
    state, stack = {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def layers(edges):
    nodes = set(edges) | {n for targets in edges.values() for n in targets}
    level = {}

    def depth(node):
        if node not in level:
            level[node] = 1 + max((depth(n) for n in edges.get(node, ())), default=-1)
        return level[node]

    by_level = defaultdict(list)
    for node in nodes:
        by_level[depth(node)].append(node)
    return [sorted(by_level[k]) for k in sorted(by_level)]


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    edges, test_edges, offences = graph(src)
    circle = find_circle(edges)
    if circle:
        print("src/ folders include each other round a circle: " + " -> ".join(circle))
        return 1
    circle = find_circle(test_edges)
    if circle:
        print("test folders include each other round a circle: " + " -> ".join(circle))
        return 1
    if offences:
        print("\n".join(offences))
        return 1
    for n, names in enumerate(layers(edges)):
        print(f"layer {n}: " + " ".join(names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
