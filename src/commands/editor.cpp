#include "commands/editor.h"

#include <string_view>

#include "commands/session.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/display_line.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

constexpr const char* editor_variables[] = {"VISUAL", "EDITOR"};
constexpr char default_editor[] = "vi";
constexpr char piped_message[] = "Can't edit standard input";
constexpr char not_started_message[] = "Can't start the editor";
constexpr char not_read_message[] = "Can't read the file again: ";
constexpr char directory_reason[] = "it is a directory";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> split_at_blanks(std::string_view text) {
    std::vector<std::string> words;
    size_t at = 0;
    for (;;) {
        while (at < text.size() && is_blank(text[at])) ++at;
        if (at == text.size()) return words;
        const size_t start = at;
        while (at < text.size() && !is_blank(text[at])) ++at;
        words.emplace_back(text.substr(start, at - start));
    }
}

// Opens the file again by its name for the input, at its start. Returns the
// reason it could not be (and the input is left as it was), or nullptr.
const char* open_again(Input& input, const char* name) {
    const int fd = open_read(name);
    if (fd < 0) return error_text();
    FileStatus status;
    if (!fd_status(fd, status)) {
        const char* reason = error_text();
        close_fd(fd);
        return reason;
    }
    if (status.is_directory) {
        close_fd(fd);
        return directory_reason;
    }
    Reader& reader = input.reader;
    reader.close();
    reader.begin(fd);
    reader.keep_for_going_back();
    input.piped = false;
    input.size = status.known_size();
    // As when the file was first opened, the text starts after a form feed
    // it begins with.
    reader.take_leading_form_feed();
    // The places of the old text mean nothing in the new one.
    input.text_start = input.search_mark = input.screen_start = reader.position();
    input.row_starts.clear();
    return nullptr;
}

// The reader at the start of the line that follows lines line feeds, or,
// when the text holds fewer, at the top of its last screenful.
void stand_at_line(Session& session, Input& input, int64_t lines) {
    Reader& reader = input.reader;
    reader.skip_lines(lines);
    const int c = reader.next();
    reader.unread(c);
    if (c != end_of_input) return;
    const TextPosition end = reader.position();
    reader.seek(display_lines_before(reader, session.screen.layout, end,
                                     session.pages.page_lines, input.text_start));
}

// The line (from 0) at the top of the screen, counted when the screen was
// drawn from a place reached without reading up to it (End, a jump); 0 when
// it cannot be counted.
int64_t top_line_number(Input& input) {
    if (input.screen_start.line_known()) return input.screen_start.line;
    Reader& reader = input.reader;
    const TextPosition here = reader.position();
    int64_t line = 0;
    if (reader.seek(input.screen_start) && reader.count_line()) line = reader.position().line;
    reader.seek(here);
    return line;
}

}  // namespace

std::vector<std::string> editor_command(const char* name, int64_t line) {
    std::vector<std::string> words;
    for (const char* variable : editor_variables) {
        const char* value = env_lookup(variable);
        if (value) words = split_at_blanks(value);
        if (!words.empty()) break;
    }
    if (words.empty()) words.emplace_back(default_editor);
    words.push_back("+" + std::to_string(line));
    const std::string_view given = name;
    if (!given.empty() && (given[0] == '-' || given[0] == '+'))
        words.push_back("./" + std::string(given));
    else
        words.emplace_back(given);
    return words;
}

Outcome edit_file(Session& session, Input& input) {
    Screen& screen = session.screen;
    const char* name = current_file_name(session, input);
    if (!name) {
        ring_bell();
        show_error(screen, piped_message);
    }
    const int64_t top_line = top_line_number(input);
    const std::vector<std::string> command = editor_command(name, top_line + 1);

    erase_prompt(screen);
    end_text_colours(screen);
    screen.out.flush();
    const bool started = run_program(command[0].c_str(), command);
    install_break_key();
    restart_work_note();
    // The window may have changed while the editor ran; the screen is drawn
    // anew at the size it has now.
    follow_console_size(session);
    forget_window_change();
    if (!started) show_error(screen, not_started_message);
    if (const char* reason = open_again(input, name)) {
        const std::string message = not_read_message + std::string(reason);
        show_error(screen, message.c_str());
    }

    clear_screen(screen);
    stand_at_line(session, input, top_line - input.text_start.line);
    screen.swallow_newline = false;
    // The screenful from that line may reach the end of the file now: the
    // prompt stays below it rather than the file being left.
    session.stay_at_end = true;
    return show(session.pages.page_lines);
}

}  // namespace leaf
