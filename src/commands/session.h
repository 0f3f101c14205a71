// The session: what the pager keeps from one command to the next, in one
// context that the file loop creates and hands to every command by
// reference. Each part has one owner, named beside it; the others only read
// it. A test builds a fresh one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/keys.h"
#include "input/reader.h"
#include "pattern/program.h"
#include "screen/display_line.h"
#include "screen/matches.h"
#include "screen/prompt_line.h"
#include "screen/screen.h"
#include "startup/options.h"

namespace leaf {

// Lines per screenful and for d. They follow the screen's rows unless they
// were given. Owner: the command reader (and the screen's size).
struct PageLengths {
    int32_t page_lines = unknown_rows - 2;
    int32_t scroll_lines = (unknown_rows - 2) / 2;
    bool page_set = false;    // page_lines was given (-N, z or Return with a count)
    bool scroll_set = false;  // scroll_lines was given (d with a count)

    // The defaults for a screen of rows: rows - 2 lines a screenful (rows - 1
    // with -c), half of rows - 2 for d, never 0.
    void follow(int rows, int clear_mode);
};

// The input being paged: its reader, what is known of its size, and the
// places commands return to. Owner: the file loop, which opens and closes
// it; the commands move its reader and its places.
struct Input {
    Reader reader;
    int64_t size = -1;          // the size of a named file; -1 when 0 or unknown
    bool piped = false;         // the piped standard input: no name, no file before it
    TextPosition text_start;    // where its text begins; target of Home
    TextPosition screen_start;  // the top line of the screenful on display; target of Ctrl-L
    TextPosition search_mark;   // where the last search began; target of the apostrophe
    RowStarts row_starts;       // where rows begin in a long line, for moving back
};

// The names given on the command line and where the file loop stands among
// them. Owner: the file loop; the colon commands move index.
struct FileList {
    const char* const* names = nullptr;
    int count = 0;
    int index = 0;             // the current file
    bool inside_file = false;  // a named file is being shown
    bool first_file = true;    // the first input has not been passed
};

// What the dot repeats. Owner: the command reader (the colon commands record
// their letter).
struct LastCommand {
    int16_t key = 0;  // as carried out (capitals lower-cased but N); 0 before the first command
    int32_t count = 0;
    int16_t colon_letter = 0;
};

// The last shell command after expansion, for "!" and the dot: its text as
// the user reads it, each file name that "%" stood for in place, and where
// those names stand in it. The names are handed to the interpreter apart
// from the text, never as part of what it parses. Owner: the shell escape.
struct ShellMemory {
    struct Name {
        size_t start = 0;  // in text
        size_t length = 0;
    };
    std::string text;          // no zero byte
    std::vector<Name> names;   // in the order they stand, none overlapping
    bool have = false;         // a command has been run
};

// The last compiled pattern, which a search without a pattern uses again,
// and the way the last / or ? went, which n repeats and N reverses. Owner:
// the search (the command reader records the way).
struct SearchMemory {
    Program program;        // first byte 0 until a pattern compiles
    bool backward = false;  // the last was ?
    // The matches of the program on the rows drawn: nullptr while there is
    // no pattern. Made again only when the program has changed.
    RowMatches* row_matches() {
        if (program.code[0] == 0) return nullptr;
        if (!rows || !rows->made_from(program)) rows = std::make_unique<RowMatches>(&program);
        return rows.get();
    }

private:
    std::unique_ptr<RowMatches> rows;
};

struct Session {
    Options options;
    Screen screen;
    KeyDecoder keyboard;  // the console's keys
    PageLengths pages;
    FileList files;
    LastCommand last;
    // The current command is a dot repeat; an n counts one more.
    int16_t repeating = 0;
    ShellMemory shell;
    SearchMemory search;
    bool output_redirected = false;  // standard output is no terminal: inputs are copied
    bool stay_at_end = false;        // the next screenful keeps its prompt at the end of the input
    // The prompt stands at the end of the last input with -e: it says END,
    // and a key that goes forward ends the pager. Owner: the paging loop
    // (and following, which moves the end).
    bool waiting_at_end = false;
    bool help_shown = false;         // the help is being paged: only the moving keys work
    bool input_failed = false;       // an input could not be paged or copied

    int exit_status() const { return input_failed ? 1 : 0; }
};

// Takes the options for the session: the file names, the screen's layout,
// and the page lengths they give on a screen of the screen's rows (a length
// given by digits stays whatever the size, else it follows the rows).
void take_options(Session& session, const Options& options);

// Takes the console's size for the screen and the page lengths; nothing
// changes when the console cannot tell.
void follow_console_size(Session& session);

// What the prompt says for the input: the next file's name when one is
// given, else END while it waits at the end (waiting_at_end), else the share
// of a named file read so far (none for inputs of unknown size: pipes,
// devices), and the long hint with -d.
PromptText prompt_for(const Session& session, const Input& input, const char* next_file);

// The name of the file being paged (what "%" and the editor name): none
// while piped input is paged.
const char* current_file_name(const Session& session, const Input& input);

}  // namespace leaf
