#pragma once
// A full disk for a test: a small tmpfs of its own, mounted in a mount namespace of a child
// process alone, so that nothing outside the child ever sees it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace edi::test {

// Runs body in a child process in which a tmpfs of the given size is mounted on folder (an
// existing folder); body's return value is the child's exit status (body must not use the test
// framework's assertions: it runs in the child). nullopt when this machine allows no such mount
// (not root, no mount namespaces): the caller then skips its case.
std::optional<int> InSmallTmpfs(const std::string& folder, std::size_t bytes, const std::function<int()>& body);

}  // namespace edi::test
