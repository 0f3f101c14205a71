#include "commands/search.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/block_scan.h"
#include "commands/moving.h"
#include "commands/session.h"
#include "input/reader.h"
#include "pattern/byte_set.h"
#include "pattern/compiler.h"
#include "pattern/matcher.h"
#include "platform/terminal.h"
#include "screen/columns.h"
#include "screen/display_line.h"
#include "screen/output.h"
#include "screen/prompt_line.h"
#include "screen/screen.h"

namespace leaf {

namespace {

constexpr char skip_message[] = "\n...skipping\n";
constexpr char not_found_message[] = "Pattern not found";
constexpr char piped_not_found_message[] = "\nPattern not found\n";
constexpr char botch_message[] = "Regular expression botch";
constexpr char kept_not_found_message[] = "Pattern not found in the kept input";

enum class Verdict { go_on, found, botch, input_ended, kept_ended };

CaseRule case_rule(const Options& options) {
    if (options.ignore_case) return CaseRule::ignore;
    if (options.smart_case) return CaseRule::smart;
    return CaseRule::exact;
}

// ---- The command's budget ------------------------------------------------------

// The backtracker's work over one command. Each line has a bound of its own
// (the matcher's step budget), but lines that each stay within it can add up
// to minutes; so the command as a whole stops once its lines have spent this
// many steps beyond those their length pays for.
class CommandBudget {
public:
    // The steps a line may take for each of its bytes without counting
    // against the command: the work of an ordinary pattern with
    // back-references stays within it however many lines it tests.
    static constexpr int64_t steps_per_byte = 64;
    // 64 lines' worth of the matcher's budget for one line: half a second to
    // a second of work.
    static constexpr int64_t command_steps = int64_t{1} << 28;

    // Charges a line of length bytes that took steps; false once the
    // command's budget is spent.
    bool charge(int64_t steps, int64_t length) {
        const int64_t free = steps_per_byte * (length + 1);
        if (steps > free) spent_ += steps - free;
        return spent_ <= command_steps;
    }

private:
    int64_t spent_ = 0;
};

// ---- Testing one line -------------------------------------------------------------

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

// Calls take(bytes, n) for each stretch of bytes[0, n) between the carriage
// returns, which the reader drops.
template <typename Take>
void for_each_stretch(const uint8_t* bytes, int64_t n, Take take) {
    while (n > 0) {
        const auto* cr =
            static_cast<const uint8_t*>(std::memchr(bytes, '\r', static_cast<size_t>(n)));
        const int64_t stretch = cr ? cr - bytes : n;
        if (stretch > 0) take(bytes, stretch);
        if (!cr) return;
        bytes += stretch + 1;
        n -= stretch + 1;
    }
}

// Tests lines as they are shown: carriage returns dropped, and colour
// sequences and overstrike pairs (which the line as shown lacks) left out.
// Every verdict is charged to the command's budget, and a line after which
// it is spent gives -1.
class LineTester {
public:
    explicit LineTester(Matcher& matcher)
        : matcher_(matcher),
          runs_(matcher.required_runs()),
          longest_(static_cast<size_t>(
              std::find(runs_.begin(), runs_.end(), matcher.longest_required_run()) -
              runs_.begin())),
          fold_(matcher.required_run_ignores_case()) {}

    // A line held whole, its line feed not among the bytes: 1, 0 or -1. The
    // block scanner has stopped on it: shown as it is, it holds the longest
    // required run (or the program has none).
    int test(const uint8_t* line, int64_t n) {
        // The carriage returns before the line feed end no stretch.
        int64_t shown = std::max<int64_t>(n, 0);
        while (shown > 0 && line[shown - 1] == '\r') --shown;
        const auto size = static_cast<size_t>(shown);
        if (!std::memchr(line, '\r', size) && !std::memchr(line, '\x1b', size) &&
            !std::memchr(line, '\b', size)) {
            // Shown as it is: a line without one of the runs cannot match.
            if (!holds_every_run(line, shown)) return 0;
            matcher_.begin_line();
            matcher_.feed(line, shown);
            return charged(matcher_.finish(), shown);
        }
        begin();
        for_each_stretch(line, n, [this](const uint8_t* bytes, int64_t k) { feed(bytes, k); });
        return finish();
    }

