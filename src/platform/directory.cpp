#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace leaf {

namespace {

struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirectoryHandle = std::unique_ptr<DIR, DirectoryCloser>;

// The entry type spares a stat for plain files and directories; links and
// file systems that do not report types are asked, following the link.
bool is_regular_file(DIR* dir, const dirent* entry) {
#ifdef _DIRENT_HAVE_D_TYPE
    if (entry->d_type == DT_REG) return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
#endif
    struct stat info;
    return ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool list_directory(const char* dir, EntryVisitor visit, void* context) {
    DirectoryHandle handle(::opendir(*dir ? dir : "."));
    if (!handle) return false;
    while (const dirent* entry = ::readdir(handle.get())) {
        if (entry->d_name[0] == '.') continue;
        if (is_regular_file(handle.get(), entry)) visit(entry->d_name, context);
    }
    return true;
}

bool path_exists(const char* path) {
    struct stat info;
    return ::lstat(path, &info) == 0;
}

}  // namespace leaf
