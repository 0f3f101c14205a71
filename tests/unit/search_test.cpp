// The search over temporary files and pipes: the context above the found
// line, the skip message, counts, whole lines of any length, an input that
// cannot go back, the failures and what they leave behind (on the screen, or
// on standard error when output is redirected); the block scan compared
// with a plain line-by-line search on inputs made to hit its edges; the
// search back from the screen's top, against a plain reading of every line;
// the case options; and the budget of a command.
#include "commands/search.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/outcome.h"
#include "commands/session.h"
#include "input/reader.h"
#include "pager/ending.h"
#include "pattern/compiler.h"
#include "pattern/matcher.h"
#include "screen/columns.h"
#include "screen/display_line.h"
#include "screen/output.h"
#include "screen/prompt_line.h"
#include "support.h"

namespace leaf {
namespace {

using testing::FakeConsole;
using testing::Quit;

using testing::TempInput;

// An input that cannot go back: the read end of a socket pair (which cannot
// seek, as a pipe cannot), fed with the bytes by a thread of its own. The
// writer's send never raises SIGPIPE when the reader closes first. Kept, what
// is read is also kept in a temporary file, and the input can go back.
class PipeInput {
public:
    explicit PipeInput(const std::string& bytes, bool kept = false)
        : input(std::make_unique<Input>()) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        writer = std::thread([bytes, fd = ends[1]] {
            size_t sent = 0;
            while (sent < bytes.size()) {
                const ssize_t n =
                    ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::close(fd);
        });
        Reader& reader = input->reader;
        reader.begin(ends[0]);
        if (kept) {
            EXPECT_TRUE(reader.keep_for_going_back());
        }
        EXPECT_EQ(reader.can_go_back(), kept);
    }
    ~PipeInput() {
        input->reader.close();
        writer.join();
    }
    Input& operator*() { return *input; }
    Input* operator->() { return input.get(); }

private:
    std::unique_ptr<Input> input;
    std::thread writer;
};

const uint8_t* text(const char* pattern) { return reinterpret_cast<const uint8_t*>(pattern); }

std::string standout(const std::string& message) { return "\x1b[7m" + message + "\x1b[0m"; }

// How a search ended and what it left.
// refused: a search back on an input that cannot go back, with the bell.
enum class Ending { found, restart, quit, refused };

struct Result {
    Ending ending = Ending::found;
    int64_t read_offset = 0;
    int64_t current_line = 0;
    TextPosition mark;
    bool message_shown = false;
    std::string screen;  // fd 1
    std::string errors;  // fd 2
    std::string next;    // the next raw bytes of the input

    friend bool operator==(const Result& a, const Result& b) {
        return a.ending == b.ending && a.read_offset == b.read_offset &&
               a.current_line == b.current_line && a.mark.offset == b.mark.offset &&
               a.mark.line == b.mark.line && a.message_shown == b.message_shown &&
               a.screen == b.screen && a.errors == b.errors && a.next == b.next;
    }
    friend std::ostream& operator<<(std::ostream& out, const Result& r) {
        const char* endings[] = {"found", "restart", "quit", "refused"};
        return out << endings[static_cast<int>(r.ending)] << " at {" << r.read_offset << ", "
                   << r.current_line << "} mark {" << r.mark.offset << ", " << r.mark.line
                   << "} message " << r.message_shown << " screen \"" << r.screen
                   << "\" errors \"" << r.errors << "\" next \"" << r.next << "\"";
    }
};

using SearchFunction = bool (*)(Session&, Input&, const uint8_t*, int32_t);

// The case rule the options give, as the search takes it.
CaseRule case_rule(const Options& options) {
    return options.ignore_case ? CaseRule::ignore
           : options.smart_case ? CaseRule::smart
                                : CaseRule::exact;
}

// The search as a plain reading of one whole line after another through
// next(), each given to the matcher in one piece, with the same
// bookkeeping of line starts: the oracle for the block scan and the line
// reader.
bool reference_search(Session& session, Input& input, const uint8_t* pattern, int32_t count) {
    Reader& reader = input.reader;
    Screen& screen = session.screen;
    const TextPosition start = reader.position();
    input.search_mark = start;
    const bool can_go_back = reader.can_go_back();
    TextPosition newest = start, before = start, oldest = start;
    int64_t lines_read = 0;
    Program& program = session.search.program;
    if (const char* message = compile_pattern(pattern, program, case_rule(session.options)))
        show_error(screen, message);
    Matcher matcher(program);
    while (!reader.stream().at_eof() && !reader.stream().failed()) {
        oldest = before;
        before = newest;
        newest = reader.position();
        std::string line;
        bool line_feed = false;
        for (int c = reader.next(); c != end_of_input; c = reader.next()) {
            if (c == '\n') {
                line_feed = true;
                break;
            }
            line += static_cast<char>(c);
        }
        if (!line_feed && line.empty()) break;
        ++lines_read;
        matcher.begin_line();
        matcher.feed(reinterpret_cast<const uint8_t*>(line.data()),
                     static_cast<int64_t>(line.size()));
        const int result = matcher.finish();
        if (result < 0) {
            if (can_go_back) reader.seek(start);
            show_error(screen, "Regular expression botch");
        }
        if (result == 1 && --count == 0) {
            if (lines_read > 3 || (lines_read > 1 && !can_go_back))
                screen.out.put_text("\n...skipping\n");
            if (!can_go_back) {
                erase_prompt(screen);
                screen.out.put_visible_bytes(reinterpret_cast<const uint8_t*>(line.data()),
                                             static_cast<int64_t>(line.size()));
                screen.out.put_char('\n');
            } else {
                reader.seek(oldest);
            }
            return true;
        }
    }
    if (!can_go_back) {
        screen.out.put_text("\nPattern not found\n");
        screen.out.flush();
        return false;
    }
    reader.seek(start);
    show_error(screen, "Pattern not found");
}

// The search back as a plain reading of every line of the text, from its
// start up to the line that holds the screen's top, each through next() and
// the shown-text filter and given to the matcher in one piece; then tested
// from the last back. The oracle for the blocks read backward.
bool reference_backward(Session& session, Input& input, const uint8_t* pattern, int32_t count) {
    Reader& reader = input.reader;
    Screen& screen = session.screen;
    if (!reader.can_go_back()) {
        ring_bell();
        return false;
    }
    const TextPosition here = reader.position();
    input.search_mark = here;
    Program& program = session.search.program;
    if (const char* message = compile_pattern(pattern, program, case_rule(session.options)))
        show_error(screen, message);
    Matcher matcher(program);
    const TextPosition top = display_lines_before(reader, screen.layout, here,
                                                  session.pages.page_lines, input.text_start);
    struct Line {
        TextPosition start;
        std::string shown;
    };
    std::vector<Line> lines;
    reader.seek(input.text_start);
    while (reader.position().offset < top.offset) {
        Line line{reader.position(), ""};
        std::string raw;
        int c = reader.next();
        for (; c != end_of_input && c != '\n'; c = reader.next()) raw += static_cast<char>(c);
        if (c == end_of_input && raw.empty()) break;
        ShownText filter;
        std::vector<uint8_t> out(raw.size() + ShownText::held_capacity);
        int64_t k = filter.feed(reinterpret_cast<const uint8_t*>(raw.data()),
                                static_cast<int64_t>(raw.size()), out.data());
        line.shown.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(k));
        k = filter.finish(out.data());
        line.shown.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(k));
        lines.push_back(line);
    }
    for (size_t i = lines.size(); i-- > 0;) {
        matcher.begin_line();
        matcher.feed(reinterpret_cast<const uint8_t*>(lines[i].shown.data()),
                     static_cast<int64_t>(lines[i].shown.size()));
        const int result = matcher.finish();
        if (result < 0) {
            reader.seek(here);
            show_error(screen, "Regular expression botch");
        }
        if (result == 1 && --count == 0) {
            reader.seek(lines[i < 2 ? 0 : i - 2].start);
            return true;
        }
    }
    reader.seek(here);
    show_error(screen, "Pattern not found");
}

