// Directory listing for wildcard expansion.
#pragma once

namespace leaf {

// Calls visit(name, context) for every entry of the directory (".", the
// current directory, when dir is empty) that is a regular file, symbolic links
// followed, and whose name does not begin with ".". The name is valid during
// the call only. Returns false when the directory cannot be read; no entry is
// visited then. The visitor may throw: the directory is closed on the way out.
using EntryVisitor = void (*)(const char* name, void* context);
bool list_directory(const char* dir, EntryVisitor visit, void* context);

// True when the path names an existing file, directory or link (a dangling
// link included).
bool path_exists(const char* path);

}  // namespace leaf
