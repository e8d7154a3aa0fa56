#pragma once
// Files of a folder, and output files that appear under their final name only when complete.
#include <string>
#include <string_view>
#include <vector>

namespace edi::platform {

// Names of the regular files of a folder (symbolic links followed) whose names begin with prefix,
// sorted. The prefix is compared on each entry's name as the folder lists it, before anything
// else is done with the entry, so a folder that holds many other files is walked quickly. Throws
// std::system_error when the folder cannot be listed.
std::vector<std::string> FilesBeginningWith(const std::string& folder, std::string_view prefix);

// The mode a new output file gets: readable and writable as the process's umask allows
// (0666 & ~umask), as a file opened for writing would be.
unsigned OutputFileMode();

// Gives an open file the mode of a new output file (files made by mkstemp are readable by their
// owner only). False when it cannot be changed.
bool GiveOutputFileMode(int fd);

// A new empty file beside finalPath, named "." + its name + ".tmp-XXXXXX", with the mode of a new
// output file, to be renamed to finalPath once complete. Returns its path; throws
// std::system_error when it cannot be made.
std::string CreateFileBeside(const std::string& finalPath);

// Writes bytes into a new file beside path (CreateFileBeside) and renames it to path, so that the
// file is only ever seen whole. Throws std::system_error (nothing is left beside it then).
void WriteFileWhole(const std::string& path, const std::string& bytes);

}  // namespace edi::platform