class Search : public ::testing::Test {
protected:
    // A fresh session and console, for the next case of a table.
    void reset() { guard.reset(); }
    Session& session() { return guard.session(); }

    // Moves the input to a place whose line number is known.
    static void start_at(Reader& reader, const std::string& input, int64_t offset) {
        int64_t line = 0;
        for (int64_t i = 0; i < offset; ++i) line += input[i] == '\n';
        ASSERT_TRUE(reader.seek({offset, line}));
    }

    // The search, and what it left. A search that returns false has the
    // pager quit: the quit's last bytes are taken too. With peek, the next
    // raw bytes are read too; an input that can go back is then put back
    // where the search left it, for a search after it.
    Result run(SearchFunction search, const uint8_t* pattern, Input& input, int32_t count,
               bool peek = true) {
        Result r;
        try {
            if (!search(session(), input, pattern, count)) {
                if (search == search_backward) {
                    r.ending = Ending::refused;
                } else {
                    r.ending = Ending::quit;
                    run_to_end(session(), [] { return quit; });
                }
            }
        } catch (const Restart&) {
            r.ending = Ending::restart;
        } catch (const Quit& quit) {
            EXPECT_EQ(quit.status, 0);
            EXPECT_EQ(r.ending, Ending::quit) << "only a search that returns false quits";
        }
        session().screen.out.flush();
        Reader& reader = input.reader;
        r.read_offset = reader.position().offset;
        r.current_line = reader.position().line;
        r.mark = input.search_mark;
        r.message_shown = session().screen.message_shown;
        r.screen = console.screen;
        console.screen.clear();
        r.errors = console.errors;
        console.errors.clear();
        for (int i = 0; peek && i < 24; ++i) {
            int c = reader.stream().get();
            if (c < 0) break;
            r.next += static_cast<char>(c);
        }
        if (peek && r.ending != Ending::quit && reader.can_go_back())
            reader.seek(reader.position());
        return r;
    }

    // One search on a fresh input, begun at the offset from.
    Result search(const std::string& input, const char* pattern, int32_t count = 1,
                  int64_t from = 0) {
        TempInput in(input);
        start_at(in.reader(), input, from);
        return run(search_forward, text(pattern), *in, count);
    }

    // One search on a fresh input that cannot go back, begun at its start.
    Result search_pipe(const std::string& input, const char* pattern, int32_t count = 1) {
        PipeInput in(input);
        return run(search_forward, text(pattern), *in, count);
    }

    // One search back on a fresh input, the reader at here (where the screen
    // ends) and the screen a screenful of page display lines above it.
    Result search_back(const std::string& input, const char* pattern, int32_t count,
                       int64_t here, int32_t page = 2,
                       SearchFunction search = search_backward) {
        TempInput in(input);
        start_at(in.reader(), input, here);
        session().pages.page_lines = page;
        return run(search, text(pattern), *in, count);
    }

    FakeConsole console;
    testing::ConsoleGuard guard{console};
};

const std::string six = "one\ntwo\nthree\nfour\nfive\nsix\n";  // lines at 0 4 8 14 19 24

TEST_F(Search, FoundLineComesUnderTwoLinesOfContext) {
    struct Case {
        const char* name;
        int64_t from;
        const char* pattern;
        int16_t count;
        TextPosition top;  // where the next screenful starts
        bool skipping;
    };
    const Case cases[] = {
        {"match on the first line read", 0, "one", 1, {0, 0}, false},
        {"on the second", 0, "two", 1, {0, 0}, false},
        {"on the third: the screenful still starts at the first", 0, "three", 1, {0, 0}, false},
        {"on the fourth: skipping, from the second", 0, "four", 1, {4, 1}, true},
        {"on the sixth", 0, "^six$", 1, {14, 3}, true},
        {"count 3 counts every line read", 0, "o", 3, {4, 1}, true},
        {"count 2 within three lines", 0, "e", 2, {0, 0}, false},
        {"started further on", 8, "five", 1, {8, 2}, false},
        {"started in the middle of a line", 9, "four", 1, {9, 2}, false},
        {"started further on, skipping", 4, "six", 1, {14, 3}, true},
    };
    for (const Case& c : cases) {
        reset();
        const Result r = search(six, c.pattern, c.count, c.from);
        EXPECT_EQ(r.ending, Ending::found) << c.name;
        EXPECT_EQ(r.read_offset, c.top.offset) << c.name;
        EXPECT_EQ(r.current_line, c.top.line) << c.name;
        EXPECT_EQ(r.next, six.substr(static_cast<size_t>(c.top.offset), 24)) << c.name;
        EXPECT_EQ(r.screen, c.skipping ? "\n...skipping\n" : "") << c.name;
        int64_t from_line = 0;
        for (int64_t i = 0; i < c.from; ++i) from_line += six[i] == '\n';
        EXPECT_EQ(r.mark.offset, c.from) << c.name;
        EXPECT_EQ(r.mark.line, from_line) << c.name;
    }
}