    // A line as a stream: begin, feed with its stretches between carriage
    // returns, finish.
    void begin() {
        matcher_.begin_line();
        shown_text_ = ShownText{};
        length_ = 0;
    }
    void feed(const uint8_t* bytes, int64_t n) {
        length_ += n;
        // Most text holds neither ESC nor backspace: it shows as it is.
        const auto size = static_cast<size_t>(n);
        if (!shown_text_.holding() && !std::memchr(bytes, '\x1b', size) &&
            !std::memchr(bytes, '\b', size)) {
            matcher_.feed(bytes, n);
            return;
        }
        constexpr int64_t most = InputStream::buffer_size;
        for (int64_t at = 0; at < n; at += most) {
            const int64_t k =
                shown_text_.feed(bytes + at, std::min(most, n - at), filtered_.data());
            matcher_.feed(filtered_.data(), k);
        }
    }
    bool decided() const { return matcher_.decided(); }
    int finish() {
        // What the filter held back goes to the matcher too.
        const int64_t k = shown_text_.finish(filtered_.data());
        matcher_.feed(filtered_.data(), k);
        return charged(matcher_.finish(), length_);
    }

private:
    // The line holds the runs other than the longest.
    bool holds_every_run(const uint8_t* line, int64_t n) const {
        const std::string_view text(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
        for (size_t i = 0; i < runs_.size(); ++i) {
            if (i == longest_) continue;
            const std::string& run = runs_[i];
            if (!fold_) {
                if (!memmem(line, static_cast<size_t>(n), run.data(), run.size())) return false;
                continue;
            }
            // The run is in lower case.
            const auto same = [](char a, char b) {
                return static_cast<char>(lower_case(static_cast<uint8_t>(a))) == b;
            };
            if (std::search(text.begin(), text.end(), run.begin(), run.end(), same) == text.end())
                return false;
        }
        return true;
    }

    int charged(int verdict, int64_t length) {
        return budget_.charge(matcher_.steps_spent(), length) ? verdict : -1;
    }

    Matcher& matcher_;
    std::span<const std::string> runs_;
    size_t longest_;  // the index in runs_ of the one the block scanner found
    bool fold_;
    ShownText shown_text_;
    // The filter's output, for a piece of a buffer's length.
    std::vector<uint8_t> filtered_ =
        std::vector<uint8_t>(InputStream::buffer_size + ShownText::held_capacity);
    int64_t length_ = 0;
    CommandBudget budget_;
};

// ---- Reading one line ---------------------------------------------------------
//
// A line is read whole, whatever its length, straight from the stream's
// buffer, and handed to the matcher as a stream of pieces. Nothing of it is
// kept but what the matcher needs and, where it is to be shown, what is kept.

struct LineRead {
    bool is_line = true;  // false: the input had ended, with nothing before it
    bool ended = false;   // by the end of the input, not by a line feed
    // Stopped where the kept text of an input whose copy stopped ends: what
    // follows could not be read again.
    bool kept_ended = false;
    int verdict = 0;
};

// Reads and tests the line at the read position, to its line feed or to the
// end of the input; its bytes other than carriage returns go to keep when
// given. With leave_found, a found line is not read to its end (the caller
// goes back to show it anyway).
LineRead read_line(Reader& stream, LineTester& tester, bool leave_found, ShownLine* keep) {
    bool has_content = false;  // a byte other than a carriage return
    bool feeding = true;       // the matcher still wants bytes
    int verdict = 0;           // once it has decided
    const auto take = [&](const uint8_t* bytes, int64_t n) {
        if (!feeding && !keep && has_content) return;
        for_each_stretch(bytes, n, [&](const uint8_t* stretch, int64_t k) {
            has_content = true;
            if (feeding) tester.feed(stretch, k);
            if (keep) keep->add(stretch, k);
        });
    };
    tester.begin();
    LineRead read;
    for (;;) {
        if (feeding && tester.decided()) {
            feeding = false;
            verdict = tester.finish();
        }
        // Once a byte has shown that the line is there, a found line whose
        // rest is not needed is left unread.
        if (!feeding && has_content && verdict > 0 && leave_found) break;
        if (stream.has_pushback()) {
            const int c = stream.next();
            if (c == end_of_input) {
                read.ended = true;
                break;
            }
            if (c == '\n') break;
            const auto byte = static_cast<uint8_t>(c);
            take(&byte, 1);
            continue;
        }
        // A line may be as long as the input: the break key is heeded
        // within it.
        check_break();
        if (stream.at_end_of_kept()) {
            read.kept_ended = true;
            return read;
        }
        if (!stream.fill()) {
            read.ended = true;
            break;
        }
        const uint8_t* bytes = stream.buffered();
        const int64_t count = stream.buffered_count();
        const auto* line_feed =
            static_cast<const uint8_t*>(std::memchr(bytes, '\n', static_cast<size_t>(count)));
        const int64_t taken = line_feed ? line_feed - bytes : count;
        take(bytes, taken);
        if (line_feed) {
            stream.advance(taken + 1, 1);
            break;
        }
        stream.advance(taken, 0);
    }
    // The read that meets the end of input with nothing before it is no
    // line: a file that ends in a line feed has no empty line after it.
    if (read.ended && !has_content) {
        read.is_line = false;
        return read;
    }
    read.verdict = feeding ? tester.finish() : verdict;
    return read;
}

// ---- The search forward -------------------------------------------------------------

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

// One search forward under way.
struct ForwardSearch {
    LineStarts starts;
    int64_t lines_read = 0;   // over all the matches counted
    int32_t remaining = 1;    // matches still to be found
    // The input can be read again from where the search began. Such a search
    // reads nothing it could not read again: it stops where the kept text of
    // an input whose copy stopped ends.
    bool can_go_back = true;
    ShownLine shown;  // used only when it cannot
};

// The line the reader stands at, read by the line reader.
Verdict read_next_line(Reader& stream, ForwardSearch& search, LineTester& tester) {
    search.starts.push(stream.position());
    ShownLine* keep = nullptr;
    if (!search.can_go_back) {
        search.shown.clear();
        keep = &search.shown;
    }
    const LineRead read =
        read_line(stream, tester, search.remaining == 1 && search.can_go_back, keep);
    if (read.kept_ended) return Verdict::kept_ended;
    if (!read.is_line) return Verdict::input_ended;
    ++search.lines_read;
    if (read.verdict < 0) return Verdict::botch;
    if (read.verdict > 0 && --search.remaining == 0) return Verdict::found;
    return read.ended ? Verdict::input_ended : Verdict::go_on;
}

// Where the line holding at (or ending just before it) begins; never before
// begin.
const uint8_t* line_start(const uint8_t* begin, const uint8_t* at) {
    const void* line_feed = memrchr(begin, '\n', static_cast<size_t>(at - begin));
    return line_feed ? static_cast<const uint8_t*>(line_feed) + 1 : begin;
}

// The next line of the whole lines block[at, n) that may match (at a line's
// start): where it begins and where its line feed stands, or n for both
// when none is left. The line feeds passed on the way are added to
// line_feeds. Without a required run every line may match.
struct Candidate {
    int64_t start;
    int64_t end;
};

Candidate next_candidate(const BlockScanner& scanner, const uint8_t* block, int64_t at, int64_t n,
                         int64_t& line_feeds) {
    int64_t start = at;
    if (scanner.has_run()) {
        const BlockScanner::Stop stop = scanner.next(block, at, n);
        line_feeds += stop.line_feeds;
        if (stop.at == n) return {n, n};
        start = line_start(block + at, block + stop.at) - block;
    } else if (at == n) {
        return {n, n};
    }
    const auto* line_feed =
        static_cast<const uint8_t*>(std::memchr(block + start, '\n', static_cast<size_t>(n - start)));
    return {start, line_feed - block};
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

// The reader passes over the whole lines [0, stop) of the buffered bytes,
// which hold line_feeds line feeds, as the line reader would have.
void pass_lines(Reader& stream, ForwardSearch& search, int64_t stop, int64_t line_feeds) {
    if (stop == 0) return;
    const uint8_t* begin = stream.buffered();
    push_last_starts(begin, begin + stop, stream.position(), line_feeds, search.starts);
    stream.advance(stop, line_feeds);
    search.lines_read += line_feeds;
}

// Tests the whole lines of the buffer at the read position where they are;
// the lines that cannot match are passed over at once by the block scanner.
// The line that runs on past the buffer's end is left to the line reader
// (so that nothing split by the end is missed). go_on when all the whole
// lines were passed; else the line found, or that could not be tested, is
// the last line read, the counters as the line reader would leave them,
// and on an input that cannot go back the reader stands after it.
Verdict pass_block(const BlockScanner& scanner, Reader& stream, ForwardSearch& search,
                   LineTester& tester) {
    const uint8_t* block = stream.buffered();
    const int64_t count = stream.buffered_count();
    const void* last = memrchr(block, '\n', static_cast<size_t>(count));
    if (!last) return Verdict::go_on;
    const int64_t n = static_cast<const uint8_t*>(last) - block + 1;
    int64_t at = 0;          // where the scan goes on: the start of a line
    int64_t line_feeds = 0;  // in [0, at)
    for (;;) {
        const auto [start, end] = next_candidate(scanner, block, at, n, line_feeds);
        if (start == n) break;
        // A line can take the matcher long: the break key is heeded at each.
        check_break();
        const int verdict = tester.test(block + start, end - start);
        if (verdict < 0 || (verdict > 0 && --search.remaining == 0)) {
            pass_lines(stream, search, start, line_feeds);
            search.starts.push(stream.position());
            ++search.lines_read;
            if (!search.can_go_back) {
                search.shown.clear();
                for_each_stretch(block + start, end - start, [&search](const uint8_t* bytes,
                                                                       int64_t k) {
                    search.shown.add(bytes, k);
                });
                stream.advance(end + 1 - start, 1);
            }
            return verdict < 0 ? Verdict::botch : Verdict::found;
        }
        at = end + 1;
        ++line_feeds;
    }
    pass_lines(stream, search, n, line_feeds);
    return Verdict::go_on;
}

Verdict scan_forward(Reader& stream, ForwardSearch& search, LineTester& tester,
                     const BlockScanner& scanner) {
    for (;;) {
        check_break();
        if (stream.at_end()) return Verdict::input_ended;
        if (search.can_go_back && stream.at_end_of_kept()) return Verdict::kept_ended;
        if (!stream.has_pushback()) {
            if (!stream.fill()) return Verdict::input_ended;
            const Verdict verdict = pass_block(scanner, stream, search, tester);
            if (verdict != Verdict::go_on) return verdict;
            if (stream.buffered_count() == 0) continue;
        }
        const Verdict verdict = read_next_line(stream, search, tester);
        if (verdict != Verdict::go_on) return verdict;
    }
}

// ---- The search backward ------------------------------------------------------------
//
// Blocks are read from the screen's top back toward the start of the text.
// In each, the block scanner finds the lines that may match, which are then
// tested from the last back; a line too long for a block is read forward
// from its start by the line reader. So every line is tested once, forward,
// with the verdict the forward search gives it.

// The reader goes back where it stood unless the search is done with it: a
// break or a failure leaves nothing moved.
class PlaceGuard {
public:
    PlaceGuard(Reader& reader, const TextPosition& place) : reader_(reader), place_(place) {}
    ~PlaceGuard() {
        if (armed_) reader_.seek(place_);
    }
    PlaceGuard(const PlaceGuard&) = delete;
    PlaceGuard& operator=(const PlaceGuard&) = delete;
    void release() { armed_ = false; }

private:
    Reader& reader_;
    TextPosition place_;
    bool armed_ = true;
};

class BackwardSearch {
public:
    BackwardSearch(Reader& reader, LineTester& tester, const BlockScanner& scanner,
                   int64_t text_start, const TextPosition& top, int32_t count)
        : reader_(reader),
          tester_(tester),
          scanner_(scanner),
          limit_(text_start),
          top_(top),
          remaining_(count) {}

    // found (the line's start in found_line), botch or input_ended (nothing
    // found back to the start of the text).
    Verdict run() {
        int64_t end = top_.offset;  // the lines before it are still to be tested
        int64_t line_feeds = 0;     // in [end, top)
        // The line that holds the top and begins above it.
        if (end > limit_) {
            const int64_t start = std::max(limit_, reader_.start_of_line(top_).offset);
            if (start < end) {
                if (const Verdict v = test_streamed({start, top_.line}); v != Verdict::go_on)
                    return v;
                end = start;
            }
        }
        while (end > limit_) {
            check_break();
            int64_t begin = std::max(limit_, end - InputStream::buffer_size);
            const uint8_t* block = load(begin, end);
            if (!block) return Verdict::input_ended;
            const int64_t n = end - begin;
            // The line feed at end - 1 ends a line; the first line of the
            // block, unless it starts at the text's start, began before the
            // block and is left to the next.
            int64_t first = 0;
            if (begin > limit_) {
                const void* line_feed = std::memchr(block, '\n', static_cast<size_t>(n));
                first = static_cast<const uint8_t*>(line_feed) - block + 1;
            }
            if (first == n && begin > limit_) {
                // A line longer than a block.
                const TextPosition start = reader_.start_of_line({end - 1, unknown_line});
                const TextPosition line{std::max(limit_, start.offset),
                                        lines_after(top_.line, -(line_feeds + 1))};
                if (const Verdict v = test_streamed(line); v != Verdict::go_on) return v;
                ++line_feeds;
                end = line.offset;
                continue;
            }
            int64_t block_feeds = 0;
            const Verdict v = scan_block(block, first, n, begin, line_feeds, block_feeds);
            if (v != Verdict::go_on) return v;
            line_feeds += block_feeds;
            end = begin + first;
        }
        return Verdict::input_ended;
    }

    TextPosition found_line() const { return found_; }

private:
    // The bytes [begin, end) read into the stream's buffer; begin moves on
    // when the input gives fewer. nullptr when it cannot be read. The bytes
    // are only looked at: the stream is moved under the reader, whose place
    // (its line not known here) is set again by the next seek, before
    // anything reads through it.
    const uint8_t* load(int64_t& begin, int64_t end) {
        InputStream& stream = reader_.stream();
        for (;;) {
            if (!stream.seek(begin) || !stream.fill()) return nullptr;
            const int64_t got = stream.buffered_count();
            if (got >= end - begin) return stream.buffered();
            begin = end - got;
        }
    }

    // A verdict on one line: found when it is the count-th match.
    Verdict judge(int verdict, const TextPosition& line) {
        if (verdict < 0) return Verdict::botch;
        if (verdict > 0 && --remaining_ == 0) {
            found_ = line;
            return Verdict::found;
        }
        return Verdict::go_on;
    }

    // The line at start, read and tested as the forward search reads it.
    Verdict test_streamed(const TextPosition& start) {
        if (!reader_.seek(start)) return Verdict::input_ended;
        const LineRead read = read_line(reader_, tester_, true, nullptr);
        return judge(read.is_line ? read.verdict : 0, start);
    }

    // The whole lines of block[first, n), from the last back; the block
    // stands at begin in the input. line_feeds is the count from its end to
    // the top; the block's own come out in block_feeds.
    Verdict scan_block(const uint8_t* block, int64_t first, int64_t n, int64_t begin,
                       int64_t line_feeds, int64_t& block_feeds) {
        // The lines that may match, in the order of the text.
        lines_.clear();
        for (int64_t at = first;;) {
            const auto [start, line_end] = next_candidate(scanner_, block, at, n, block_feeds);
            if (start == n) break;
            lines_.emplace_back(static_cast<int32_t>(start), static_cast<int32_t>(line_end));
            ++block_feeds;
            at = line_end + 1;
        }
        for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
            const auto [start, line_end] = *line;
            check_break();
            const int verdict = tester_.test(block + start, line_end - start);
            if (verdict == 0) continue;
            // The line feeds from the line's start to the top.
            const int64_t below = line_feeds + count_line_feeds(block + start, n - start);
            const Verdict v = judge(verdict, {begin + start, lines_after(top_.line, -below)});
            if (v != Verdict::go_on) return v;
        }
        return Verdict::go_on;
    }

    Reader& reader_;
    LineTester& tester_;
    const BlockScanner& scanner_;
    const int64_t limit_;  // where the text begins
    const TextPosition top_;
    int32_t remaining_;
    TextPosition found_;
    std::vector<std::pair<int32_t, int32_t>> lines_;  // a block's lines to test: start, end
};

// The line start two lines above line, or the start of the text when fewer
// lie between.
TextPosition two_lines_above(Reader& reader, const TextPosition& line, int64_t text_start) {
    TextPosition place = line;
    for (int i = 0; i < 2 && place.offset > text_start; ++i) {
        place = reader.start_of_line({place.offset - 1, lines_after(place.line, -1)});
        place.offset = std::max(place.offset, text_start);
    }
    return place;
}

// With -S each line is one row cut at the screen's width: the window is
// moved so that the first match on the found line is seen. A line longer
// than the matcher holds whole is left as the window shows it. The reader
// is left where it stood.
void scroll_to_match(Session& session, Input& input, LineTester& tester, Matcher& matcher,
                     const TextPosition& line) {
    Screen& screen = session.screen;
    if (!screen.layout.chop_lines) return;
    Reader& reader = input.reader;
    PlaceGuard back(reader, reader.position());
    if (!reader.seek(line)) return;
    ShownLine bytes;
    read_line(reader, tester, false, &bytes);
    if (bytes.size() >= ShownLine::limit) return;
    // The line's shown text, as the search tested it.
    std::vector<uint8_t> shown(static_cast<size_t>(bytes.size()) + 2 * ShownText::held_capacity);
    ShownText filter;
    int64_t n = filter.feed(bytes.data(), bytes.size(), shown.data());
    n += filter.finish(shown.data() + n);
    MatchExtent extent;
    if (matcher.find_match(shown.data(), n, 0, extent) != 1) return;
    scroll_to_column(screen, shown_columns(reader, screen.layout, line, extent.start,
                                           extent.end).start);
}

// ---- Failures -----------------------------------------------------------------

// Ends the search with the message, the input first taken back to where the
// search began when it can go back. With output redirected the copy must hold
// nothing but the input, so the message goes to standard error as a line of
// text, the input counts as failed, and the caller's restart point goes on
// with the copy.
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
    ForwardSearch search;
    search.starts = {start, start, start};
    search.remaining = count < 1 ? 1 : count;
    search.can_go_back = reader.can_go_back();

