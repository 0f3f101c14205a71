#include "commands/screenful_loop.h"

#include "commands/command_reader.h"
#include "commands/session.h"
#include "screen/prompt_line.h"
#include "screen/screenful.h"

namespace leaf {

void mark_screen_start(Session& session, Input& input) {
    Reader& reader = input.reader;
    if (session.screen.swallow_newline) {
        const int c = reader.next();
        if (c == '\n')
            session.screen.swallow_newline = false;
        else
            reader.unread(c);
    }
    input.screen_start = reader.position();
}

Outcome show_screen(Session& session, Input& input, int32_t count) {
    Screen& screen = session.screen;
    Reader& reader = input.reader;
    for (;;) {
        // The help shows no matches of the pattern searched for in the text.
        const Program* pattern = session.help_shown ? nullptr : &session.search.program;
        const bool shown = show_lines(reader, screen, count, pattern);
        // End asks for a prompt under the last screenful: nothing else has
        // one after the end of the input.
        if (!shown && !session.stay_at_end) return show(0);
        screen.out.flush();
        if (shown) {
            // The peek spares a prompt after the last screenful.
            const int c = reader.next();
            if (c == end_of_input && !session.stay_at_end) return show(0);
            reader.unread(c);
        }
        session.stay_at_end = false;

        Outcome result;
        for (;;) {  // restart point: an error while reading a command lands here
            try {
                screen.formfeed_pause = 0;
                result = read_command(session, input, nullptr);
                break;
            } catch (const Restart&) {
            }
        }
        if (result.kind != Outcome::Kind::show || result.lines == 0) return result;
        count = result.lines;
        if (session.options.clear_mode && count == session.pages.page_lines) clear_screen(screen);
        mark_screen_start(session, input);
    }
}

}  // namespace leaf
