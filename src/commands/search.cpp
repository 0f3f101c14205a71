#include "commands/search.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "input/input_stream.h"
#include "pattern/compiler.h"
#include "pattern/matcher.h"
#include "screen/prompt_line.h"
#include "startup/pager_state.h"

namespace leaf {

namespace {

constexpr char skip_message[] = "\n...skipping\n";
constexpr char not_found_message[] = "Pattern not found";
constexpr char piped_not_found_message[] = "\nPattern not found\n";
constexpr char botch_message[] = "Regular expression botch";

// The bytes of one piece of a line; longer lines come in pieces.
constexpr int64_t piece_size = line_buffer_size - 1;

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

struct Search {
    LineStarts starts;
    int64_t lines_read = 0;  // pieces of lines, over all the matches counted
    int16_t remaining = 1;   // matches still to be found
};

enum class Verdict { go_on, found, input_ended };

// ---- Reading one piece ------------------------------------------------------

// read_search_line, with the common case taken from the buffer in one step: a
// line (or a first piece of 255 bytes) that lies in the buffer and holds no
// carriage return.
int read_piece(InputStream& stream) {
    if (!stream.has_pushback()) {
        const uint8_t* bytes = stream.buffered();
        const auto window =
            static_cast<size_t>(std::min<int64_t>(stream.buffered_count(), piece_size + 1));
        const auto* line_feed = static_cast<const uint8_t*>(std::memchr(bytes, '\n', window));
        // Without a line feed in reach, a full window ends a piece and its
        // last byte starts the next one; a shorter one runs past the buffer.
        if (line_feed || window == piece_size + 1) {
            const auto stored = line_feed ? static_cast<size_t>(line_feed - bytes) : piece_size;
            if (std::memchr(bytes, '\r', line_feed ? stored : window) == nullptr) {
                std::memcpy(state.line_buffer, bytes, stored);
                state.line_buffer[stored] = 0;
                const auto taken = static_cast<int64_t>(stored) + (line_feed ? 1 : 0);
                advance_input(stream, taken, line_feed ? 1 : 0);
                return static_cast<int>(stored);
            }
        }
    }
    return read_search_line(stream);
}

// Reads and tests the rest of the line at the read position, piece by piece.
Verdict read_rest_of_line(InputStream& stream, Search& search, Matcher& matcher) {
    for (;;) {
        search.starts.push(current_position());
        const int64_t line = state.current_line;
        const int stored = read_piece(stream);
        const bool ended = stream.at_eof() || stream.failed();
        // The read that meets the end of input with nothing before it is no
        // line: a file that ends in a line feed has no empty line after it.
        if (ended && stored == 0 && state.current_line == line) return Verdict::input_ended;
        ++search.lines_read;
        const int result = matcher.match_line(state.line_buffer);
        if (result < 0) show_error(botch_message);
        if (result > 0 && --search.remaining == 0) return Verdict::found;
        if (ended) return Verdict::input_ended;
        if (state.current_line != line) return Verdict::go_on;
    }
}

// ---- Passing over lines that cannot match -----------------------------------
//
// A line whose bytes lack the pattern's required run cannot match, and neither
// can any piece of it, unless a carriage return that the reader drops joins
// the run's bytes. So whole stretches of the buffer are passed over at once:
// the lines before the next occurrence of the run, up to the first line in
// which a carriage return stands between two other bytes, and never the line
// that runs on past the buffer's end. The counters come out as the line
// reader would leave them.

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

// The pieces the reader makes of a line of this many bytes (carriage returns
// at its end not counted).
int64_t pieces_of(int64_t content) {
    return content <= piece_size ? 1 : (content + piece_size - 1) / piece_size;
}

// The bytes of the line [start, line_feed) before its closing carriage returns.
int64_t content_length(const uint8_t* start, const uint8_t* line_feed) {
    const auto* cr = static_cast<const uint8_t*>(
        std::memchr(start, '\r', static_cast<size_t>(line_feed - start)));
    return (cr ? cr : line_feed) - start;
}

struct StretchCount {
    int64_t line_feeds = 0;
    int64_t pieces = 0;
};

constexpr int64_t chunk_size = 128;

// Counts the line feeds of the whole lines [begin, stop) and the pieces the
// reader would make of them. A line over 255 bytes fills at least one chunk
// of 128 without a line feed, so only such a chunk needs a closer look.
StretchCount count_stretch(const uint8_t* begin, const uint8_t* stop) {
    StretchCount count;
    const uint8_t* at = begin;
    while (stop - at >= chunk_size) {
        const int64_t line_feeds = count_line_feeds(at, chunk_size);
        if (line_feeds > 0) {
            count.line_feeds += line_feeds;
            at += chunk_size;
            continue;
        }
        const uint8_t* start = line_start(begin, at);
        const auto* line_feed = static_cast<const uint8_t*>(
            std::memchr(at, '\n', static_cast<size_t>(stop - at)));
        ++count.line_feeds;
        count.pieces += pieces_of(content_length(start, line_feed)) - 1;
        at = line_feed + 1;
    }
    for (; at < stop; ++at) count.line_feeds += *at == '\n';
    count.pieces += count.line_feeds;
    return count;
}

// Records the starts of the last three pieces of [begin, stop) (whole lines,
// stop > begin), oldest first. at_begin is the reader's position at begin;
// the stretch holds line_feeds lines.
void push_last_starts(const uint8_t* begin, const uint8_t* stop, const TextPosition& at_begin,
                      int64_t line_feeds, LineStarts& starts) {
    TextPosition latest[3];
    int kept = 0;
    const uint8_t* line_feed = stop - 1;
    int64_t line = at_begin.line + line_feeds - 1;
    while (kept < 3 && line_feed >= begin) {
        const uint8_t* start = line_start(begin, line_feed);
        const int64_t offset = at_begin.offset + (start - begin);
        for (int64_t piece = pieces_of(content_length(start, line_feed)) - 1;
             piece >= 0 && kept < 3; --piece)
            latest[kept++] = {offset + piece * piece_size, line};
        line_feed = start - 1;
        --line;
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
bool pass_lines_without(const RunFinder& finder, InputStream& stream, Search& search) {
    const uint8_t* begin = stream.buffered();
    const uint8_t* end = begin + stream.buffered_count();
    const uint8_t* hit = finder.find(begin, end);
    const uint8_t* stop = line_start(begin, hit ? hit : end);
    stop = joining_return_line(begin, stop);
    if (stop > begin) {
        const StretchCount count = count_stretch(begin, stop);
        push_last_starts(begin, stop, current_position(), count.line_feeds, search.starts);
        const int64_t bytes = stop - begin;
        advance_input(stream, bytes, count.line_feeds);
        search.lines_read += count.pieces;
    }
    return stop == end;
}

// ---- The scan ---------------------------------------------------------------

bool scan(InputStream& stream, Search& search, Matcher& matcher) {
    const std::string_view run = matcher.longest_required_run();
    const RunFinder finder(run);
    for (;;) {
        if (stream.at_eof() || stream.failed()) return false;
        if (!run.empty() && !stream.has_pushback()) {
            if (!fill_input(stream)) return false;
            if (pass_lines_without(finder, stream, search)) continue;
        }
        switch (read_rest_of_line(stream, search, matcher)) {
        case Verdict::found: return true;
        case Verdict::input_ended: return false;
        case Verdict::go_on: break;
        }
    }
}

}  // namespace

void search_forward(const uint8_t* pattern, InputStream& stream, int16_t count) {
    // The mark moves first, so that the apostrophe returns here even when the
    // pattern is refused or nothing is found.
    const TextPosition start = current_position();
    state.search_mark = start;
    Search search;
    search.starts = {start, start, start};
    search.remaining = count < 1 ? int16_t{1} : count;

    if (const char* message = compile_pattern(pattern, search_memory.program)) show_error(message);
    Matcher matcher(search_memory.program);

    if (scan(stream, search, matcher)) {
        if (search.lines_read > 3 || (search.lines_read > 1 && state.input_is_pipe))
            put_text(skip_message);
        if (state.input_is_pipe) {
            // A pipe cannot be read again: the found line is shown here and
            // the screenful goes on after it.
            erase_prompt();
            put_text(reinterpret_cast<const char*>(state.line_buffer));
            put_char('\n');
        } else {
            seek_input(stream, search.starts.oldest);
        }
        return;
    }

    if (state.input_is_pipe) {
        put_text(piped_not_found_message);
        // Flushed here: at start-up no prompt stands, and the quit would
        // then end the program without writing the message out.
        flush_output();
        quit_pager();
    }
    seek_input(stream, start);
    show_error(not_found_message);
}

}  // namespace leaf