// A line is tested whole, however long: a match anywhere in it is found, ^
// holds only at its real start and $ only at its real end, and it counts as
// one line read, for the context above the found line and for the skip
// message. (The lines of 255 bytes and more here were once read in pieces.)
TEST_F(Search, LinesAreTestedWholeWhateverTheirLength) {
    struct Case {
        const char* name;
        std::string input;
        const char* pattern;
        int16_t count;
        Ending ending;
        TextPosition top;  // found: where the next screenful starts; else where the search began
        bool skipping;
    };
    const std::string x300(300, 'x');
    const std::string a255(255, 'a');
    const std::string y252(252, 'y');
    const std::string mib3(3 << 20, 'q');
    const Case cases[] = {
        {"a match at byte 300", "a\nb\n" + x300 + "N\nc\n", "N", 1, Ending::found, {0, 0}, false},
        {"a match past 255 bytes, two lines down", "a\nb\nc\n" + std::string(250, 'a') + "needle\n",
         "needle", 1, Ending::found, {2, 1}, true},
        {"$ not at the 255th byte", "q\n" + a255 + "zz\nr\nsa\n", "a$", 1, Ending::found,
         {2, 1}, true},
        {"$ at the end of a long line", "q\n" + a255 + "zz\n", "z$", 1, Ending::found, {0, 0},
         false},
        {"^ not at the 256th byte", std::string(255, 'y') + "N\nq\n", "^N", 1, Ending::restart,
         {0, 0}, false},
        {"^ at the start of a long line", "q\n" + x300 + "\n", "^x", 1, Ending::found, {0, 0},
         false},
        {"a run across byte 255 is found, and counted once",
         y252 + "needle\na\nb\nc\nneedle\n", "needle", 2, Ending::found, {252 + 7 + 2, 2},
         true},
        {"a line of 256 bytes is one line", "a\n" + std::string(256, 'y') + "\nz\n", "z", 1,
         Ending::found, {0, 0}, false},
        {"carriage returns at the end of a long line",
         "a\n" + std::string(255, 'y') + "\r\r\nz\nw\n", "w", 1, Ending::found, {2, 1}, true},
        {"both ends of a long line", "a\n" + x300 + "\n", "^x*$", 1, Ending::found, {0, 0}, false},
        {"a line of 3 MiB without a line feed, found at its end", mib3 + "needle", "needle$", 1,
         Ending::found, {0, 0}, false},
        {"a line of 3 MiB without a line feed, not found", mib3, "needle", 1, Ending::restart,
         {0, 0}, false},
        {"a line of 3 MiB, then the match", "a\n" + mib3 + "\nb\nneedle\n", "^needle", 1,
         Ending::found, {2, 1}, true},
    };
    for (const Case& c : cases) {
        reset();
        const Result r = search(c.input, c.pattern, c.count);
        EXPECT_EQ(r.ending, c.ending) << c.name;
        EXPECT_EQ(r.read_offset, c.top.offset) << c.name;
        EXPECT_EQ(r.current_line, c.top.line) << c.name;
        EXPECT_EQ(r.next, c.input.substr(static_cast<size_t>(c.top.offset), 24)) << c.name;
        EXPECT_EQ(r.screen, c.ending == Ending::restart ? standout("Pattern not found")
                            : c.skipping                 ? "\n...skipping\n"
                                                         : "")
            << c.name;
    }
}

// A zero byte is a character of the line like any other: it ends nothing,
// '.' and a negated class match it, a literal or a class does not.
TEST_F(Search, AZeroByteIsACharacter) {
    struct Case {
        std::string input;
        const char* pattern;
        Ending ending;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"abc" + nul + "needle\n", "needle", Ending::found},
        {"abc" + nul + "needle\n", "c.n", Ending::found},
        {"abc" + nul + "needle\n", "c[^x]n", Ending::found},
        {"abc" + nul + "needle\n", "c[a-z]n", Ending::restart},
        {"abc" + nul + "\n", "c$", Ending::restart},
        {"abc" + nul + "\n", "c.$", Ending::found},
        {nul + "x\n", "^x", Ending::restart},
        {"ab" + nul + "ab" + nul + "\n", "\\(ab.\\)\\1", Ending::found},
    };
    for (const Case& c : cases) {
        reset();
        EXPECT_EQ(search(c.input, c.pattern).ending, c.ending) << c.pattern;
    }
}

TEST_F(Search, CarriageReturnsAreDroppedAnywhereInALine) {
    const Result r = search("a\nb\nc\nne\re\rdle\r\n", "needle$");
    EXPECT_EQ(r.ending, Ending::found);
    EXPECT_EQ(r.read_offset, 2);
    EXPECT_EQ(r.current_line, 1);
}

// The search tests the text as it is shown: colour sequences and overstrike
// pairs (as man writes bold and underlined words to a pipe) are not part of
// it. Each line stands after enough plain lines that the block scan, which
// passes over lines without the pattern's bytes, reaches it first.
TEST_F(Search, TheTextAsItIsShownIsSearched) {
    std::string plain;
    for (int i = 0; i < 2000; ++i) plain += "plain line " + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::string line;
        const char* pattern;
        bool found;
    };
    const Case cases[] = {
        {"a bold word", "-h, --h\bhu\bum\bma\ban\bn-readable", "human-readable", true},
        {"an underlined word", "_\bf_\bi_\bl_\be", "^file$", true},
        {"bold and underlined", "_\bx\bxy", "xy", true},
        {"a coloured word", "\x1b[33mcommit\x1b[m 1234", "commit 1234", true},
        {"colours inside a word", "ne\x1b[1;31med\x1b[0mle", "needle", true},
        {"the colour sequence is no text", "\x1b[33mcommit", "33m", false},
        {"nor the backspace of a pair", "a\ba", "a.a", false},
        {"any other backspace stays", "ab\bc", "b.c", true},
        {"another escape sequence stays", "a\x1b[2Jb", "a.\\[2Jb", true},
    };
    for (const Case& c : cases) {
        reset();
        const Result r = search(plain + c.line + "\nafter\n", c.pattern);
        EXPECT_EQ(r.ending == Ending::found, c.found) << c.name;
    }
}

// Piped input kept as it is read can go back, and is searched as a file is:
// the found line under two lines of context, and a failure leaves the input
// where the search began.
TEST_F(Search, AKeptPipeIsSearchedAsAFileIs) {
    struct Case {
        const char* pattern;
        int16_t count;
    };
    const Case cases[] = {
        {"two", 1},     {"^six$", 1},    {"o", 3},          {"needle", 1},
        {"nowhere", 1}, {"\\(", 1},      {"\\(i\\)\\2", 1},
    };
    std::string input;
    for (int i = 0; i < 3000; ++i) input += six;  // more than a buffer before the needle
    input += "needle\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        reset();
        const Result from_file = search(input, c.pattern, c.count);
        reset();
        PipeInput pipe(input, true);
        pipe->piped = true;  // as while the piped input is paged
        const Result from_pipe = run(search_forward, text(c.pattern), *pipe, c.count);
        EXPECT_EQ(from_pipe, from_file);
    }
}

