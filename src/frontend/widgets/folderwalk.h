#pragma once

#include <safefiles.h>

#include <QString>

#include <functional>

// Bounded walks of folders that need not be the user's own: the icon themes of the system,
// a folder the user chose. Like SafeFiles::walk, no link is ever followed below the start
// folder and the names read are bounded, but a folder of any owner is entered: what is
// read there never leaves the program.
namespace FolderWalk {

// The folder at `path` (links on the way followed: a place the caller names), of any
// owner; invalid when it is no folder. Never waits (a pipe at the path is no folder).
SafeFiles::Descriptor open(const QString &path);

// Walks the open folder `folder`: at most maxDepth folders deep (0: its own names only)
// and at most maxEntries names in all. All names of a folder are visited before any folder
// below it is entered, so a large folder met early cannot use up the bound before the
// names beside it are seen. An entry's `path` and `depth` are counted from `folder`.
// False when the walk was stopped or a bound cut it short.
bool walk(int folder, int maxDepth, int maxEntries,
          const std::function<SafeFiles::Visit(const SafeFiles::Entry &)> &visit);

} // namespace FolderWalk
