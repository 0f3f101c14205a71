#include "commands/screenful_loop.h"

#include "commands/command_reader.h"
#include "commands/follow.h"
#include "commands/session.h"
#include "screen/prompt_line.h"
#include "screen/screenful.h"

namespace leaf {

namespace {

// The help is paged by a loop of its own inside a command: the prompt it
// returns to still stands where it stood, and says so.
class KeepWaitingAtEnd {
public:
    explicit KeepWaitingAtEnd(Session& session)
        : session_(session), was_(session.waiting_at_end) {}
    ~KeepWaitingAtEnd() { session_.waiting_at_end = was_; }
    KeepWaitingAtEnd(const KeepWaitingAtEnd&) = delete;
    KeepWaitingAtEnd& operator=(const KeepWaitingAtEnd&) = delete;

private:
    Session& session_;
    bool was_;
};

// Shows count display lines; false when the input is to be left: its end
// came, and no prompt is to stand there (End and a resize ask for one, -e
// on the last input too). Tells waiting_at_end whether the prompt that
// follows stands at the end of the last input.
bool show_screenful(Session& session, Input& input, int32_t count) {
    Screen& screen = session.screen;
    Reader& reader = input.reader;
    const bool stays = session.stay_at_end || waits_at_end(session, input);
    // The help shows no matches of the pattern searched for in the text.
    RowMatches* matches = session.help_shown ? nullptr : session.search.row_matches();
    bool at_end = !show_lines(reader, screen, count, matches);
    if (at_end && !stays) return false;
    screen.out.flush();
    if (!at_end) {
        // The peek spares a prompt after the last screenful.
        const int c = reader.next();
        at_end = c == end_of_input;
        if (at_end && !stays) return false;
        reader.unread(c);
    }
    session.stay_at_end = false;
    session.waiting_at_end = at_end && waits_at_end(session, input);
    return true;
}

// The commands at the prompt, until one asks for lines, leaves or ends.
Outcome read_at_restart_point(Session& session, Input& input) {
    for (;;) {  // restart point: an error while reading a command lands here
        try {
            session.screen.formfeed_pause = 0;
            return read_command(session, input, nullptr);
        } catch (const Restart&) {
        }
    }
}

// The loop of show_screen, entered at its prompt when at_prompt.
Outcome page(Session& session, Input& input, int32_t count, bool at_prompt) {
    KeepWaitingAtEnd keep(session);
    for (;;) {
        if (!at_prompt && !show_screenful(session, input, count)) return show(0);
        at_prompt = false;
        const Outcome result = read_at_restart_point(session, input);
        if (result.kind != Outcome::Kind::show || result.lines == 0) return result;
        count = result.lines;
        if (session.options.clear_mode && count == session.pages.page_lines)
            clear_screen(session.screen);
        mark_screen_start(session, input);
    }
}

}  // namespace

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

bool waits_at_end(const Session& session, const Input& input) {
    if (!session.options.wait_at_end || session.help_shown) return false;
    const FileList& files = session.files;
    return input.piped ? files.count == 0 : files.index >= files.count - 1;
}

Outcome show_screen(Session& session, Input& input, int32_t count) {
    return page(session, input, count, false);
}

Outcome follow_screen(Session& session, Input& input, int32_t count) {
    if (!can_follow(input)) return show_screen(session, input, count);
    KeepWaitingAtEnd keep(session);
    follow_input(session, input);
    return page(session, input, count, true);
}

}  // namespace leaf