// What an input that cannot go back has passed is gone: the found line is
// shown whole on its own, and the input goes on after it.
TEST_F(Search, AnInputThatCannotGoBackShowsTheFoundLineAndGoesOnAfterIt) {
    struct Case {
        const char* name;
        std::string input;
        const char* pattern;
        int16_t prompt_width;
        std::string screen;
        int64_t read_offset;
        int64_t current_line;
    };
    const std::string x300(300, 'x');
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"on the first line read", "one\ntwo\nthree\n", "one", 0, "one\n", 4, 1},
        {"on the second: skipping", "one\ntwo\nthree\n", "two", 0, "\n...skipping\ntwo\n", 8, 2},
        {"the prompt standing is erased", "one\ntwo\n", "^o", 4, "\r\x1b[Kone\n", 4, 1},
        // The read that met the end of the input takes nothing: all 7 bytes.
        {"a last line without a line feed", "one\ntwo", "two$", 0, "\n...skipping\ntwo\n", 7, 1},
        {"a long line, matched at its start, shown whole", x300 + "\nrest\n", "^x", 0,
         x300 + "\n", 301, 1},
        {"its carriage returns dropped, its zero bytes shown as ^@", "a\rb" + nul + "c\r\nrest\n",
         "b.c$", 0, "ab^@c\n", 7, 1},
        {"nothing of it acts on the terminal", "t\x1b]2;x\an\n", "t", 0, "t^[]2;x^Gn\n", 9, 1},
    };
    for (const Case& c : cases) {
        reset();
        session().screen.prompt_width = c.prompt_width;
        const Result r = search_pipe(c.input, c.pattern);
        EXPECT_EQ(r.ending, Ending::found) << c.name;
        EXPECT_EQ(r.screen, c.screen) << c.name;
        EXPECT_EQ(r.read_offset, c.read_offset) << c.name;
        EXPECT_EQ(r.current_line, c.current_line) << c.name;
        const size_t at = std::min(c.input.size(), static_cast<size_t>(c.read_offset));
        EXPECT_EQ(r.next, c.input.substr(at)) << c.name;
    }
}

// The message is flushed before the quit: with no prompt standing the quit
// writes only its line feed and ends, so the message would be lost.
TEST_F(Search, AnInputThatCannotGoBackNotFoundTellsAndQuits) {
    const Result r = search_pipe("one\ntwo\n", "three");
    EXPECT_EQ(r.ending, Ending::quit);
    EXPECT_EQ(r.screen, "\nPattern not found\n");
    EXPECT_EQ(r.errors, "\n");
}

TEST_F(Search, NotFoundRestoresTheInputAndMovesTheMark) {
    struct Case {
        const char* name;
        std::string input;
        int64_t from;
        const char* pattern;
        int16_t count;
        int16_t prompt_width;
        std::string screen;
    };
    const std::string message = standout("Pattern not found");
    const Case cases[] = {
        {"nowhere after the start", six, 8, "one", 1, 0, message},
        {"fewer matches than the count", six, 0, "o", 4, 0, message},
        {"the prompt standing is erased", six, 4, "zz", 1, 5, "\r\x1b[K" + message},
        {"an empty input", "", 0, "x", 1, 0, message},
        {"from the middle of a line", six, 10, "thr", 1, 0, message},
    };
    for (const Case& c : cases) {
        reset();
        session().screen.prompt_width = c.prompt_width;
        const Result r = search(c.input, c.pattern, c.count, c.from);
        int64_t line = 0;
        for (int64_t i = 0; i < c.from; ++i) line += c.input[i] == '\n';
        EXPECT_EQ(r.ending, Ending::restart) << c.name;
        EXPECT_EQ(r.screen, c.screen) << c.name;
        EXPECT_EQ(r.read_offset, c.from) << c.name;
        EXPECT_EQ(r.current_line, line) << c.name;
        EXPECT_EQ(r.next, c.input.substr(static_cast<size_t>(c.from), 24)) << c.name;
        EXPECT_EQ(r.mark.offset, c.from) << c.name;
        EXPECT_EQ(r.mark.line, line) << c.name;
        EXPECT_EQ(r.message_shown, true) << c.name;
        EXPECT_EQ(session().screen.prompt_width, 17) << c.name;
    }
}

TEST_F(Search, SearchStartedAtTheEndReadsNothing) {
    TempInput in(six);
    while (in.reader().next() != end_of_input) {
    }
    ASSERT_EQ(in.reader().position().line, 6);
    const int64_t end = in.reader().position().offset;
    ASSERT_TRUE(in.reader().stream().at_eof());
    const Result r = run(search_forward, text("one"), *in, 1);
    EXPECT_EQ(r.ending, Ending::restart);
    EXPECT_EQ(r.screen, standout("Pattern not found"));
    EXPECT_EQ(r.read_offset, end);
    EXPECT_EQ(r.current_line, 6);
    EXPECT_EQ(r.mark.offset, end);
    EXPECT_EQ(r.mark.line, 6);
}

// An input that ends in a line feed has no empty line after it; a real empty
// line, and a last line without a line feed, are lines.
TEST_F(Search, TheEndOfInputIsNoLine) {
    struct Case {
        std::string input;
        const char* pattern;
        Ending ending;
        TextPosition top;
    };
    const Case cases[] = {
        {"a\nb\n", "^$", Ending::restart, {0, 0}},
        {"", "^$", Ending::restart, {0, 0}},
        {"\n", "^$", Ending::found, {0, 0}},
        {"a\nb\nc\n\n", "^$", Ending::found, {2, 1}},
        {"a\nb\nc\nd", "d$", Ending::found, {2, 1}},
        {"a\nb\nc\nd\n", "^.*$", Ending::found, {0, 0}},
    };
    for (const Case& c : cases) {
        reset();
        const Result r = search(c.input, c.pattern);
        EXPECT_EQ(r.ending, c.ending) << c.input;
        EXPECT_EQ(r.read_offset, c.top.offset) << c.input;
        EXPECT_EQ(r.current_line, c.top.line) << c.input;
    }
}

TEST_F(Search, ARefusedPatternLeavesTheInputUnmoved) {
    struct Case {
        const char* pattern;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "No previous regular expression"},
        {"", "No previous regular expression"},
        {"\\(a", "unmatched \\("},
        {"[a", "missing ]"},
        {"a\\", "trailing \\"},
    };
    for (const Case& c : cases) {
        reset();
        TempInput in(six);
        start_at(in.reader(), six, 8);
        const Result r = run(search_forward, c.pattern ? text(c.pattern) : nullptr, *in, 1);
        EXPECT_EQ(r.ending, Ending::restart) << c.message;
        EXPECT_EQ(r.screen, standout(c.message));
        EXPECT_EQ(r.read_offset, 8) << c.message;
        EXPECT_EQ(r.current_line, 2) << c.message;
        EXPECT_EQ(r.next, six.substr(8, 24)) << c.message;
        EXPECT_EQ(r.mark.offset, 8) << c.message;
        EXPECT_EQ(r.mark.line, 2) << c.message;
    }
}

