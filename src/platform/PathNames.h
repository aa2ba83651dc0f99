#pragma once
// A path's names as the programs take them apart, by "/" alone (no file system is asked): the
// folder and the last name, the names in order, and the trailing "/" of a folder.
// Thread safety: pure functions.
#include <string>
#include <string_view>
#include <vector>

// `path` ending with one "/" ("" stays "").
std::string WithTrailingSlash(std::string path);

// `path` without the "/"s it ends with; "/" stays "/".
std::string WithoutTrailingSlashes(std::string path);

// The folder part of `path` up to and including its last "/" ("" when it has none).
std::string FolderPart(const std::string& path);

// The name after the last "/" of `path` (the whole text when it has none).
std::string FileNamePart(const std::string& path);

// The folder that holds `path` (a path without a trailing "/"): "/" for a name right below
// "/", "." for a name without any "/".
std::string ParentFolderOf(const std::string& path);

// The names of `path` other than "" and ".", in order ("/a//./b/" gives "a", "b").
std::vector<std::string> PathNames(std::string_view path);
