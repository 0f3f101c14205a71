#include "commands/search.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "commands/session.h"
#include "input/reader.h"
#include "pattern/compiler.h"
#include "pattern/matcher.h"
#include "platform/terminal.h"
#include "screen/columns.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

constexpr char skip_message[] = "\n...skipping\n";
constexpr char not_found_message[] = "Pattern not found";
constexpr char piped_not_found_message[] = "\nPattern not found\n";
constexpr char botch_message[] = "Regular expression botch";
constexpr char kept_not_found_message[] = "Pattern not found in the kept input";

// Where the last three lines read began, with their line numbers, so that the
// found line can be shown under two lines of context.
struct LineStarts {
    TextPosition newest;
    TextPosition before;
    TextPosition oldest;

    void push(const TextPosition& start) {
        oldest = before;
        before = newest;
        newest = start;
    }
};

// The line being tested, kept to be shown when it is found on an input that
// cannot go back; a longer line is shown up to the limit.
class ShownLine {
public:
    static constexpr int64_t limit = Matcher::kept_line_limit;

    void clear() { bytes_.clear(); }
    void add(const uint8_t* bytes, int64_t n) {
        const int64_t room = limit - static_cast<int64_t>(bytes_.size());
        bytes_.insert(bytes_.end(), bytes, bytes + std::min(n, room));
    }
    const uint8_t* data() const { return bytes_.data(); }
    int64_t size() const { return static_cast<int64_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

// One search under way.
struct LineSearch {
    LineStarts starts;
    int64_t lines_read = 0;   // over all the matches counted
    int32_t remaining = 1;    // matches still to be found
    // The input can be read again from where the search began. Such a search
    // reads nothing it could not read again: it stops where the kept text of
    // an input whose copy stopped ends.
    bool can_go_back = true;
    ShownLine shown;          // used only when it cannot
    // The line as it is shown, without its colour sequences and overstrike
    // pairs, is what the matcher tests; the filter's output goes here.
    ShownText shown_text;
    std::vector<uint8_t> filtered =
        std::vector<uint8_t>(InputStream::buffer_size + ShownText::held_capacity);
};

enum class Verdict { go_on, found, botch, input_ended, kept_ended };

// ---- Reading one line ---------------------------------------------------------
//
// A line is read whole, whatever its length, straight from the stream's
// buffer, and handed to the matcher as a stream of pieces: the bytes between
// carriage returns, which the reader drops. Nothing of it is kept but what
// the matcher needs and, on an input that cannot go back, what is to be shown.

// The line read so far: what it holds and what is still wanted of it.
struct LineInHand {
    bool has_content = false;  // a byte other than a carriage return
    bool feeding = true;       // the matcher still wants bytes
    int verdict = 0;           // the matcher's, once it has decided
};

// Feeds the matcher with what n bytes of the line show.
void feed_shown(const uint8_t* bytes, int64_t n, Matcher& matcher, LineSearch& search) {
    // Most text holds neither ESC nor backspace: it shows as it is.
    const auto size = static_cast<size_t>(n);
    if (!search.shown_text.holding() && !std::memchr(bytes, '\x1b', size) &&
        !std::memchr(bytes, '\b', size)) {
        matcher.feed(bytes, n);
        return;
    }
    constexpr int64_t most = InputStream::buffer_size;
    for (int64_t at = 0; at < n; at += most) {
        const int64_t k = search.shown_text.feed(bytes + at, std::min(most, n - at),
                                                 search.filtered.data());
        matcher.feed(search.filtered.data(), k);
    }
}

// The line has ended: what the filter held back goes to the matcher too.
void finish_shown(Matcher& matcher, LineSearch& search) {
    const int64_t k = search.shown_text.finish(search.filtered.data());
    matcher.feed(search.filtered.data(), k);
}

// Takes n bytes of the line: feeds the matcher with the stretches between
// carriage returns, and keeps them to be shown when the input cannot go back.
void take_bytes(const uint8_t* bytes, int64_t n, LineInHand& line, Matcher& matcher,
                LineSearch& search) {
    const bool keeping = !search.can_go_back;
    if (!line.feeding && !keeping && line.has_content) return;
    while (n > 0) {
        const auto* cr =
            static_cast<const uint8_t*>(std::memchr(bytes, '\r', static_cast<size_t>(n)));
        const int64_t stretch = cr ? cr - bytes : n;
        if (stretch > 0) {
            line.has_content = true;
            if (line.feeding) feed_shown(bytes, stretch, matcher, search);
            if (keeping) search.shown.add(bytes, stretch);
        }
        if (!cr) return;
        bytes += stretch + 1;
        n -= stretch + 1;
    }
}

// Reads and tests the line at the read position, to its line feed or to the
// end of the input. A line found on an input that can go back is not read to
// its end: the search goes back to show it anyway.
Verdict read_line(Reader& stream, LineSearch& search, Matcher& matcher) {
    search.starts.push(stream.position());
    matcher.begin_line();
    search.shown_text = ShownText{};
    if (!search.can_go_back) search.shown.clear();
    LineInHand line;
    bool ended = false;  // by the end of the input, not by a line feed
    for (;;) {
        if (line.feeding && matcher.decided()) {
            line.feeding = false;
            line.verdict = matcher.finish();
        }
        // Once a byte has shown that the line is there, a found line whose
        // rest is not needed is left unread.
        if (!line.feeding && line.has_content && line.verdict > 0 && search.remaining == 1 &&
            search.can_go_back)
            break;
        if (stream.has_pushback()) {
            const int c = stream.next();
            if (c == end_of_input) {
                ended = true;
                break;
            }
            if (c == '\n') break;
            const auto byte = static_cast<uint8_t>(c);
            take_bytes(&byte, 1, line, matcher, search);
            continue;
        }
        // A line may be as long as the input: the break key is heeded
        // within it.
        check_break();
        if (search.can_go_back && stream.at_end_of_kept()) return Verdict::kept_ended;
        if (!stream.fill()) {
            ended = true;
            break;
        }
        const uint8_t* bytes = stream.buffered();
        const int64_t count = stream.buffered_count();
        const auto* line_feed =
            static_cast<const uint8_t*>(std::memchr(bytes, '\n', static_cast<size_t>(count)));
        const int64_t taken = line_feed ? line_feed - bytes : count;
        take_bytes(bytes, taken, line, matcher, search);
        if (line_feed) {
            stream.advance(taken + 1, 1);
            break;
        }
        stream.advance(taken, 0);
    }
    // The read that meets the end of input with nothing before it is no
    // line: a file that ends in a line feed has no empty line after it.
    if (ended && !line.has_content) return Verdict::input_ended;
    ++search.lines_read;
    if (line.feeding) finish_shown(matcher, search);
    const int result = line.feeding ? matcher.finish() : line.verdict;
    if (result < 0) return Verdict::botch;
    if (result > 0 && --search.remaining == 0) return Verdict::found;
    return ended ? Verdict::input_ended : Verdict::go_on;
}

// ---- Passing over lines that cannot match -----------------------------------
//
// A line whose bytes lack the pattern's required run cannot match, unless a
// carriage return that the reader drops joins the run's bytes. So whole
// stretches of the buffer are passed over at once: the lines before the next
// occurrence of the run, up to the first line in which a carriage return
// stands between two other bytes, and never the line that runs on past the
// buffer's end, which the line reader takes whole (so a run split by the
// buffer's end is never missed). The counters come out as the line reader
// would leave them.

// Where the line holding at (or ending just before it) begins; never before
// begin, which is where the reader stands.
const uint8_t* line_start(const uint8_t* begin, const uint8_t* at) {
    while (at > begin && at[-1] != '\n') --at;
    return at;
}

// The first line of [begin, stop) in which a carriage return joins two other
// bytes, or stop. stop is begin or follows a line feed, so every carriage
// return before it is followed by its line's line feed in the stretch.
const uint8_t* joining_return_line(const uint8_t* begin, const uint8_t* stop) {
    const uint8_t* at = begin;
    while (at < stop) {
        const auto* found =
            static_cast<const uint8_t*>(std::memchr(at, '\r', static_cast<size_t>(stop - at)));
        if (!found) break;
        at = found;
        while (at < stop && *at == '\r') ++at;
        if (at == stop || *at != '\n') return line_start(begin, found);
        ++at;
    }
    return stop;
}

// The first line of [begin, stop) that holds an ESC or a backspace (a colour
// sequence or an overstrike pair, which the line as shown lacks, may stand
// between the bytes of the run), or stop.
const uint8_t* first_rendered_line(const uint8_t* begin, const uint8_t* stop) {
    const auto size = static_cast<size_t>(stop - begin);
    const auto* escape = static_cast<const uint8_t*>(std::memchr(begin, '\x1b', size));
    const uint8_t* limit = escape ? escape : stop;
    const auto* backspace =
        static_cast<const uint8_t*>(std::memchr(begin, '\b', static_cast<size_t>(limit - begin)));
    const uint8_t* first = backspace ? backspace : limit;
    return first == stop ? stop : line_start(begin, first);
}

// Records the starts of the last three lines of [begin, stop) (whole lines,
// stop > begin), oldest first. at_begin is the reader's position at begin;
// the stretch holds line_feeds lines.
void push_last_starts(const uint8_t* begin, const uint8_t* stop, const TextPosition& at_begin,
                      int64_t line_feeds, LineStarts& starts) {
    TextPosition latest[3];
    int kept = 0;
    const uint8_t* line_feed = stop - 1;
    int64_t line = lines_after(at_begin.line, line_feeds - 1);
    while (kept < 3 && line_feed >= begin) {
        const uint8_t* start = line_start(begin, line_feed);
        latest[kept++] = {at_begin.offset + (start - begin), line};
        line_feed = start - 1;
        line = lines_after(line, -1);
    }
    while (kept > 0) starts.push(latest[--kept]);
}

// Finds the run in a block. A place where two of its bytes, the rarest by the
// usual frequencies of text, stand at their distance is a candidate; a chunk
// of places is tested at once, in a loop the compiler makes vector code of.
class RunFinder {
public:
    explicit RunFinder(std::string_view run)
        : run_(reinterpret_cast<const uint8_t*>(run.data())), length_(run.size()) {
        for (size_t i = 0; i < length_; ++i) {
            if (rank(run_[i]) > rank(run_[rare_])) rare_ = i;
        }
        other_ = length_ < 2 ? rare_ : rare_ == 0 ? 1 : 0;
        for (size_t i = 0; i < length_; ++i) {
            if (i != rare_ && rank(run_[i]) > rank(run_[other_])) other_ = i;
        }
    }

    // The first place in [begin, end) where the whole run stands, or nullptr.
    const uint8_t* find(const uint8_t* begin, const uint8_t* end) const {
        const auto size = static_cast<size_t>(end - begin);
        if (length_ == 1) return static_cast<const uint8_t*>(std::memchr(begin, run_[0], size));
        if (size < length_) return nullptr;
        const uint8_t* last = end - length_;  // the last place the run can start
        const uint8_t* at = begin;
        for (; last - at >= chunk; at += chunk) {
            if (!chunk_has_candidate(at)) continue;
            for (int64_t i = 0; i < chunk; ++i) {
                if (stands_at(at + i)) return at + i;
            }
        }
        for (; at <= last; ++at) {
            if (stands_at(at)) return at;
        }
        return nullptr;
    }

private:
    static constexpr int64_t chunk = 64;

    // Bytes of text, the most frequent first; any byte not listed is rarer.
    static int rank(uint8_t c) {
        static constexpr char common[] =
            " etaoinsrhldcumfpgwybvk0123456789ETAOINSRHLDCUMFPGWYBVK.,:-_/=\"'()[]\txjqzXJQZ";
        const void* at = std::memchr(common, c, sizeof common - 1);
        return at ? static_cast<int>(static_cast<const char*>(at) - common)
                  : static_cast<int>(sizeof common);
    }

    bool chunk_has_candidate(const uint8_t* at) const {
        const uint8_t rare = run_[rare_];
        const uint8_t other = run_[other_];
        uint8_t any = 0;
        for (int64_t i = 0; i < chunk; ++i)
            any |= static_cast<uint8_t>((at[i + rare_] == rare) & (at[i + other_] == other));
        return any != 0;
    }

    bool stands_at(const uint8_t* at) const {
        return at[rare_] == run_[rare_] && at[other_] == run_[other_] &&
               std::memcmp(at, run_, length_) == 0;
    }

    const uint8_t* run_;
    size_t length_;
    size_t rare_ = 0;   // the rarest byte's place in the run
    size_t other_ = 0;  // the next rarest
};

// Passes over the stretch at the read position; true when it used up the
// buffer, false when a line to read with the line reader comes next.
bool pass_lines_without(const RunFinder& finder, Reader& stream, LineSearch& search) {
    const uint8_t* begin = stream.buffered();
    const uint8_t* end = begin + stream.buffered_count();
    const uint8_t* hit = finder.find(begin, end);
    const uint8_t* stop = line_start(begin, hit ? hit : end);
    stop = joining_return_line(begin, stop);
    stop = first_rendered_line(begin, stop);
    if (stop > begin) {
        const int64_t bytes = stop - begin;
        const int64_t line_feeds = count_line_feeds(begin, bytes);
        push_last_starts(begin, stop, stream.position(), line_feeds, search.starts);
        stream.advance(bytes, line_feeds);
        search.lines_read += line_feeds;
    }
    return stop == end;
}

// ---- The scan ---------------------------------------------------------------

Verdict scan(Reader& stream, LineSearch& search, Matcher& matcher) {
    const std::string_view run = matcher.longest_required_run();
    const RunFinder finder(run);
    for (;;) {
        check_break();
        if (stream.at_end()) return Verdict::input_ended;
        if (search.can_go_back && stream.at_end_of_kept()) return Verdict::kept_ended;
        if (!run.empty() && !stream.has_pushback()) {
            if (!stream.fill()) return Verdict::input_ended;
            if (pass_lines_without(finder, stream, search)) continue;
        }
        const Verdict verdict = read_line(stream, search, matcher);
        if (verdict != Verdict::go_on) return verdict;
    }
}

// ---- Failures -----------------------------------------------------------------

// Ends the search with the message, the input first taken back to where the
// search began when it can go back (a seek refused, when the copy cannot be
// read, leaves it where the search stopped). With output redirected the copy
// must hold nothing but the input, so the message goes to standard error as a
// line of text, the input counts as failed, and the caller's restart point
// goes on with the copy.
[[noreturn]] void fail(Session& session, const char* message, Reader& reader,
                       const TextPosition& start, bool restore) {
    if (restore) reader.seek(start);
    if (!session.output_redirected) show_error(session.screen, message);
    report_problem(nullptr, message);
    session.input_failed = true;
    throw Restart{};
}

}  // namespace

bool search_forward(Session& session, Input& input, const uint8_t* pattern, int32_t count) {
    Reader& reader = input.reader;
    Output& out = session.screen.out;
    // The mark moves first, so that the apostrophe returns here even when the
    // pattern is refused or nothing is found.
    const TextPosition start = reader.position();
    input.search_mark = start;
    LineSearch search;
    search.starts = {start, start, start};
    search.remaining = count < 1 ? 1 : count;
    search.can_go_back = reader.can_go_back();

    Program& program = session.search.program;
    if (const char* message = compile_pattern(pattern, program))
        fail(session, message, reader, start, false);
    Matcher matcher(program);

    switch (scan(reader, search, matcher)) {
    case Verdict::found:
        if (search.lines_read > 3 || (search.lines_read > 1 && !search.can_go_back))
            out.put_text(skip_message);
        if (search.can_go_back) {
            // Refused only when the copy cannot be read: the screenful then
            // goes on from where the search stopped, in the found line.
            if (!reader.seek(search.starts.oldest)) ring_bell();
        } else {
            // What has been read cannot be read again: the found line is
            // shown here, with nothing of it acting on the terminal, and the
            // screenful goes on after it.
            erase_prompt(session.screen);
            out.put_visible_bytes(search.shown.data(), search.shown.size());
            out.put_char('\n');
        }
        return true;
    case Verdict::botch:
        fail(session, botch_message, reader, start, search.can_go_back);
    case Verdict::kept_ended:
        fail(session, kept_not_found_message, reader, start, true);
    case Verdict::go_on:
    case Verdict::input_ended:
        break;
    }
    if (!search.can_go_back && !session.output_redirected) {
        out.put_text(piped_not_found_message);
        // Flushed here: at start-up no prompt stands, and the quit would
        // then end the program without writing the message out.
        out.flush();
        return false;
    }
    fail(session, not_found_message, reader, start, search.can_go_back);
}

}  // namespace leaf
