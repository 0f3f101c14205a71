#include "commands/shell.h"

#include <vector>

#include "commands/line_editor.h"
#include "commands/session.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {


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
    explicit WorkArea(Screen& screen) : screen_(screen) {}
    void add(uint8_t c) {
        if (used_ >= capacity) show_error(screen_, too_long_message);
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
    Screen& screen_;
    uint8_t bytes_[shell_command_size] = {};
    int used_ = 0;
};

// The file that "%" names: none while piped input is paged.
const char* current_file_name(const Session& session, const Input& input) {
    const FileList& files = session.files;
    if (input.piped || !files.names) return nullptr;
    if (files.index < 0 || files.index >= files.count) return nullptr;
    return files.names[files.index];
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

// Runs the command, then draws the separator and the prompt. Fails with
// "exec failed" when no interpreter can be started.
Outcome run_shell(Session& session, const Input& input, const char* file_name,
                  const char* command) {
    Screen& screen = session.screen;
    screen.out.flush();
    if (!run_in_interpreter(command)) {
        // A message about the system, not the console's echo: fd 2.
        write_fd(error_fd, exec_failed_message, sizeof exec_failed_message - 1);
        return failed;
    }
    install_break_key();
    // A window changed while the command ran: its size is taken, but the
    // command's output stays on the screen rather than being drawn over.
    follow_console_size(session);
    forget_window_change();
    screen.out.put_text(separator);
    show_prompt(screen, prompt_for(session, input, file_name));
    return stay;
}

}  // namespace

int16_t expand_shell_command(Session& session, const Input& input, uint8_t* out,
                             const uint8_t* line) {
    WorkArea work(session.screen);
    int16_t substitutions = 0;
    for (const uint8_t* p = line; *p; ++p) {
        uint8_t c = *p;
        if (c == '\\' && (p[1] == '%' || p[1] == '!')) {
            work.add(*++p);  // taken literally
        } else if (c == '!') {
            if (!session.shell.have) show_error(session.screen, no_previous_message);
            for (const uint8_t* q = session.shell.command; *q; ++q) work.add(*q);
            ++substitutions;
        } else if (c == '%') {
            const char* name = current_file_name(session, input);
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

Outcome shell_escape(Session& session, const Input& input, const char* file_name) {
    Screen& screen = session.screen;
    ShellMemory& shell = session.shell;
    const char* command = reinterpret_cast<const char*>(shell.command);
    begin_prompt_line(screen, '!');
    if (session.repeating) {
        // A dot repeat runs the stored command again, as stored.
        add_to_prompt_line(screen, "%s", command);
    } else {
        std::vector<uint8_t> line;
        if (!read_prompt_line(session, line, '!')) return quit;
        if (expand_shell_command(session, input, shell.command, line.data()) != 0) {
            // What runs is shown in place of what was typed.
            show_on_prompt_line(screen, "!%s", command);
        }
    }
    screen.out.flush();
    end_prompt_line(screen);  // the command's output begins on the next line
    shell.have = true;
    return run_shell(session, input, file_name, command);
}

}  // namespace leaf
