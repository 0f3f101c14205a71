#include "commands/help.h"

#include <string>

#include "input/input_stream.h"
#include "platform/system.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

constexpr char directory_variable[] = "LIBPATH";
constexpr char help_file_name[] = "leaf.hlp";
constexpr char cant_open_message[] = "Can't open help file";

// Closes the help file however the copy is left.
struct CloseOnExit {
    InputStream& stream;
    ~CloseOnExit() { stream.close(); }
};

}  // namespace

void show_help(const char* file_name) {
    // LIBPATH is joined to the file name as it is, so it names a directory
    // only when it ends in "/"; unset, the file is looked for here.
    const char* directory = env_lookup(directory_variable);
    std::string path = directory ? directory : "";
    path += help_file_name;

    int fd = open_read(path.c_str());
    if (fd < 0) show_error(cant_open_message);
    // The help file is open only while it is copied.
    InputStream help_stream;
    help_stream.attach(fd);
    CloseOnExit closer{help_stream};
    // A directory opens, but has nothing to read.
    FileStatus status;
    if (!fd_status(fd, status) || status.is_directory) show_error(cant_open_message);

    clear_screen();
    copy_through(help_stream);
    help_stream.close();
    show_prompt(file_name);
}

}  // namespace leaf
