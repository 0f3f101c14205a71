// What a command gives the command reader, and the command reader its
// caller.
#pragma once

#include <cstdint>

namespace leaf {

struct Outcome {
    enum class Kind {
        stay,         // the prompt stays: the next command is read
        show,         // lines to show (0: leave the input)
        left_at_end,  // a skip met the end: leave, without the carriage return
        quit,         // the pager ends: q, :q, the break key, a console gone
        failed,       // the pager ends with status 1, writing nothing more
    };
    Kind kind = Kind::stay;
    int32_t lines = 0;

    // The pager is to end.
    bool ends() const { return kind == Kind::quit || kind == Kind::failed; }
};

constexpr Outcome stay{Outcome::Kind::stay};
constexpr Outcome left_at_end{Outcome::Kind::left_at_end};
constexpr Outcome quit{Outcome::Kind::quit};
constexpr Outcome failed{Outcome::Kind::failed};
constexpr Outcome show(int32_t lines) { return {Outcome::Kind::show, lines}; }

}  // namespace leaf
