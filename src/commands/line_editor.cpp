#include "commands/line_editor.h"

#include <vector>

#include "commands/keys.h"
#include "commands/session.h"
#include "screen/columns.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

constexpr char too_long_message[] = "Line too long";

// The line and its prompt character must fit on the bottom line, with a
// column to spare: limit bytes hold limit - 2 characters, columns - 4 of
// them (76 on 80 columns).
int fitting_limit(const Screen& screen) { return screen.columns - 2; }

}  // namespace

bool read_prompt_line(Session& session, std::vector<uint8_t>& line, uint8_t prompt_character) {
    Screen& screen = session.screen;
    int limit = fitting_limit(screen);
    line.assign(static_cast<size_t>(limit) + 1, 0);
    uint8_t* buffer = line.data();
    int p = 0;
    int64_t echoed = 0;   // buffer[0, echoed) is on the screen
    int backslashes = 0;  // typed in a row just before the current key
    bool ended = false;  // by the key that ends a line
    while (p < limit) {
        uint8_t c = read_key(session);
        if (c == 0) {
            const uint8_t key = read_key(session) | extended_bit;
            if (key == key_quit) return false;
            if (key == key_window_changed) {
                // The line typed so far, again on a fresh bottom line; at a
                // narrower width it may now be too long.
                limit = fitting_limit(screen);
                if (static_cast<size_t>(limit) + 1 > line.size()) {
                    line.resize(static_cast<size_t>(limit) + 1, 0);
                    buffer = line.data();
                }
                restart_prompt_line(screen, prompt_character);
                echoed = echo_typed(screen, buffer, 0, p);
                continue;
            }
            // An extended key stores nothing, and quotes nothing: it ends a
            // backslash's quoting as any other key does.
            ring_bell();
            backslashes = 0;
            continue;
        }
        if (c == '\\') {
            ++backslashes;
        } else if (c == key_backspace && backslashes == 0) {
            if (p == 0) {
                // The command is abandoned and the prompt drawn again. What
                // was typed ahead was meant for the line (a paste, say), not
                // as commands.
                discard_typed_ahead(session);
                throw Restart{};
            }
            const auto start = static_cast<int>(last_character_start(buffer, p));
            // A character not yet whole was never echoed.
            if (start < echoed)
                unecho(screen, text_columns(buffer, echoed) - text_columns(buffer, start));
            p = start;
            if (echoed > p) echoed = p;
            continue;
        } else if (c == key_escape && backslashes == 0) {
            // Cancel: the prompt character again on an erased line.
            restart_prompt_line(screen, prompt_character);
            p = 0;
            echoed = 0;
            continue;
        }
        if (backslashes != 0 && (c == key_escape || c == key_backspace)) {
            // The quoting backslash is withdrawn; the key takes its place.
            unecho(screen, 1);
            --p;
            echoed = p;
        }
        if (c != '\\') backslashes = 0;
        buffer[p++] = c;
        if (c == '\n' || c == key_escape) {
            ended = true;
            break;
        }
        echoed = echo_typed(screen, buffer, echoed, p);
    }
    // Overwrites the key that ended the line, or the last character typed
    // when the limit was reached.
    buffer[--p] = 0;
    line.resize(static_cast<size_t>(p) + 1);
    if (p >= limit - 1) {
        // Refused before its end was typed: the rest of the line, as far as
        // it is typed ahead, goes with it, so that a paste too long for the
        // line does not go on as commands.
        if (!ended) discard_typed_line(session);
        show_error(screen, too_long_message);
    }
    return true;
}

}  // namespace leaf
