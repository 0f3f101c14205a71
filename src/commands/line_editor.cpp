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
int fitting_limit(const Screen& screen) { return screen.layout.columns - 2; }

}  // namespace

bool read_prompt_line(Session& session, std::vector<uint8_t>& line, uint8_t prompt_character) {
    Screen& screen = session.screen;
    int limit = fitting_limit(screen);
    line.assign(static_cast<size_t>(limit) + 1, 0);
    uint8_t* buffer = line.data();
    int p = 0;
    int64_t echoed = 0;   // buffer[0, echoed) is on the screen
    int backslashes = 0;  // typed in a row just before the current key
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
            if (key == key_paste) {
                // Pasted text is typed as it stands, backslashes, controls
                // and all, and never ends the line: a pasted command waits
                // for the user's own Return. Only its first line was kept,
                // and what comes right after it goes too. A NUL stores
                // nothing, as when it is typed.
                for (uint8_t b : session.keyboard.paste) {
                    if (p == limit) break;
                    if (b != 0) buffer[p++] = b;
                }
                echoed = echo_typed(screen, buffer, echoed, p);
                backslashes = 0;
                if (p < limit) discard_until_quiet(session);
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
                // comes with the key was meant for the line (a paste, say),
                // not as commands.
                discard_until_quiet(session);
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
        if (c == '\n' || c == key_escape) break;
        echoed = echo_typed(screen, buffer, echoed, p);
    }
    // Overwrites the key that ended the line, or the last character typed
    // when the limit was reached.
    buffer[--p] = 0;
    line.resize(static_cast<size_t>(p) + 1);
    // What comes right after the line's end, or after the key that made it
    // too long, is the rest of a paste or of a burst of keys meant for the
    // line, not commands.
    discard_until_quiet(session);
    if (p >= limit - 1) show_error(screen, too_long_message);
    return true;
}

}  // namespace leaf
