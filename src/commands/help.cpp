#include "commands/help.h"

#include <memory>
#include <string>

#include "commands/screenful_loop.h"
#include "commands/session.h"
#include "input/reader.h"
#include "platform/system.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

constexpr char directory_variable[] = "LIBPATH";
constexpr char help_file_name[] = "leaf.hlp";
constexpr char cant_open_message[] = "Can't open help file";

// Closes the help file however the copy is left.
struct CloseOnExit {
    Reader& reader;
    ~CloseOnExit() { reader.close(); }
};

// Opens the first of the places the help file is looked for that holds a
// readable file: LIBPATH joined to the file name as it is (so it names a
// directory only when it ends in "/"; unset, the current directory), then
// LIBPATH as a directory, then the directory it was installed in. -1 when
// none does.
int open_help_file() {
    const char* directory = env_lookup(directory_variable);
    const std::string joined = std::string(directory ? directory : "") + help_file_name;
    std::string candidates[] = {joined, "", std::string(LEAF_DATA_DIR "/") + help_file_name};
    if (directory && *directory) candidates[1] = std::string(directory) + "/" + help_file_name;
    for (const std::string& path : candidates) {
        if (path.empty()) continue;
        const int fd = open_read(path.c_str());
        if (fd < 0) continue;
        // A directory opens, but has nothing to read.
        FileStatus status;
        if (fd_status(fd, status) && !status.is_directory) return fd;
        close_fd(fd);
    }
    return -1;
}

}  // namespace

Outcome show_help(Session& session, const Input& input, const char* file_name) {
    Screen& screen = session.screen;
    const int fd = open_help_file();
    if (fd < 0) show_error(screen, cant_open_message);
    // The help file is open only while it is shown.
    auto help = std::make_unique<Input>();
    help->reader.begin(fd);
    CloseOnExit closer{help->reader};
    FileStatus status;
    if (fd_status(fd, status)) help->size = status.known_size();

    // The help is paged as a file is, on a cleared screen, with the commands
    // that move about it; what the rows of the input were doing on the screen
    // is taken up again afterwards.
    const bool swallow_newline = screen.swallow_newline;
    screen.swallow_newline = false;
    clear_screen(screen);
    session.help_shown = true;
    Outcome shown = show(0);
    try {
        shown = show_screen(session, *help, session.pages.page_lines);
    } catch (...) {
        session.help_shown = false;
        throw;
    }
    session.help_shown = false;
    screen.swallow_newline = swallow_newline;
    screen.formfeed_pause = 0;
    if (shown.ends()) return shown;
    show_prompt(screen, prompt_for(session, input, file_name));
    return stay;
}

}  // namespace leaf
