#include "commands/command_reader.h"

#include <vector>

#include "commands/colon.h"
#include "commands/help.h"
#include "commands/keys.h"
#include "commands/line_editor.h"
#include "commands/moving.h"
#include "commands/outcome.h"
#include "commands/search.h"
#include "commands/session.h"
#include "commands/shell.h"
#include "platform/system.h"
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
    const int64_t before = input.reader.position().line;
    input.reader.skip_lines(n);
    if (n > 0 && input.reader.position().line - before < n) return left_at_end;
    return show(session.pages.page_lines);
}

Outcome show_line_number(Session& session, const Input& input) {
    show_on_prompt_line(session.screen, "%d", input.reader.position().line);
    return stay;
}

Outcome back_command(Session& session, Input& input) {
    if (!input.reader.can_go_back()) {
        ring_bell();
        return stay;
    }
    erase_prompt(session.screen);
    session.screen.out.put_text("\n***Back***\n\n");
    input.reader.seek(input.search_mark);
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

Outcome carry_out(Session& session, Input& input, uint8_t key, int32_t count,
                  uint8_t colon_letter, const char* file_name) {
    PageLengths& pages = session.pages;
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
    case key_home:
        return move_to_start(session, input);
    case key_end:
        return move_to_end(session, input);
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
    case ':':
        return colon_command(session, input, file_name, colon_letter, count);
    default:
        ring_bell();
        return stay;
    }
}

// Capital letters that are commands of their own, not their small forms.
bool has_own_command(uint8_t key) { return key == 'N'; }

// While the help is paged only the keys that move about it work; q (or h
// again) leaves it, and the break key still quits.
bool works_in_help(uint8_t key) {
    switch (key) {
    case ' ': case 'z': case '\n': case 'd': case 's': case 'f': case 'b':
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

    for (;;) {
        uint8_t key = 0;
        int32_t count = read_count(session, key);
        Outcome result;
        // Upper-case keys act as their lower-case forms, but for those that
        // are commands of their own.
        if (key >= 'A' && key <= 'Z' && !has_own_command(key))
            key = static_cast<uint8_t>(key - 'A' + 'a');
        if (key == key_window_changed) {
            // No command of the user's: not recorded for the dot, and a count
            // typed before it is dropped.
            result = redraw_at_new_size(session, input, file_name);
        } else if (session.help_shown) {
            // Nothing done in the help is a command for the dot.
            result = carry_out_in_help(session, input, key, count);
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
            result = carry_out(session, input, key, count, colon_letter, file_name);
        }
        if (result.kind == Outcome::Kind::stay) continue;
        if (result.kind != Outcome::Kind::show) return result;
        // A prompt wider than the screen is erased here, rows and all; a
        // narrower one is left for the next line to cover.
        if (screen.prompt_width > screen.columns) erase_prompt(screen);
        screen.out.put_char('\r');
        return result;
    }
}

}  // namespace leaf
