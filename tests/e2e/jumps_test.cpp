// Going to a line, a share of the bytes and the end, end to end: the screen
// drawn from the new top, and the line number (=, :f) and the percentage
// afterwards as a count of the whole file gives them, also where leaf did
// not read up to the place (End, a share of the bytes); and the note, and the
// cancel, of a wait that takes long.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

// Lines "line N", every seventh of them 150 characters long, so that it
// folds (never exactly at a width: its rows never fill the last one).
std::vector<std::string> mixed_lines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        std::string line = "line " + std::to_string(i);
        if (i % 7 == 0) line += " " + std::string(150 - line.size() - 1, 'x');
        lines.push_back(line);
    }
    return lines;
}

std::string text_of(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The file as the screen shows it: its rows at a width, each with the line
// it belongs to (counted from 0) and its offset.
struct Row {
    int64_t line = 0;
    int64_t offset = 0;
    std::string text;
};

class File {
public:
    File(int count, int width) : lines_(mixed_lines(count)) {
        int64_t offset = 0;
        for (size_t i = 0; i < lines_.size(); ++i) {
            const std::string& line = lines_[i];
            starts_.push_back(offset);
            const size_t pieces = line.empty() ? 1 : (line.size() + width - 1) / width;
            for (size_t k = 0; k < pieces; ++k)
                rows_.push_back({static_cast<int64_t>(i), offset + static_cast<int64_t>(k) * width,
                                 line.substr(k * width, static_cast<size_t>(width))});
            offset += static_cast<int64_t>(line.size()) + 1;
        }
        size_ = offset;
    }
    const std::vector<std::string>& lines() const { return lines_; }
    std::string text() const { return text_of(lines_); }
    int64_t size() const { return size_; }
    // The first row of a line, the row that holds an offset.
    size_t first_row(int64_t line) const {
        size_t r = 0;
        while (rows_[r].line < line) ++r;
        return r;
    }
    size_t row_at(int64_t offset) const {
        size_t r = 0;
        while (r + 1 < rows_.size() && rows_[r + 1].offset <= offset) ++r;
        return r;
    }
    size_t last_screenful(int page) const {
        return rows_.size() > static_cast<size_t>(page) ? rows_.size() - static_cast<size_t>(page) : 0;
    }
    const Row& row(size_t r) const { return rows_[r]; }
    size_t row_count() const { return rows_.size(); }
    // Where the reader stands once the rows before r are shown: the line it
    // is in and the offset; the end after the last.
    Row place(size_t r) const {
        return r < rows_.size() ? rows_[r] : Row{static_cast<int64_t>(lines_.size()), size_, ""};
    }
    int64_t line_start(int64_t line) const { return starts_[static_cast<size_t>(line)]; }
    int64_t share(int percent) const { return size_ / 100 * percent + size_ % 100 * percent / 100; }
    std::string percent_at(int64_t offset) const {
        return "(" + std::to_string(offset * 100 / size_) + "%)";
    }

private:
    std::vector<std::string> lines_;
    std::vector<int64_t> starts_;
    std::vector<Row> rows_;
    int64_t size_ = 0;
};

struct Size {
    int rows;
    int columns;
};

// Each jump, then = and :f: the line number and the percentage are those a
// count of the whole file gives, wherever the jump left leaf.
TEST(Jumps, LineNumbersAndPercentagesAfterEachJumpAreExact) {
    struct Case {
        const char* name;
        std::string keys;
        // The row the jump draws the screen from, for a file and a page.
        size_t (*top)(const File& file, int page);
    };
    const Case cases[] = {
        {"g", "g", [](const File&, int) { return size_t{0}; }},
        {"50g", "50g", [](const File& f, int) { return f.first_row(49); }},
        {"300G", "300G", [](const File& f, int) { return f.first_row(299); }},
        {"50p", "50p",
         [](const File& f, int) { return f.first_row(f.row(f.row_at(f.share(50))).line); }},
        {"20%", "20%",
         [](const File& f, int) { return f.first_row(f.row(f.row_at(f.share(20))).line); }},
        {"G", "G", [](const File& f, int page) { return f.last_screenful(page); }},
        {"End", keys::end, [](const File& f, int page) { return f.last_screenful(page); }},
        {"a line past the end: the last screenful", "9999g",
         [](const File& f, int page) { return f.last_screenful(page); }},
        {"the line after the last: the last screenful", "1001g",
         [](const File& f, int page) { return f.last_screenful(page); }},
    };
    for (Size size : {Size{25, 80}, Size{12, 40}}) {
        const int page = size.rows - 2;
        const File file(1000, size.columns);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns << " " << c.name);
            Harness h(size.rows, size.columns);
            h.write_file("mixed.txt", file.text());
            h.start({"mixed.txt"});
            h.wait_for_key_read();
            h.press({" ", c.keys});
            h.wait_for_key_read();
            const size_t top = c.top(file, page);
            const size_t next = top + static_cast<size_t>(page);
            const Row place = file.place(next);
            // The screen drawn from its new top, as Ctrl-L draws one.
            EXPECT_EQ(h.row(0), file.row(top).text);
            const int prompt_row = h.cursor().row;
            EXPECT_EQ(h.standout_text(prompt_row), "--Leaf--" + file.percent_at(place.offset));
            h.press({"="});
            h.wait_for_key_read();
            EXPECT_EQ(h.row(prompt_row), std::to_string(place.line));
            h.press({":f"});
            h.wait_for_key_read();
            EXPECT_EQ(h.row(prompt_row), "\"mixed.txt\" line " + std::to_string(place.line));
            // Paging on from there is paging on from that place.
            if (next < file.row_count()) {
                h.press({"\r"});
                h.wait_for_key_read();
                EXPECT_EQ(h.row(h.cursor().row - 1), place.text);
            }
        }
    }
}

