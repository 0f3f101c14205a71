#include "commands/command_reader.h"

#include <vector>

#include "commands/colon.h"
#include "commands/editor.h"
#include "commands/follow.h"
#include "commands/help.h"
#include "commands/keys.h"
#include "commands/line_editor.h"
#include "commands/moving.h"
#include "commands/outcome.h"
#include "commands/screenful_loop.h"
#include "commands/search.h"
#include "commands/session.h"
#include "commands/shell.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/vectors.h"
#include "screen/prompt_line.h"
#include "startup/options.h"

namespace leaf {

namespace {

// An optional decimal count (ESC discards it) and the command key, extended
// keys as scan code | 80h.
int32_t read_count(Session& session, uint8_t& key) {
    int32_t count = 0;
    for (;;) {
        uint8_t k = read_key(session);
        if (k == 0) k = static_cast<uint8_t>(read_key(session) | extended_bit);
        if (k >= '0' && k <= '9') {
            const int64_t value = int64_t{count} * 10 + (k - '0');
            count = value > count_limit ? count_limit : static_cast<int32_t>(value);
            continue;
        }
        if (k == key_escape) {
            count = 0;
            continue;
        }
        key = k;
        return count;
    }
}

// Told once, in place of a prompt, when a piped input could not be kept.
constexpr char keep_lost_message[] = "Can't keep the input: no going back";

int32_t saturate(int64_t value) {
    return value > count_limit ? count_limit : static_cast<int32_t>(value);
}

Outcome skip_command(Session& session, Input& input, int32_t count, bool pages) {
    Screen& screen = session.screen;
    int32_t n = count ? count : 1;
    if (pages) n = saturate(int64_t{n} * session.pages.page_lines);
    screen.out.put_char('\r');
    erase_from(screen, 0);
    screen.out.format("\n...skipping %d line", n);
    screen.out.put_text(n > 1 ? "s\n\n" : "\n\n");
    // Past the end of the last input with -e the prompt waits at the end:
    // the screenful asked for finds nothing, and stands there.
    if (n > 0 && input.reader.skip_lines(n) < n && !waits_at_end(session, input))
        return left_at_end;
    return show(session.pages.page_lines);
}

Outcome show_line_number(Session& session, Input& input) {
    // A place reached without reading up to it (End, a jump) is counted now.
    if (!input.reader.count_line()) {
        ring_bell();
        return stay;
    }
    show_on_prompt_line(session.screen, "%d", input.reader.position().line);
    return stay;
}

Outcome back_command(Session& session, Input& input) {
    if (!input.reader.can_go_back()) {
        ring_bell();
        return stay;
    }
    // The mark lies behind: refused (a copy that cannot be read), the
    // reader stays where it is.
    if (!input.reader.seek(input.search_mark)) {
        ring_bell();
        return stay;
    }
    erase_prompt(session.screen);
    session.screen.out.put_text("\n***Back***\n\n");
    session.screen.swallow_newline = false;
    return show(session.pages.page_lines);
}

// / and ? read a pattern on the prompt line and search forward or back; n
// and N, and a dot after any of them, search again for the previous one, n
// the way the last / or ? went, N the other way.
Outcome search_command(Session& session, Input& input, int32_t count, uint8_t key) {
    bool& backward = session.search.backward;
    const bool back = key == '?' || (key == 'n' && backward) || (key == 'N' && !backward);
    // Nothing is typed where nothing can be searched.
    if (back && !input.reader.can_go_back()) {
        ring_bell();
        return stay;
    }
    std::vector<uint8_t> pattern;
    const int32_t n = count ? count : 1;
    const uint8_t prompt = back ? '?' : '/';
    begin_prompt_line(session.screen, prompt);
    const uint8_t* typed = nullptr;
    if (!session.repeating) {
        if (!read_prompt_line(session, pattern, prompt)) return quit;
        typed = pattern.data();
    }
    // A search abandoned on the prompt line leaves the way as it was.
    if (key == '/' || key == '?') backward = back;
    write_console("\r");
    if (back) {
        if (!search_backward(session, input, typed, n)) return stay;
        // The match is above the screen: it is drawn afresh, as b draws it.
        clear_screen(session.screen);
    } else if (!search_forward(session, input, typed, n)) {
        return quit;
    }
    // What follows starts a line of its own: two lines above the match, or,
    // on an input that cannot go back, after the found line shown.
    session.screen.swallow_newline = false;
    return show(session.pages.page_lines);
}

// F: the input followed until a key stops it, then the prompt again. Not
// before the next file, which nothing has shown yet.
Outcome follow_command(Session& session, Input& input, const char* file_name) {
    if (file_name || !can_follow(input)) {
        ring_bell();
        return stay;
    }
    follow_input(session, input);
    show_prompt(session.screen, prompt_for(session, input, nullptr));
    return stay;
}

// The keys that show what follows: at the end of the last input with -e,
// where nothing follows, they end the pager.
bool goes_forward(uint8_t key) {
    switch (key) {
    case ' ': case key_page_down: case 'z': case '\n': case key_down: case 'd': case key_ctrl_d:
    case 's': case 'f':
        return true;
    default:
        return false;
    }
}

// A file that has been written to since its end was reached (a log) is read
// on at the END prompt instead: the reader forgets the end it met.
bool file_has_grown(Input& input) {
    FileStatus status;
    if (input.piped || !fd_status(input.reader.fd(), status) || !status.is_regular ||
        status.size <= input.reader.position().offset)
        return false;
    input.reader.read_on();
    return true;
}

// Right and Left: chopped lines seen that many columns further right or
// left, the screen drawn again as Ctrl-L draws it; the bell when lines are
// not chopped, at their start for Left, or on an input that cannot be read
// again.
Outcome sideways_command(Session& session, Input& input, int64_t columns) {
    if (!input.reader.can_go_back() || !scroll_sideways(session.screen, columns)) {
        ring_bell();
        return stay;
    }
    return redraw_screen(session, input);
}

Outcome carry_out(Session& session, Input& input, uint8_t key, int32_t count,
                  uint8_t colon_letter, const char* file_name) {
    PageLengths& pages = session.pages;
    if (session.waiting_at_end && goes_forward(key) && !file_has_grown(input)) return show(0);
    switch (key) {
    case ' ':
    case key_page_down:
        return show(count ? count : pages.page_lines);
    case 'z':
        if (count) {
            pages.page_lines = count;
            pages.page_set = true;
        }
        return show(pages.page_lines);
    case '\n':
    case key_down:
        if (!count) return show(1);
        pages.page_lines = count;
        pages.page_set = true;
        return show(count);
    case 'd':
    case key_ctrl_d:
        if (count) {
            pages.scroll_lines = count;
            pages.scroll_set = true;
        }
        return show(pages.scroll_lines);
    case 's':
        return skip_command(session, input, count, false);
    case 'f':
        return skip_command(session, input, count, true);
    case 'q':
    case key_quit:
        return quit;
    case '=':
        return show_line_number(session, input);
    case key_ctrl_l:
        return redraw_screen(session, input);
    case 'b':
    case key_page_up:
        return move_back(session, input, count ? count : pages.page_lines);
    case key_up:
        return move_back(session, input, 1);
    case key_right:
        return sideways_command(session, input, count ? count : sideways_step(session.screen));
    case key_left:
        return sideways_command(session, input, -(count ? count : sideways_step(session.screen)));
    case key_home:
        return move_to_start(session, input);
    case key_end:
    case 'G':
        return count ? move_to_line(session, input, count - 1) : move_to_end(session, input);
    case 'g':
        return move_to_line(session, input, count ? count - 1 : 0);
    case 'p':
    case '%':
        return move_to_percent(session, input, count);
    case '\'':
        return back_command(session, input);
    case 'n':
    case 'N':
        ++session.repeating;
        return search_command(session, input, count, key);
    case '/':
    case '?':
        return search_command(session, input, count, key);
    case '!':
        return shell_escape(session, input, file_name);
    case 'h':
        return show_help(session, input, file_name);
    case 'v':
        return edit_file(session, input);
    case ':':
        return colon_command(session, input, file_name, colon_letter, count);
    case 'F':
        return follow_command(session, input, file_name);
    default:
        ring_bell();
        return stay;
    }
}

// Capital letters that are commands of their own, not their small forms.
bool has_own_command(uint8_t key) { return key == 'N' || key == 'G' || key == 'F'; }

// While the help is paged only the keys that move about it work; q (or h
// again) leaves it, and the break key still quits.
bool works_in_help(uint8_t key) {
    switch (key) {
    case ' ': case 'z': case '\n': case 'd': case 's': case 'f': case 'b':
    case 'g': case 'G': case 'p': case '%':
    case key_page_down: case key_down: case key_ctrl_d: case key_ctrl_l:
    case key_page_up: case key_up: case key_home: case key_end: case key_quit:
        return true;
    default:
        return false;
    }
}

Outcome carry_out_in_help(Session& session, Input& input, uint8_t key, int32_t count) {
    if (key == 'q' || key == 'h') return show(0);
    if (!works_in_help(key)) {
        ring_bell();
        return stay;
    }
    return carry_out(session, input, key, count, 0, nullptr);
}

// The commands whose work may take long (a search through a large input, End
// on a pipe, a jump, a move back over a long line, a count of lines): after
// about a second a note says so, and the break key cancels them.
bool may_take_long(uint8_t key) {
    switch (key) {
    case '/': case 'n': case 'N': case '?': case 'g': case 'G': case 'p': case '%':
    case 'b': case 's': case 'f': case '=': case ':': case 'v':
    case key_end: case key_page_up: case key_up: case key_home: case key_window_changed:
        return true;
    default:
        return false;
    }
}

constexpr char searching_note[] = "Searching (Control C to stop)";
constexpr char reading_note[] = "Reading (Control C to stop)";

struct Note {
    Screen& screen;
    const char* text;
};

void write_note(void* context) {
    const Note& note = *static_cast<Note*>(context);
    show_message(note.screen, note.text);
}

// Carries out a command that may take long. Cancelled with the break key,
// it leaves the reader where it stood before it and the prompt on the
// bottom line again: the break key quits only at the prompt.
template <typename Command>
Outcome cancellable(Session& session, Input& input, const char* file_name, uint8_t key,
                    Command command) {
    const TextPosition before = input.reader.position();
    const bool swallow_newline = session.screen.swallow_newline;
    Note note{session.screen, key == '/' || key == 'n' || key == 'N' || key == '?'
                                  ? searching_note
                                  : reading_note};
    try {
        WorkNote work(write_note, &note);
        const Outcome outcome = command();
        // A screenful that begins where no line was counted (after End, a
        // jump, a search from there) has its line counted here, for its
        // numbers, while the break key still cancels.
        if (outcome.kind == Outcome::Kind::show && session.screen.layout.line_numbers)
            input.reader.count_line();
        return outcome;
    } catch (const Interrupted&) {
        clear_break();
        input.reader.seek(before);
        session.screen.swallow_newline = swallow_newline;
        session.stay_at_end = false;
        show_prompt(session.screen, prompt_for(session, input, file_name));
        return stay;
    }
}

// A file that has grown since it was opened (a log being written) is measured
// again once it has been read past its old end, so that the prompt's
// percentage stays a share of what is there.
void measure_again_if_grown(Input& input) {
    if (input.piped || input.size <= 0 || input.reader.position().offset <= input.size) return;
    FileStatus status;
    if (fd_status(input.reader.fd(), status) && status.is_regular && status.size > input.size)
        input.size = status.size;
}

}  // namespace

Outcome read_command(Session& session, Input& input, const char* file_name) {
    Screen& screen = session.screen;
    measure_again_if_grown(input);
    if (screen.message_shown)
        screen.message_shown = false;  // the message stays in place of the prompt
    else if (input.reader.report_keep_loss())
        show_message(screen, keep_lost_message);
    else
        show_prompt(screen, prompt_for(session, input, file_name));
    // The vector code that going back and searching use is made ready while
    // the user reads the screen, so that no key waits for it.
    supported_vector_targets();

    for (;;) {
        uint8_t key = 0;
        int32_t count = read_count(session, key);
        Outcome result;
        // Upper-case keys act as their lower-case forms, but for those that
        // are commands of their own.
        if (key >= 'A' && key <= 'Z' && !has_own_command(key))
            key = static_cast<uint8_t>(key - 'A' + 'a');
        if (key == key_paste) {
            // Pasted text is never a command: it goes whole with one bell,
            // and so does whatever arrives right after it.
            ring_bell();
            discard_until_quiet(session);
            continue;
        }
        if (key == key_window_changed) {
            // No command of the user's: not recorded for the dot, and a count
            // typed before it is dropped.
            result = cancellable(session, input, file_name, key,
                                 [&] { return redraw_at_new_size(session, input, file_name); });
        } else if (session.help_shown) {
            // Nothing done in the help is a command for the dot.
            result = may_take_long(key)
                         ? cancellable(session, input, nullptr, key,
                                       [&] { return carry_out_in_help(session, input, key, count); })
                         : carry_out_in_help(session, input, key, count);
        } else {
            uint8_t colon_letter = 0;
            session.repeating = 0;
            LastCommand& last = session.last;
            if (key == '.') {
                session.repeating = 1;
                key = static_cast<uint8_t>(last.key);
                count = last.count;
                if (key == ':') colon_letter = static_cast<uint8_t>(last.colon_letter);
            }
            last.key = key;
            last.count = count;

            if (key == key_backspace) {
                erase_prompt(screen);
                show_prompt(screen, prompt_for(session, input, file_name));
                continue;
            }
            const auto command = [&] {
                return carry_out(session, input, key, count, colon_letter, file_name);
            };
            result = may_take_long(key) ? cancellable(session, input, file_name, key, command)
                                        : command();
        }
        if (result.kind == Outcome::Kind::stay) continue;
        if (result.kind != Outcome::Kind::show) return result;
        // A prompt wider than the screen is erased here, rows and all; a
        // narrower one is left for the next line to cover.
        if (screen.prompt_width > screen.layout.columns) erase_prompt(screen);
        screen.out.put_char('\r');
        return result;
    }
}

}  // namespace leaf