TEST_F(Search, NoPatternRepeatsThePreviousOne) {
    TempInput in(six);
    ASSERT_EQ(run(search_forward, text("^f"), *in, 1).ending, Ending::found);
    EXPECT_EQ(in.reader().position().offset, 4) << "four, two lines below two";
    in.reader().skip_lines(3);
    const Result r = run(search_forward, nullptr, *in, 1);
    EXPECT_EQ(r.ending, Ending::found);
    EXPECT_EQ(r.read_offset, 19) << "five, the first line read";
    EXPECT_EQ(r.current_line, 4);
}

// A line the program cannot be run on ends the search with the botch. An
// input that can go back is taken back to where the search began, as when
// nothing is found (it once stood after that line, the lines before it
// passed unseen); one that cannot stands after that line.
TEST_F(Search, BotchEndsTheSearch) {
    struct Case {
        const char* name;
        std::string input;
        std::string pattern;
        bool pipe;
        Ending ending;
        int64_t offset;  // where the input stands afterwards, at line
        int64_t line;
        std::string next;
    };
    const std::string unended = "xx\nabab\nzz\n";
    const std::string five_groups =
        "^\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3\\4\\5c";
    const std::string hard = "xx\n" + std::string(253, 'a') + "c\nzz\n";
    const std::string too_long(Matcher::kept_line_limit + 1, 'a');
    const Case cases[] = {
        {"a group without an end, on a file", unended, "\\(a\\)b\\1\\2", false, Ending::restart,
         0, 0, unended},
        {"a group without an end, on a pipe", unended, "\\(a\\)b\\1\\2", true, Ending::restart,
         8, 2, "zz\n"},
        {"the step budget spent, on a file", hard, five_groups, false, Ending::restart, 0, 0,
         hard.substr(0, 24)},
        {"the step budget spent, on a pipe", hard, five_groups, true, Ending::restart, 258, 2,
         "zz\n"},
        {"a line too long to keep for the backtracker", "x\n" + too_long + "b\nab\n",
         "\\(a\\)\\1*b", false, Ending::restart, 0, 0, "x\n" + too_long.substr(0, 22)},
    };
    for (const Case& c : cases) {
        reset();
        const Result r = c.pipe ? search_pipe(c.input, c.pattern.c_str())
                                : search(c.input, c.pattern.c_str());
        EXPECT_EQ(r.ending, c.ending) << c.name;
        EXPECT_EQ(r.screen, standout("Regular expression botch")) << c.name;
        EXPECT_EQ(r.read_offset, c.offset) << c.name;
        EXPECT_EQ(r.current_line, c.line) << c.name;
        EXPECT_EQ(r.next, c.next) << c.name;
        EXPECT_EQ(r.mark.offset, 0) << c.name;
    }
}

// Bounds give -1 only where the verdict needs them: a long line that the
// rest of the program rules out, and a short hard line the backtracker
// settles within its budget, are no botch.
TEST_F(Search, BoundsBotchOnlyWhereTheyAreReached) {
    const std::string too_long(Matcher::kept_line_limit + 1, 'a');
    EXPECT_EQ(search("x\n" + too_long + "\nab\n", "\\(a\\)\\1*b").ending, Ending::found);
    reset();
    EXPECT_EQ(search("x\n" + too_long + "\n", "\\(a\\)\\1*b").screen,
              standout("Pattern not found"));
    reset();
    const Result r = search(std::string(253, 'a') + "c\n" + std::string(254, 'a') + "c\n",
                            "^\\(a*\\)\\(a*\\)\\1\\2c");
    EXPECT_EQ(r.ending, Ending::found);
    EXPECT_EQ(r.read_offset, 0);
}

// With output redirected the copy must hold the input and nothing else: a
// failure goes to standard error as a line of text, the input counts as
// failed and is taken back to where the search began, and the copy goes on
// from the restart point. What a found line writes (the skip message) stays.
TEST_F(Search, WithOutputRedirectedFailuresGoToStandardError) {
    struct Case {
        const char* name;
        const char* pattern;
        bool pipe;
        Ending ending;
        std::string screen;
        std::string errors;
        int64_t offset;  // -1: wherever the input ended
        bool failed;
    };
    const Case cases[] = {
        {"not found", "nowhere", false, Ending::restart, "", "leaf: Pattern not found\n", 4, true},
        {"refused", "\\(", false, Ending::restart, "", "leaf: unmatched \\(\n", 4, true},
        {"no previous pattern", "", false, Ending::restart, "",
         "leaf: No previous regular expression\n", 4, true},
        {"botch", "\\1", false, Ending::restart, "", "leaf: Regular expression botch\n", 4, true},
        {"found", "six", false, Ending::found, "\n...skipping\n", "", 14, false},
        {"not found on an input that cannot go back: no quit", "nowhere", true, Ending::restart,
         "", "leaf: Pattern not found\n", -1, true},
    };
    for (const Case& c : cases) {
        reset();
        session().output_redirected = true;
        const Result r = c.pipe ? search_pipe(six, c.pattern) : search(six, c.pattern, 1, 4);
        EXPECT_EQ(r.ending, c.ending) << c.name;
        EXPECT_EQ(r.screen, c.screen) << c.name;
        EXPECT_EQ(r.errors, c.errors) << c.name;
        if (c.offset >= 0) {
            EXPECT_EQ(r.read_offset, c.offset) << c.name;
            EXPECT_EQ(r.next, six.substr(static_cast<size_t>(c.offset), 24)) << c.name;
        }
        EXPECT_EQ(r.message_shown, false) << c.name;
        EXPECT_EQ(session().input_failed, c.failed) << c.name;
    }
}

// --- the block scan against the line-by-line reading -------------------------

// Text lines made of the needle's letters, with needles whole, broken by
// carriage returns, at piece boundaries and around the stream's buffer ends.
std::string generated_input(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    auto filler = [&](int length) {
        static const char letters[] = "abdelnx ";
        std::string s;
        for (int i = 0; i < length; ++i) s += letters[pick(sizeof letters - 1)];
        return s;
    };
    const int64_t block = InputStream::buffer_size;
    std::string input;
    int64_t next_boundary = block;
    while (input.size() < static_cast<size_t>(3 * block + 5000)) {
        // Near a buffer boundary, something that straddles it.
        const int64_t to_boundary = next_boundary - static_cast<int64_t>(input.size());
        if (to_boundary < 300) {
            const int shift = pick(9);
            const std::string straddler[] = {"needle", "nee\rdle", "\r\n", "needle\r\n"};
            const std::string& s = straddler[pick(4)];
            if (to_boundary > shift + 1) {
                input += filler(static_cast<int>(to_boundary - shift - 1)) + "\n";
                input += s + filler(pick(5)) + "\n";
            }
            next_boundary += block;
            continue;
        }
        switch (pick(14)) {
        case 0: input += filler(pick(8)) + "needle" + filler(pick(8)) + "\n"; break;
        case 1: input += filler(pick(6)) + "nee\rdle\n"; break;
        case 2: input += "needle" + std::string(1 + pick(3), '\r') + "\n"; break;
        case 3: input += "\rneedle\n"; break;
        case 4: input += "\n"; break;
        case 5: {
            const int lengths[] = {254, 255, 256, 509, 510, 511, 700};
            const int length = lengths[pick(7)];
            std::string line = filler(length);
            // Across the first piece boundary, or near it.
            if (pick(2)) line.replace(static_cast<size_t>(245 + pick(length - 250)), 6, "needle");
            input += line + (pick(3) == 0 ? "\r\n" : "\n");
            break;
        }
        case 6: input += filler(pick(5)) + std::string("\0needle", 7) + "\n"; break;
        case 7: input += filler(pick(30)) + "\r\r\n"; break;
        case 8: input += "neeedle ned nedle\n"; break;
        case 9: input += "needle" + filler(pick(4)) + "needle\n"; break;
        default: input += filler(pick(60)) + "\n"; break;
        }
    }
    if (pick(2)) input += "needle";  // a last line without a line feed
    return input;
}

