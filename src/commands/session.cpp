/*
 * Turns the options and the console's size into the session's screen layout and page lengths, and
 * reads the session back to give the prompt's contents and the current file's name.
 */
#include "commands/session.h"

#include <algorithm>

#include "platform/terminal.h"

namespace leaf {

void PageLengths::follow(int rows, int clear_mode) {
    // At 24 rows a screenful is 22 lines, or 23 when clear_mode is set, and d moves 11.
    if (!page_set) page_lines = clear_mode != 0 ? rows - 1 : rows - 2;
    // Never 0, which would leave the input.
    if (!scroll_set) scroll_lines = std::max(1, (rows - 2) / 2);
}

void take_options(Session& session, const Options& options) {
    session.options = options;
    // Only the pointer is kept, so the array of names must outlive the session.
    session.files.names = options.file_names;
    session.files.count = options.file_count;
    session.screen.layout.fold_lines = options.fold_lines;
    session.screen.layout.formfeed_stops = options.formfeed_stops;
    session.screen.layout.chop_lines = options.chop_lines;
    session.screen.layout.line_numbers = options.line_numbers;
    PageLengths& pages = session.pages;
    // Set before follow runs, which would otherwise replace the given length; 0 means none was
    // given.
    pages.page_set = options.page_lines != 0;
    if (pages.page_set) pages.page_lines = options.page_lines;
    pages.follow(session.screen.rows, options.clear_mode);
}

const char* current_file_name(const Session& session, const Input& input) {
    const FileList& files = session.files;
    if (input.piped || !files.names) return nullptr;
    // With an index outside the list there is no name, and a "%" in a shell command then stays a
    // "%".
    if (files.index < 0 || files.index >= files.count) return nullptr;
    return files.names[files.index];
}

void follow_console_size(Session& session) {
    int rows = 0;
    int columns = 0;
    if (!console_size(rows, columns)) return;
    session.screen.set_size(rows, columns);
    // Reads the rows back from the screen, so set_size comes first.
    session.pages.follow(session.screen.rows, session.options.clear_mode);
}

PromptText prompt_for(const Session& session, const Input& input, const char* next_file) {
    PromptText text;
    text.next_file = next_file;
    if (session.waiting_at_end) text.note = "END";
    // Multiplied before dividing, since whole-number division would lose the share: 50 of 200
    // gives 25. Requiring a size above 0 also keeps out a division by zero.
    if (!input.piped && input.size > 0) text.percent = input.reader.position().offset * 100 / input.size;
    text.verbose = session.options.verbose_prompt;
    return text;
}

}  // namespace leaf
