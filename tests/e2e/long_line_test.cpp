// Moving about one line of many megabytes, end to end: End shows its last
// rows, and b, Up and Home go back from there, each showing the rows a
// reading of the line from its start would show there.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace leaf::e2e {
namespace {

// One line of words and numbers, as plain as most long lines are, with a
// few tabs and wide characters in its middle (which change where its rows
// begin from there on), and a line feed at its end.
std::string long_line(int64_t size) {
    std::string text;
    text.reserve(static_cast<size_t>(size) + 64);
    for (int64_t i = 0; static_cast<int64_t>(text.size()) < size; ++i) {
        text += "word" + std::to_string(i % 997) + " ";
        if (i % 100003 == 50000) text += "\t\xe4\xb8\xad\xe6\x96\x87 ";
    }
    text.resize(static_cast<size_t>(size));
    return text + "\n";
}

// The rows of the line at a width, as they fold: the line's characters
// taken into rows of width columns (a tab to the next multiple of 8, a wide
// character two columns, never split), for the rows from first on.
std::vector<std::string> rows_of(const std::string& line, int width) {
    std::vector<std::string> rows;
    std::string row;
    int column = 0;
    for (size_t i = 0; i < line.size() && line[i] != '\n';) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        int columns = 1;
        size_t length = 1;
        if (c == '\t') columns = ((column | 7) + 1) - column;
        if (c >= 0xe0) {
            columns = 2;
            length = 3;
        }
        if (column + columns > width && c != '\t') {
            rows.push_back(row);
            row.clear();
            column = 0;
            continue;
        }
        row += c == '\t' ? std::string(static_cast<size_t>(std::min(columns, width - column)), ' ')
                         : line.substr(i, length);
        column = std::min(column + columns, width);
        i += length;
        if (column == width) {
            rows.push_back(row);
            row.clear();
            column = 0;
        }
    }
    if (!row.empty()) rows.push_back(row);
    return rows;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST(LongLine, EndThenBackShowsTheRowsThatAreThere) {
    const std::string text = long_line(16 << 20);
    const std::vector<std::string> rows = rows_of(text, 80);
    const int64_t last = static_cast<int64_t>(rows.size());
    Harness h;
    h.write_file("line.txt", text);
    h.start({"line.txt"});
    h.press({keys::end});
    h.wait_for_key_read();
    auto expect_top = [&](int64_t first, const char* what) {
        for (int r = 0; r < 23; ++r)
            EXPECT_EQ(h.row(r), trimmed(rows[static_cast<size_t>(first + r)])) << what << ", row " << r;
        EXPECT_EQ(h.standout_text(23).substr(0, 9), "--Leaf--(") << what;
    };
    expect_top(last - 23, "End");
    h.press({"b"});
    h.wait_for_key_read();
    expect_top(last - 46, "b");
    h.press({"b"});
    h.wait_for_key_read();
    expect_top(last - 69, "b again");
    h.press({keys::up});
    h.wait_for_key_read();
    expect_top(last - 70, "Up");
    h.press({"1000b"});
    h.wait_for_key_read();
    expect_top(last - 1070, "1000b");
    h.press({keys::home});
    h.wait_for_key_read();
    expect_top(0, "Home");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

}  // namespace
}  // namespace leaf::e2e