TEST_F(Search, BlockScanAgreesWithTheLineReader) {
    const char* patterns[] = {"needle", "[n]eedle", ".*needle", "^needle", "needle$",
                              "e*dle",  "l",        "x*",       "^$",       "needle.*needle",
                              "d\\(l\\)e"};
    const int16_t counts[] = {1, 2, 9};
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const std::string input = generated_input(seed);
        for (const char* pattern : patterns) {
            for (int16_t count : counts) {
                for (int piped = 0; piped < 2; ++piped) {
                    std::vector<Result> steps[2];
                    for (int which = 0; which < 2; ++which) {
                        std::unique_ptr<TempInput> file;
                        std::unique_ptr<PipeInput> pipe;
                        if (piped) {
                            pipe = std::make_unique<PipeInput>(input);
                        } else {
                            file = std::make_unique<TempInput>(input);
                        }
                        Input& in = piped ? **pipe : **file;
                        reset();
                        // Search after search through the whole input, each
                        // from a little past where the last one stopped.
                        const uint8_t* p = text(pattern);
                        for (int step = 0; step < 400; ++step) {
                            Result r = run(which == 0 ? search_forward : reference_search, p,
                                           in, count, !piped);
                            steps[which].push_back(r);
                            if (r.ending != Ending::found) break;
                            if (!piped) in.reader.skip_lines(3);
                            p = nullptr;
                        }
                    }
                    ASSERT_EQ(steps[0].size(), steps[1].size())
                        << "seed " << seed << " /" << pattern << " count " << count
                        << (piped ? " piped" : "");
                    for (size_t i = 0; i < steps[0].size(); ++i)
                        ASSERT_EQ(steps[0][i], steps[1][i])
                            << "seed " << seed << " /" << pattern << " count " << count
                            << (piped ? " piped" : "") << " search " << i;
                    EXPECT_GT(steps[0].size(), 1u) << "/" << pattern << ": no match to compare";
                }
            }
        }
    }
}

// Whatever stands across the end of the stream's first buffer is read as the
// line reader reads it, a run split by it too. Lines of filler lead up to the
// buffer's end, the placed text begins a few bytes or some hundreds before
// it, and the search starts at 0 so that the buffer ends where the placement
// expects.
TEST_F(Search, BlockScanAcrossTheBufferEnd) {
    struct Case {
        const char* name;
        std::string placed;
        const char* pattern;
    };
    const std::string y300(300, 'y');
    const int64_t block = InputStream::buffer_size;
    const std::string y_block(static_cast<size_t>(block), 'y');
    const Case cases[] = {
        {"a whole needle", "needle\n", "needle"},
        {"a needle joined by a carriage return", "nee\rdle\n", "needle"},
        {"a carriage return line end", "xneedle\r\n", "needle$"},
        {"a long line with the needle at byte 252",
         std::string(252, 'y') + "needle" + y300 + "\nneedle\n", "needle"},
        {"a long line with the needle at byte 300", y300 + "needle\n", "needle"},
        {"a long line that does not match", y300 + "\nabc\nneedle\n", "needle"},
        {"a line of 255 bytes", std::string(255, 'y') + "\nneedle\n", "needle"},
        {"a line of 256 bytes", std::string(256, 'y') + "\nneedle\n", "needle"},
        {"a line over a buffer long, the needle in the next buffer or across its end",
         y_block + "needle\nabc\n", "needle"},
        {"a line over a buffer long that does not match", y_block + "\nneedle\n", "needle"},
        {"a line over a buffer long, anchored at both ends", y_block + "\n", "^y*$"},
        {"carriage returns before a line feed", "abc\r\r\r\nneedle\n", "needle"},
        {"an empty line", "\n\nneedle\n", "^$"},
        {"the line after", "abc\nneedle\n", "needle"},
        {"a needle as the last line without a line feed", "needle", "needle"},
    };
    for (const Case& c : cases) {
        // Starts just before the end, and some hundreds of bytes before it.
        for (int64_t before : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 254, 255, 256, 257, 300, 303}) {
            std::string input;
            while (static_cast<int64_t>(input.size()) + 50 < block - before)
                input += std::string(39, 'a') + "\n";
            input += std::string(static_cast<size_t>(block - before - 1) - input.size(), 'b');
            input += "\n" + c.placed + "tail\n";
            Result results[2];
            for (int which = 0; which < 2; ++which) {
                reset();
                TempInput in(input);
                results[which] =
                    run(which == 0 ? search_forward : reference_search, text(c.pattern), *in, 1);
            }
            EXPECT_EQ(results[1].ending, Ending::found) << c.name << ", " << before << " before";
            ASSERT_EQ(results[0], results[1]) << c.name << ", " << before << " before";
        }
    }
}

// Started anywhere, even inside a line or a carriage return run, the scan
// reads what the line reader reads.
TEST_F(Search, BlockScanFromAnyPlace) {
    const std::string input = generated_input(7);
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i) {
        const auto from = static_cast<int64_t>(random() % input.size());
        Result results[2];
        for (int which = 0; which < 2; ++which) {
            reset();
            TempInput in(input);
            start_at(in.reader(), input, from);
            results[which] =
                run(which == 0 ? search_forward : reference_search, text("needle"), *in, 3);
        }
        ASSERT_EQ(results[0], results[1]) << "from " << from;
    }
}


// ---- the search back -------------------------------------------------------------

