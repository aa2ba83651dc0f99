#pragma once
// libarchive, loaded when an archive is first read rather than at every process's start: the
// library and the eight it pulls in (ICU, libxml2, nettle, ...) cost each process about 10 ms
// of loading, and only restores of .zip and .tar.gz files use it. This file defines the
// archive_* functions the program calls (with archive.h's own declarations, so the compiler
// checks each signature); each forwards to the library once it is loaded. Before a load that
// failed they do nothing and report failure: a reader or writer is never created, so callers
// meet the error at their first call, where they already check for one.
// Thread safety: the library is loaded once, under std::call_once; safe from any thread.
#include <string>

// The file loaded: the library's run-time name on Linux (Debian's package libarchive13).
inline constexpr const char* kArchiveLibraryFile = "libarchive.so.13";

// Loads kArchiveLibraryFile and resolves every function, once per process. False when the
// library or one of its functions is missing, with `why` set to a sentence that names it; the
// same answer on every later call.
bool LoadArchiveLibrary(std::string& why);

// Whether `file` loads as the archive library with every function the program calls, with the
// same sentence in `why` when it does not. It keeps nothing loaded; for tests and checks.
bool ProbeArchiveLibrary(const char* file, std::string& why);
