#include "commands/colon.h"

#include "commands/keys.h"
#include "commands/moving.h"
#include "commands/session.h"
#include "commands/shell.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

uint8_t lower_case(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

void announce(Session& session, bool forward, int index) {
    Output& out = session.screen.out;
    out.put_text("\n...Skipping ");
    out.put_text(forward ? "to file " : "back to file ");
    out.put_visible(session.files.names[index]);
    out.put_text("\n\n");
}

void show_file_information(Session& session, Input& input) {
    if (!input.reader.count_line()) {
        ring_bell();
        return;
    }
    const int64_t line = input.reader.position().line;
    if (input.piped)
        show_on_prompt_line(session.screen, "[Not a file] line %d", line);
    else
        show_on_prompt_line(session.screen, "\"%s\" line %d",
                            session.files.names[session.files.index], line);
}

// The line the prompt stood on is cleared for the announcement.
void clear_prompt_line(Screen& screen) {
    screen.out.put_char('\r');
    erase_from(screen, 0);
}

Outcome next_file(Session& session, const Input& input, int32_t count) {
    const FileList& files = session.files;
    if (input.piped) {
        // Without a file name there is nothing to go on to.
        if (files.count == 0) return quit;
    } else if (count == 0 && files.index >= files.count - 1) {
        return quit;
    }
    clear_prompt_line(session.screen);
    skip_files(session, input.piped, count ? count : 1);
    return show(0);
}

Outcome previous_file(Session& session, Input& input, int32_t count) {
    // There is no file before the piped input: kept, it is shown again from
    // its start; not kept, it cannot be read again.
    if (input.piped) {
        if (input.reader.can_go_back()) return move_to_start(session, input);
        ring_bell();
        return stay;
    }
    clear_prompt_line(session.screen);
    skip_files(session, false, -(count ? count : 1));
    return show(0);
}

}  // namespace

Outcome colon_command(Session& session, Input& input, const char* file_name, uint8_t letter,
                      int32_t count) {
    if (letter == 0) {
        letter = read_key(session);
        // An extended key is taken whole, scan code and all, as one letter
        // that is no command.
        if (letter == 0) letter = static_cast<uint8_t>(read_key(session) | extended_bit);
        if (letter == key_quit) return quit;
        // The window changed while the letter was awaited: the colon is
        // dropped and the screen drawn again.
        if (letter == key_window_changed) return redraw_at_new_size(session, input, file_name);
    }
    session.last.colon_letter = letter;
    switch (lower_case(letter)) {
    case 'f':
        show_file_information(session, input);
        return stay;
    case 'n':
        return next_file(session, input, count);
    case 'p':
        return previous_file(session, input, count);
    case '!':
        return shell_escape(session, input, file_name);
    case 'q':
        return quit;
    default:
        ring_bell();
        return stay;
    }
}

void skip_files(Session& session, bool input_piped, int32_t n) {
    FileList& files = session.files;
    if (n == 0 || files.count <= 0) return;
    if (input_piped) {
        // The piped input comes before every name, and the file loop starts
        // the names at the index without adding one: a move by n leads to
        // the n-th name (the last one at most). There is nothing before it.
        if (n < 0) return;
        int index = n < files.count ? n - 1 : files.count - 1;
        announce(session, true, index);
        files.index = index;
        return;
    }
    int last = files.count - 1;
    int index = files.index;
    int move = n;
    if (move > 0 && index + move > last) {
        move = last - index;  // may become 0: announced as back to this file
    } else if (move < 0 && files.inside_file) {
        // Counted from the file after this one: back by 1 starts this file again.
        ++index;
    }
    index += move;
    if (index < 0) index = 0;
    announce(session, move > 0, index);
    // The file loop adds one when it leaves the current input.
    files.index = index - 1;
}

}  // namespace leaf