// The lines above the screen's top are tested from the nearest back, and the
// one found comes under two lines of context (fewer at the text's start).
// Found or not, the mark moves to where the command was given; not found,
// the input stays there.
TEST_F(Search, BackFindsTheNearestMatchAboveTheScreen) {
    struct Case {
        const char* name;
        int64_t here;  // where the screen of two lines ends
        const char* pattern;
        int32_t count;
        Ending ending;
        TextPosition top;  // found: where the next screenful starts
    };
    // six: lines at 0 4 8 14 19 24, its end at 28.
    const Case cases[] = {
        {"the nearest above the screen, under two and three", 28, "o", 1, Ending::found, {4, 1}},
        {"the second going back", 28, "o", 2, Ending::found, {0, 0}},
        {"the third, the first line", 28, "o", 3, Ending::found, {0, 0}},
        {"fewer matches than the count", 28, "o", 4, Ending::restart, {28, 6}},
        {"the lines on the screen are not tested", 28, "five", 1, Ending::restart, {28, 6}},
        {"nor those below it", 19, "six", 1, Ending::restart, {19, 4}},
        {"anchored: three, under one and two", 28, "^t", 1, Ending::found, {0, 0}},
        {"the screen at the start of the text", 8, "o", 1, Ending::restart, {8, 2}},
        {"a screen shorter than the page", 4, "one", 1, Ending::restart, {4, 1}},
    };
    for (const Case& c : cases) {
        reset();
        const Result r = search_back(six, c.pattern, c.count, c.here);
        EXPECT_EQ(r.ending, c.ending) << c.name;
        EXPECT_EQ(r.read_offset, c.top.offset) << c.name;
        EXPECT_EQ(r.current_line, c.top.line) << c.name;
        EXPECT_EQ(r.next, six.substr(static_cast<size_t>(c.top.offset), 24)) << c.name;
        EXPECT_EQ(r.screen, c.ending == Ending::found ? "" : standout("Pattern not found"))
            << c.name;
        EXPECT_EQ(r.mark.offset, c.here) << c.name;
    }
}

// A folded line whose first rows are above the screen begins above its top:
// it is tested, whole. Unfolded it is on the screen.
TEST_F(Search, BackTestsTheLineThatHoldsTheTopWhole) {
    // p q r at 0 2 4, a hundred x at 6 (its second row at 86), c at 107, d
    // at 109. The screen of two rows ends before d: c and the x's second row.
    const std::string input = "p\nq\nr\n" + std::string(100, 'x') + "\nc\nd\n";
    struct Case {
        const char* pattern;
        bool fold;
        Ending ending;
        TextPosition top;
    };
    const Case cases[] = {
        {"^x*$", true, Ending::found, {2, 1}},
        {"r", true, Ending::found, {0, 0}},
        {"c", true, Ending::restart, {109, 5}},
        {"^x*$", false, Ending::restart, {109, 5}},
        {"r", false, Ending::found, {0, 0}},
    };
    for (const Case& c : cases) {
        reset();
        session().screen.layout.fold_lines = c.fold;
        const Result r = search_back(input, c.pattern, 1, 109);
        EXPECT_EQ(r.ending, c.ending) << c.pattern << (c.fold ? "" : ", not folded");
        EXPECT_EQ(r.read_offset, c.top.offset) << c.pattern;
        EXPECT_EQ(r.current_line, c.top.line) << c.pattern;
    }
}

// The start of the text (after a form feed that begins a file) is as far as
// the search goes back, and as high as the context reaches.
TEST_F(Search, BackStopsAtTheStartOfTheText) {
    const std::string input = "\fone\ntwo\nthree\nfour\n";  // lines at 1 5 9 15, the end at 20
    for (const char* pattern : {"one", "\f"}) {
        reset();
        TempInput in(input);
        in->text_start = {1, 0};
        start_at(in.reader(), input, 20);
        session().pages.page_lines = 1;
        const Result r = run(search_backward, text(pattern), *in, 1);
        if (pattern[0] == 'o') {
            EXPECT_EQ(r.ending, Ending::found);
            EXPECT_EQ(r.read_offset, 1);
            EXPECT_EQ(r.current_line, 0);
        } else {
            EXPECT_EQ(r.ending, Ending::restart) << "the form feed is before the text";
            EXPECT_EQ(r.read_offset, 20);
        }
    }
}

// A refused pattern, no previous one, or a line that cannot be tested leave
// the input where the command was given, the mark moved there.
TEST_F(Search, BackFailuresLeaveTheInputWhereItStood) {
    struct Case {
        const char* pattern;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "No previous regular expression"},
        {"\\(a", "unmatched \\("},
        {"\\(o\\)\\2", "Regular expression botch"},
    };
    for (const Case& c : cases) {
        reset();
        TempInput in(six);
        start_at(in.reader(), six, 28);
        session().pages.page_lines = 2;
        const Result r = run(search_backward, c.pattern ? text(c.pattern) : nullptr, *in, 1);
        EXPECT_EQ(r.ending, Ending::restart) << c.message;
        EXPECT_EQ(r.screen, standout(c.message));
        EXPECT_EQ(r.read_offset, 28) << c.message;
        EXPECT_EQ(r.current_line, 6) << c.message;
        EXPECT_EQ(r.next, "") << c.message;
        EXPECT_EQ(r.mark.offset, 28) << c.message;
    }
}

// Piped input that is kept goes back as a file does; one that cannot be kept
// gets the bell, and nothing moves, the mark neither.
TEST_F(Search, BackOnPipedInput) {
    std::string input;
    for (int i = 0; i < 3000; ++i) input += six;  // more than a buffer
    for (int kept = 0; kept < 2; ++kept) {
        reset();
        PipeInput pipe(input, kept);
        Reader& reader = pipe->reader;
        reader.skip_lines(6 * 3000);
        const TextPosition end = reader.position();
        session().pages.page_lines = 2;
        const Result r = run(search_backward, text("^t"), *pipe, 1);
        if (kept) {
            EXPECT_EQ(r.ending, Ending::found);
            EXPECT_EQ(r.read_offset, end.offset - 28);
            EXPECT_EQ(r.current_line, end.line - 6) << "under one and two, the last six's";
        } else {
            EXPECT_EQ(r.ending, Ending::refused);
            EXPECT_EQ(r.errors, "\a");
            EXPECT_EQ(r.read_offset, end.offset);
            EXPECT_EQ(r.mark.offset, 0) << "the mark stays";
        }
    }
}

// Text as in generated_input, and lines longer than a buffer, coloured and
// overstruck lines (shown without their sequences) and carriage returns
// before them.
std::string generated_back_input(uint32_t seed) {
    std::mt19937 random(seed);
    std::string input = generated_input(seed);
    const std::string long_line(static_cast<size_t>(InputStream::buffer_size) + 700, 'y');
    const std::string extras[] = {
        long_line + "needle\n", "needle" + long_line + "\n", long_line + "\n",
        "ne\x1b[1med\x1b[0mle\n", "n\bne\bee\bedle\n", "\x1b[33mxneedle\x1b[m\r\n",
        std::string(static_cast<size_t>(2 * InputStream::buffer_size), 'z') + "\n"};
    for (const std::string& extra : extras) {
        const size_t at = input.find('\n', random() % input.size());
        if (at != std::string::npos) input.insert(at + 1, extra);
    }
    return input;
}