// The end of a file shown without reading up to it: the number of a line is
// counted when it is asked for, also after moving back and searching.
TEST(Jumps, EndThenMovingAndSearchingKeepsTheNumbersExact) {
    const File file(1000, 80);
    Harness h;
    h.write_file("mixed.txt", file.text());
    h.start({"mixed.txt"});
    h.press({keys::end, "b", "b"});
    h.wait_for_key_read();
    // Two screenfuls back from the last one.
    const size_t top = file.last_screenful(23) - 46;
    EXPECT_EQ(h.row(0), file.row(top).text);
    h.press({"="});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(h.cursor().row), std::to_string(file.place(top + 23).line));
    // A search on from there: its line, and the place after the screenful
    // drawn from two lines above it, are counted on from the known number.
    const int64_t target = file.place(top + 23).line + 5;
    h.press({"/", "line " + std::to_string(target + 1) + "$", keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(h.cursor().row - 23 + 2), file.row(file.first_row(target)).text);
    h.press({"="});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(h.cursor().row),
              std::to_string(file.place(file.first_row(target - 2) + 23).line));
}

// A wait that takes long says so on the prompt line, and the break key
// cancels it: leaf stands where it stood, at its prompt.
TEST(Jumps, ALongWaitHasANoteAndIsCancelled) {
    Harness h;
    h.write_file("a.txt", numbered(1, 100));
    h.start({"a.txt", "/dev/zero"});
    h.press({":n"});
    h.wait_for_key_read();
    h.press({keys::end});  // /dev/zero has no end
    h.wait_for_text("Reading (Control C to stop)");
    EXPECT_EQ(h.standout_text(h.cursor().row), "Reading (Control C to stop)");
    h.send(keys::ctrl_c);
    ASSERT_FALSE(h.wait_for_key_read_or_exit()) << "the break key ended leaf";
    // The prompt it stood at: the next file's.
    EXPECT_EQ(h.standout_text(h.cursor().row), "--Leaf--(Next file: /dev/zero)");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// With line numbers the lines before a place reached without reading up to
// it are counted for its numbers: after End on a long file that takes long
// too, says so, and is cancelled by the break key like the End itself.
TEST(Jumps, CountingTheLinesForTheirNumbersIsCancelled) {
    Harness h;
    // A line, 64 GiB of zero bytes that take no room on the disk, and a
    // screenful of lines at the end.
    h.write_file("big.txt", "first\n");
    std::filesystem::resize_file(h.path("big.txt"), std::uintmax_t{1} << 36);
    {
        std::ofstream out(h.path("big.txt"), std::ios::binary | std::ios::app);
        for (int i = 1; i <= 30; ++i) out << "line " << i << "\n";
    }
    h.start({"-N", "big.txt"});
    h.wait_for_key_read();
    h.press({keys::end});
    h.wait_for_text("Reading (Control C to stop)");
    h.send(keys::ctrl_c);
    ASSERT_FALSE(h.wait_for_key_read_or_exit()) << "the break key ended leaf";
    EXPECT_EQ(h.row(0), "      1 first") << "the screen stays as it was";
    EXPECT_EQ(h.standout_text(h.cursor().row).rfind("--Leaf--(", 0), 0u) << h.screen_text();
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

}  // namespace
}  // namespace leaf::e2e