    Program& program = session.search.program;
    if (const char* message = compile_pattern(pattern, program, case_rule(session.options)))
        fail(session, message, reader, start, false);
    Matcher matcher(program);
    LineTester tester(matcher);
    const BlockScanner scanner(matcher);

    switch (scan_forward(reader, search, tester, scanner)) {
    case Verdict::found:
        if (search.lines_read > 3 || (search.lines_read > 1 && !search.can_go_back))
            out.put_text(skip_message);
        if (search.can_go_back) {
            scroll_to_match(session, input, tester, matcher, search.starts.newest);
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

bool search_backward(Session& session, Input& input, const uint8_t* pattern, int32_t count) {
    Reader& reader = input.reader;
    if (!reader.can_go_back()) {
        ring_bell();
        return false;
    }
    const TextPosition here = reader.position();
    input.search_mark = here;
    Program& program = session.search.program;
    if (const char* message = compile_pattern(pattern, program, case_rule(session.options)))
        fail(session, message, reader, here, false);
    Matcher matcher(program);
    LineTester tester(matcher);
    const BlockScanner scanner(matcher);

    PlaceGuard guard(reader, here);
    const TextPosition top = screen_top(session, input, here);
    BackwardSearch search(reader, tester, scanner, input.text_start.offset, top,
                          count < 1 ? 1 : count);
    switch (search.run()) {
    case Verdict::found:
        scroll_to_match(session, input, tester, matcher, search.found_line());
        reader.seek(two_lines_above(reader, search.found_line(), input.text_start.offset));
        guard.release();
        return true;
    case Verdict::botch:
        fail(session, botch_message, reader, here, true);
    case Verdict::kept_ended:
    case Verdict::go_on:
    case Verdict::input_ended:
        break;
    }
    fail(session, not_found_message, reader, here, true);
}

}  // namespace leaf
