// Directory listing for wildcard expansion.
#pragma once

namespace leaf {

// Calls visit(name, context) for every entry of the directory (".", the
// current directory, when dir is empty) that is a regular file, symbolic links
// followed, and whose name does not begin with ".". Returns false when the
// directory cannot be read; no entry is visited then.
using EntryVisitor = void (*)(const char* name, void* context);
bool list_directory(const char* dir, EntryVisitor visit, void* context);

// True when the path names an existing file, directory or link.
bool path_exists(const char* path);

}  // namespace leaf
