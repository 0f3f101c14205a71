#include "commands/colon.h"

#include "commands/keys.h"
#include "commands/moving.h"
#include "input/input_stream.h"
#include "commands/shell.h"
#include "screen/prompt_line.h"
#include "startup/pager_state.h"

namespace leaf {

namespace {

uint8_t lower_case(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

void announce(bool forward, int index) {
    put_text("\n...Skipping ");
    put_text(forward ? "to file " : "back to file ");
    put_visible(state.file_names[index]);
    put_text("\n\n");
}

void show_file_information() {
    if (state.input_is_pipe)
        show_on_prompt_line("[Not a file] line %d", state.current_line);
    else
        show_on_prompt_line("\"%s\" line %d", state.file_names[state.file_index],
                            state.current_line);
}

// The line the prompt stood on is cleared for the announcement.
void clear_prompt_line() {
    put_char('\r');
    erase_from(0);
}

Outcome next_file(int16_t count) {
    if (state.input_is_pipe) {
        // Without a file name there is nothing to go on to.
        if (state.file_count == 0) quit_pager();
    } else if (count == 0 && state.file_index >= state.file_count - 1) {
        quit_pager();
    }
    clear_prompt_line();
    skip_files(count ? count : 1);
    return show(0);
}

Outcome previous_file(int16_t count, InputStream& stream) {
    // There is no file before the piped input: kept, it is shown again from
    // its start; not kept, it cannot be read again.
    if (state.input_is_pipe) {
        if (stream.can_go_back()) return move_to_start(stream);
        ring_bell();
        return stay;
    }
    clear_prompt_line();
    skip_files(static_cast<int16_t>(-(count ? count : 1)));
    return show(0);
}

}  // namespace

Outcome colon_command(const char* file_name, uint8_t letter, int16_t count, InputStream& stream) {
    if (letter == 0) {
        letter = read_key();
        // An extended key is taken whole, scan code and all, as one letter
        // that is no command.
        if (letter == 0) letter = static_cast<uint8_t>(read_key() | extended_bit);
        // The window changed while the letter was awaited: the colon is
        // dropped and the screen drawn again.
        if (letter == key_window_changed) return redraw_at_new_size(file_name, stream);
    }
    state.last_key = letter;
    state.last_colon_command = letter;
    switch (lower_case(letter)) {
    case 'f':
        show_file_information();
        return stay;
    case 'n':
        return next_file(count);
    case 'p':
        return previous_file(count, stream);
    case '!':
        shell_escape(file_name);
        return stay;
    case 'q':
        quit_pager();
    default:
        ring_bell();
        return stay;
    }
}

void skip_files(int16_t n) {
    if (n == 0 || state.file_count <= 0) return;
    if (state.input_is_pipe) {
        // The piped input comes before every name, and the file loop starts
        // the names at file_index without adding one: a move by n leads to
        // the n-th name (the last one at most). There is nothing before it.
        if (n < 0) return;
        int index = n < state.file_count ? n - 1 : state.file_count - 1;
        announce(true, index);
        state.file_index = static_cast<int16_t>(index);
        return;
    }
    int last = state.file_count - 1;
    int index = state.file_index;
    int move = n;
    if (move > 0 && index + move > last) {
        move = last - index;  // may become 0: announced as back to this file
    } else if (move < 0 && state.inside_file) {
        // Counted from the file after this one: back by 1 starts this file again.
        ++index;
    }
    index += move;
    if (index < 0) index = 0;
    announce(move > 0, index);
    // The file loop adds one when it leaves the current input.
    state.file_index = static_cast<int16_t>(index - 1);
}

}  // namespace leaf
