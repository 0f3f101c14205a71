#include "commands/shell.h"

#include "commands/line_editor.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/prompt_line.h"
#include "startup/pager_state.h"
#include "startup/screen_size.h"

namespace leaf {

namespace {

// The typed line: 80 bytes, given to the line editor with a limit of 78, so
// at most 76 characters.
constexpr int typed_line_size = 80;
constexpr int16_t typed_line_limit = 78;

// The command interpreter: the first of these that can be started.
constexpr const char* interpreter_variables[] = {"COMSPEC", "SHELL"};
constexpr char default_interpreter[] = "/bin/sh";
constexpr char no_previous_message[] = "No previous command to substitute for";
constexpr char too_long_message[] = "Command too long";
constexpr char exec_failed_message[] = "exec failed\n";
constexpr char separator[] = "------------------------\n";  // 24 hyphens

// Characters that a POSIX shell never takes as anything but part of a word.
constexpr char plain_punctuation[] = "._-/+,:@";

bool plain_character(uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (const char* p = plain_punctuation; *p; ++p)
        if (c == static_cast<uint8_t>(*p)) return true;
    return false;
}

// An empty name is quoted too, so that it still reaches the command as a word.
bool plain_name(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (!plain_character(static_cast<uint8_t>(*p))) return false;
    return true;
}

// The expansion is built here and copied into shell_command only when it is
// whole, so that "!" can insert the previous command while the new one is
// built, and a refused expansion leaves the previous command as it was. It
// holds what shell_command can hold; an append past that is refused.
class WorkArea {
public:
    void add(uint8_t c) {
        if (used_ >= capacity) show_error(too_long_message);
        bytes_[used_++] = c;
    }
    void add(const char* text) {
        for (const char* p = text; *p; ++p) add(static_cast<uint8_t>(*p));
    }
    // The name in POSIX single quotes unless it is plain; a quote inside is
    // written as '\'' (close, escaped quote, open again).
    void add_name(const char* name) {
        if (plain_name(name)) {
            add(name);
            return;
        }
        add('\'');
        for (const char* p = name; *p; ++p) {
            if (*p == '\'')
                add("'\\''");
            else
                add(static_cast<uint8_t>(*p));
        }
        add('\'');
    }
    void copy_to(uint8_t* out) const {
        for (int i = 0; i < used_; ++i) out[i] = bytes_[i];
        out[used_] = 0;
    }

private:
    static constexpr int capacity = shell_command_size - 1;  // and the terminating zero
    uint8_t bytes_[shell_command_size] = {};
    int used_ = 0;
};

// The file that "%" names: none while piped input is paged.
const char* current_file_name() {
    if (state.input_is_pipe || !state.file_names) return nullptr;
    if (state.file_index < 0 || state.file_index >= state.file_count) return nullptr;
    return state.file_names[state.file_index];
}

// Runs argv {interpreter, "-c", command} with $COMSPEC, else $SHELL, else
// /bin/sh: the first that can be started (an unset or empty variable is
// passed over). False when none could be.
bool run_in_interpreter(const char* command) {
    for (const char* variable : interpreter_variables) {
        const char* interpreter = env_lookup(variable);
        if (interpreter && *interpreter && run_program(interpreter, command)) return true;
    }
    return run_program(default_interpreter, command);
}

// Runs the command, then draws the separator and the prompt. Ends the pager
// with "exec failed" and status 1 when no interpreter can be started.
void run_shell(const char* file_name, const char* command) {
    flush_output();
    if (!run_in_interpreter(command)) {
        // A message about the system, not the console's echo: fd 2.
        write_fd(error_fd, exec_failed_message, sizeof exec_failed_message - 1);
        flush_output();
        exit_process(1);
    }
    install_break_handler(quit_pager);
    // A window changed while the command ran: its size is taken, but the
    // command's output stays on the screen rather than being drawn over.
    follow_console_size();
    forget_window_change();
    put_text(separator);
    show_prompt(file_name);
}

}  // namespace

int16_t expand_shell_command(uint8_t* out, const uint8_t* line) {
    WorkArea work;
    int16_t substitutions = 0;
    for (const uint8_t* p = line; *p; ++p) {
        uint8_t c = *p;
        if (c == '\\' && (p[1] == '%' || p[1] == '!')) {
            work.add(*++p);  // taken literally
        } else if (c == '!') {
            if (!state.have_shell_command) show_error(no_previous_message);
            for (const uint8_t* q = state.shell_command; *q; ++q) work.add(*q);
            ++substitutions;
        } else if (c == '%') {
            const char* name = current_file_name();
            if (name) {
                work.add_name(name);
                ++substitutions;
            } else {
                work.add('%');
            }
        } else {
            work.add(c);
        }
    }
    work.copy_to(out);
    return substitutions;
}

void shell_escape(const char* file_name) {
    const char* command = reinterpret_cast<const char*>(state.shell_command);
    begin_prompt_line('!');
    if (state.repeating) {
        // A dot repeat runs the stored command again, as stored.
        add_to_prompt_line("%s", command);
    } else {
        uint8_t line[typed_line_size];
        read_prompt_line(line, typed_line_limit, '!');
        if (expand_shell_command(state.shell_command, line) != 0) {
            // What runs is shown in place of what was typed.
            show_on_prompt_line("!%s", command);
        }
    }
    flush_output();
    end_prompt_line();  // the command's output begins on the next line
    state.have_shell_command = 1;
    run_shell(file_name, command);
}

}  // namespace leaf
