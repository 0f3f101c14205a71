#include "pager/screenful_loop.h"

#include "commands/command_reader.h"
#include "input/input_stream.h"
#include "screen/output.h"
#include "screen/screenful.h"
#include "startup/pager_state.h"

namespace leaf {

void show_screen(InputStream& stream, int16_t count) {
    for (;;) {
        const bool shown = show_lines(stream, count);
        // End asks for a prompt under the last screenful: nothing else has
        // one after the end of the input.
        if (!shown && !state.stay_at_end) return;
        flush_output();
        if (shown) {
            // The peek spares a prompt after the last screenful.
            int c = next_char(stream);
            if (c == end_of_input && !state.stay_at_end) return;
            unread_char(c, stream);
        }
        state.stay_at_end = 0;

        for (;;) {  // restart point: an error while reading a command lands here
            try {
                state.formfeed_pause = 0;
                count = read_command(nullptr, stream);
                break;
            } catch (const Restart&) {
            }
        }
        if (count == 0) return;
        if (state.clear_mode && count == state.page_lines) clear_screen();
        state.screen_start = current_position();
    }
}

}  // namespace leaf