// Searched back from many places, with every count, the blocks read backward
// give what a plain reading of every line from the start gives.
TEST_F(Search, BackAgreesWithTheLineByLineReading) {
    const char* patterns[] = {"needle", "[n]eedle", "^needle", "needle$", "e*dle", "x*",
                              "^$",     "ne.*dle",  "d\\(l\\)e", "yneedle", "[0-9]"};
    const int32_t counts[] = {1, 2, 9};
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        const std::string input = generated_back_input(seed);
        std::mt19937 random(seed);
        std::vector<int64_t> places = {static_cast<int64_t>(input.size())};
        for (int i = 0; i < 6; ++i)
            places.push_back(static_cast<int64_t>(random() % input.size()));
        for (const char* pattern : patterns) {
            for (int32_t count : counts) {
                for (int64_t here : places) {
                    Result results[2];
                    for (int which = 0; which < 2; ++which) {
                        reset();
                        results[which] = search_back(input, pattern, count, here, 5,
                                                     which == 0 ? search_backward
                                                                : reference_backward);
                    }
                    ASSERT_EQ(results[0], results[1])
                        << "seed " << seed << " ?" << pattern << " count " << count
                        << " from " << here;
                }
            }
        }
    }
}

// ---- the case of letters -----------------------------------------------------------

// -i: a pattern without capitals (escaped or in a class included) ignores
// case, one with a capital keeps it; -I: case never counts; both: -I. The
// same in classes, ranges and negated classes, in both directions; only the
// ASCII letters have cases.
TEST_F(Search, LettersFollowTheCaseOptions) {
    struct Case {
        const char* pattern;
        const char* line;
        bool exact, smart, ignore;  // found without options, with -i, with -I
    };
    const Case cases[] = {
        {"needle", "a NEEDLE", false, true, true},
        {"Needle", "a needle", false, false, true},
        {"Needle", "a Needle", true, true, true},
        {"needle", "a needle", true, true, true},
        {"[a-z]x", "AX", false, true, true},
        {"[A-Z]x", "ax", false, false, true},
        {"[^a]x", "Ax", true, false, false},
        {"\\Qx", "qx", false, false, true},
        {"n[e]e.le", "NEEDLE", false, true, true},
        {"a1_", "A1_", false, true, true},
        {"\xc3\xa9", "\xc3\x89", false, false, false},  // é is not É
    };
    struct Rule {
        bool smart;
        bool ignore;
    };
    const Rule rules[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        for (const Rule& rule : rules) {
            const bool expected = rule.ignore ? c.ignore : rule.smart ? c.smart : c.exact;
            for (int back = 0; back < 2; ++back) {
                SCOPED_TRACE(std::string(c.pattern) + " in " + c.line + (rule.smart ? " -i" : "") +
                             (rule.ignore ? " -I" : "") + (back ? " back" : ""));
                reset();
                session().options.smart_case = rule.smart;
                session().options.ignore_case = rule.ignore;
                Result r;
                if (back) {
                    const std::string input = std::string(c.line) + "\nx\ny\nz\n";
                    r = search_back(input, c.pattern, 1, static_cast<int64_t>(input.size()));
                } else {
                    r = search("x\n" + std::string(c.line) + "\ny\n", c.pattern);
                }
                EXPECT_EQ(r.ending == Ending::found, expected);
            }
        }
    }
}

// Ignoring case, the block scan and the line reader agree, on text of both
// cases.
TEST_F(Search, BlockScanIgnoringCaseAgreesWithTheLineReader) {
    std::string input = generated_input(4);
    std::mt19937 random(4);
    for (char& c : input) {
        if (c >= 'a' && c <= 'z' && random() % 3 == 0) c = static_cast<char>(c - 'a' + 'A');
    }
    const char* patterns[] = {"needle", "[n]EEdle", "ne.*dle", "nEEDLE"};
    for (const char* pattern : patterns) {
        for (int rule = 0; rule < 2; ++rule) {
            std::vector<Result> steps[2];
            for (int which = 0; which < 2; ++which) {
                reset();
                session().options.smart_case = rule == 0;
                session().options.ignore_case = rule == 1;
                TempInput in(input);
                const uint8_t* p = text(pattern);
                for (int step = 0; step < 200; ++step) {
                    const Result r =
                        run(which == 0 ? search_forward : reference_search, p, *in, 3);
                    steps[which].push_back(r);
                    if (r.ending != Ending::found) break;
                    in.reader().skip_lines(3);
                    p = nullptr;
                }
            }
            ASSERT_EQ(steps[0], steps[1]) << pattern << (rule == 0 ? " -i" : " -I");
            EXPECT_GT(steps[0].size(), 2u) << pattern;
        }
    }
}

// ---- the budget of a command ---------------------------------------------------------

// Lines on which the backtracker works hard, each within its own budget, add
// up: the command stops with the botch once it has spent its own, and the
// input goes back where it began. Fewer such lines pass, and ordinary lines
// with back-references never count against it however many there are.
TEST_F(Search, TheCommandHasABudgetForTheMatchersWork) {
    // Some three million steps each, of the four the line may take.
    const std::string hard(901, 'a');
    const char* pattern = "^\\(a*\\)\\(a*\\)\\2\\1$";
    std::string many;
    for (int i = 0; i < 200; ++i) many += hard + "\n";
    std::string few = "x\n";
    for (int i = 0; i < 20; ++i) few += hard + "\n";
    few += "aa\n";
    std::string ordinary;
    for (int i = 0; i < 30000; ++i) ordinary += "abc abc abc abd\n";

    Result r = search(many, pattern);
    EXPECT_EQ(r.ending, Ending::restart);
    EXPECT_EQ(r.screen, standout("Regular expression botch"));
    EXPECT_EQ(r.read_offset, 0);

    reset();
    r = search_back(many, pattern, 1, static_cast<int64_t>(many.size()));
    EXPECT_EQ(r.ending, Ending::restart);
    EXPECT_EQ(r.screen, standout("Regular expression botch"));
    EXPECT_EQ(r.read_offset, static_cast<int64_t>(many.size())) << "back where it was given";

    reset();
    r = search(few, pattern);
    EXPECT_EQ(r.ending, Ending::found) << r.screen;
    EXPECT_EQ(r.current_line, 19) << "two lines above aa";

    reset();
    r = search(ordinary, "\\(abc\\) \\1 \\1x");
    EXPECT_EQ(r.ending, Ending::restart);
    EXPECT_EQ(r.screen, standout("Pattern not found"));
}

}  // namespace
}  // namespace leaf
