// File primitives beneath the stand-ins and the system code: folders only this
// user can reach, files created without following planted links, whole files
// read with a bound, and the one atomic file save. Plain POSIX and no logging
// (the logging library builds on these): failures come back as a reason text
// or errno for the caller's own log line. Every call is safe from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace files {

// Makes path a folder that only this user can enter. Missing components are
// created with mode 0700. Every component below base must be a real folder
// (not a link) owned by this user, and is given mode 0700; base itself (a
// prefix of path, by default its parent) is taken as it is, so a shared /tmp
// or a linked ~/.config serve as bases. Returns an empty text on success, else
// why the folder cannot be used.
std::string MakePrivateFolder(const std::string& path, const std::string& base = std::string());

// Creates a new file for writing. Fails with EEXIST when anything is already
// at path, a link included, so nothing planted there is ever opened. Returns
// the descriptor (close-on-exec) or -1 with errno set.
int CreateNewFile(const std::string& path, mode_t mode);

// Reads the whole file at path when it is a regular file of at most maxBytes.
// A missing file, a folder, a FIFO or a device (never waited on) and a larger
// file (errno EFBIG) give false.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* content);

// Replaces the file at path with bytes, so that readers see the old or the new
// file whole: they are written to "<path>.<pid>.tmp" beside it, flushed and
// renamed over it. A temporary file left by an earlier save whose process is
// gone is removed first. When no temporary file can be made beside it (a
// folder this user may not write) but the file itself is a regular file this
// user may write, the file is rewritten in place (keeping its mode); otherwise
// the file gets mode. Returns false (errno set) when it was not saved.
bool SaveFile(const std::string& path, std::string_view bytes, mode_t mode);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file opened later takes its number (and standard input
// never reads a log file). Call it first in main, before any thread starts.
// Ends the process (code 127) when /dev/null cannot be opened.
void OpenMissingStandardDescriptors();

}  // namespace files
