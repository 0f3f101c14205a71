#include "commands/shell.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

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
constexpr char command_option[] = "-c";
// The script's $0, so that the names are $1, $2...
constexpr char script_name[] = "sh";
constexpr char no_previous_message[] = "No previous command to substitute for";
constexpr char too_long_message[] = "Command too long";
constexpr char exec_failed_message[] = "exec failed\n";
constexpr char separator[] = "------------------------\n";  // 24 hyphens

// The limit at 80 columns and below, and what it adds to the columns above.
constexpr size_t narrow_command_limit = 131;
constexpr int wide_command_extra = 51;

// The expansion is built here and taken into the shell memory only when it is
// whole, so that "!" can insert the previous command while the new one is
// built, and a refused expansion leaves the previous command as it was. An
// append past the limit is refused.
class Expansion {
public:
    Expansion(Screen& screen, size_t limit) : screen_(screen), limit_(limit) {}
    void add(uint8_t c) {
        if (command_.text.size() >= limit_) show_error(screen_, too_long_message);
        command_.text.push_back(static_cast<char>(c));
    }
    void add(std::string_view text) {
        for (char c : text) add(static_cast<uint8_t>(c));
    }
    // An empty name is a name too: it still reaches the command as a word.
    void add_name(const char* name) {
        const size_t start = command_.text.size();
        add(name);
        command_.names.push_back({start, command_.text.size() - start});
    }
    // The previous command, its names still names.
    void add_command(const ShellMemory& previous) {
        const size_t start = command_.text.size();
        add(previous.text);
        for (const ShellMemory::Name& name : previous.names)
            command_.names.push_back({start + name.start, name.length});
    }
    ShellMemory& result() { return command_; }

private:
    Screen& screen_;
    size_t limit_;
    ShellMemory command_;
};

// How a POSIX shell reads the command text up to a point, as far as the form
// of a parameter reference written there depends on it: inside single
// quotes, inside double quotes, or neither. A command substitution, $(...)
// or `...`, starts afresh within any quotes and ends where its closing byte
// stands outside its own quotes.
class ShellQuoting {
public:
    enum class Context { plain, double_quoted, single_quoted };

    void take(uint8_t c);
    Context context() const { return frames_.back().context; }
    // A backslash still waits for the byte it escapes.
    bool escaping() const { return escaping_; }
    // The last byte taken is a "$" that the next byte may join into an
    // expansion.
    bool after_dollar() const { return dollar_; }
    // A reference was written, which leaves the quoting as it found it.
    void referenced() {
        escaping_ = false;
        dollar_ = false;
    }

private:
    struct Frame {
        Context context = Context::plain;
        uint8_t closer = 0;  // what ends a command substitution, ')' or '`'; 0 at the top
        int parens = 0;      // parentheses opened inside a $(...) and not yet closed
    };
    void open(Context context, uint8_t closer = 0) { frames_.push_back({context, closer, 0}); }
    void close() {
        if (frames_.size() > 1) frames_.pop_back();
    }

    std::vector<Frame> frames_{Frame{}};
    bool escaping_ = false;
    bool dollar_ = false;
};

// Inside double quotes a backslash escapes only these; before any other byte
// it is a byte of the word itself.
bool escapable_in_double_quotes(uint8_t c) {
    return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

void ShellQuoting::take(uint8_t c) {
    const bool joins_dollar = dollar_;
    dollar_ = false;
    Frame& frame = frames_.back();
    if (escaping_) {
        escaping_ = false;
        if (frame.context != Context::double_quoted || escapable_in_double_quotes(c)) return;
    }
    switch (frame.context) {
    case Context::single_quoted:
        if (c == '\'') close();
        return;
    case Context::double_quoted:
        if (c == '\\')
            escaping_ = true;
        else if (c == '"')
            close();
        else if (c == '`')
            open(Context::plain, '`');
        else if (c == '(' && joins_dollar)
            open(Context::plain, ')');
        else if (c == '$')
            dollar_ = true;
        return;
    case Context::plain:
        if (c == '\\') {
            escaping_ = true;
        } else if (c == '\'') {
            open(Context::single_quoted);
        } else if (c == '"') {
            open(Context::double_quoted);
        } else if (c == '`') {
            if (frame.closer == '`')
                close();
            else
                open(Context::plain, '`');
        } else if (c == '(') {
            if (joins_dollar)
                open(Context::plain, ')');
            else if (frame.closer == ')')
                ++frame.parens;
        } else if (c == ')' && frame.closer == ')') {
            if (frame.parens > 0)
                --frame.parens;
            else
                close();
        } else if (c == '$') {
            dollar_ = true;
        }
        return;
    }
}

// Writes the reference to parameter number so that it expands to exactly one
// word where it stands.
void write_reference(std::string& script, ShellQuoting& quoting, size_t number) {
    using Context = ShellQuoting::Context;
    const std::string parameter = "${" + std::to_string(number) + "}";
    const Context context = quoting.context();
    if (quoting.escaping()) {
        // A backslash just before the name acts as before an ordinary byte:
        // outside quotes it escapes nothing (a backslash and a line end
        // vanish together), inside double quotes it stays (doubled, so that
        // it does not escape the "$").
        script += context == Context::double_quoted ? "\\" : "\n";
    } else if (quoting.after_dollar() && context != Context::single_quoted) {
        // A "$" just before the name stays a "$", rather than joining the
        // reference into another expansion.
        script.insert(script.size() - 1, "\\");
    }
    switch (context) {
    case Context::plain:
        script += "\"" + parameter + "\"";
        break;
    case Context::double_quoted:
        script += parameter;
        break;
    case Context::single_quoted:
        // Out of the quotes, the reference in double quotes, into them again.
        script += "'\"" + parameter + "\"'";
        break;
    }
    quoting.referenced();
}

// The shells that read "${1}" as the first name passed after the script's
// own: the POSIX shell and its kin, by the name of the program.
bool takes_positional_names(std::string_view interpreter) {
    static constexpr std::string_view posix_shells[] = {"sh",   "bash",  "dash", "ash",
                                                        "ksh",  "ksh93", "mksh", "oksh",
                                                        "pdksh", "yash", "posh", "zsh"};
    const size_t slash = interpreter.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? interpreter : interpreter.substr(slash + 1);
    return std::find(std::begin(posix_shells), std::end(posix_shells), name) !=
           std::end(posix_shells);
}

// Runs argv {interpreter, arguments...} with $COMSPEC, else $SHELL, else
// /bin/sh: the first that can be started (an unset or empty variable is
// passed over). A command that hands names over as positional parameters
// passes over an interpreter that is no POSIX shell (a csh would take them
// as its own arguments, so that "${1}" named another file). False when none
// could be started.
bool run_in_interpreter(const std::vector<std::string>& arguments, bool hands_names) {
    auto run = [&](const char* interpreter) {
        std::vector<std::string> argv;
        argv.reserve(arguments.size() + 1);
        argv.emplace_back(interpreter);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_program(interpreter, argv);
    };
    for (const char* variable : interpreter_variables) {
        const char* interpreter = env_lookup(variable);
        if (!interpreter || !*interpreter) continue;
        if (hands_names && !takes_positional_names(interpreter)) continue;
        if (run(interpreter)) return true;
    }
    return run(default_interpreter);
}

// Runs the command, then draws the separator and the prompt. Fails with
// "exec failed" when no interpreter can be started.
Outcome run_shell(Session& session, const Input& input, const char* file_name,
                  const ShellMemory& command) {
    Screen& screen = session.screen;
    screen.out.flush();
    if (!run_in_interpreter(interpreter_arguments(command), !command.names.empty())) {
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

size_t shell_command_limit(int columns) {
    return std::max(narrow_command_limit,
                    static_cast<size_t>(std::max(columns, 0)) + wide_command_extra);
}

std::vector<std::string> interpreter_arguments(const ShellMemory& command) {
    const std::string& text = command.text;
    std::vector<std::string> names;
    std::string script;
    ShellQuoting quoting;
    size_t at = 0;
    auto take_text = [&](size_t end) {
        for (; at < end; ++at) {
            script.push_back(text[at]);
            quoting.take(static_cast<uint8_t>(text[at]));
        }
    };
    for (const ShellMemory::Name& name : command.names) {
        take_text(name.start);
        std::string value = text.substr(name.start, name.length);
        auto found = std::find(names.begin(), names.end(), value);
        if (found == names.end()) found = names.insert(names.end(), std::move(value));
        write_reference(script, quoting, static_cast<size_t>(found - names.begin()) + 1);
        at = name.start + name.length;
    }
    take_text(text.size());

    std::vector<std::string> arguments = {command_option, std::move(script), script_name};
    arguments.insert(arguments.end(), std::make_move_iterator(names.begin()),
                     std::make_move_iterator(names.end()));
    return arguments;
}

int16_t expand_shell_command(Session& session, const Input& input, ShellMemory& out,
                             const uint8_t* line) {
    Expansion work(session.screen, shell_command_limit(session.screen.layout.columns));
    int16_t substitutions = 0;
    for (const uint8_t* p = line; *p; ++p) {
        uint8_t c = *p;
        if (c == '\\' && (p[1] == '%' || p[1] == '!')) {
            work.add(*++p);  // taken literally
        } else if (c == '!') {
            if (!session.shell.have) show_error(session.screen, no_previous_message);
            work.add_command(session.shell);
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
    // Swapped in: a short command moved into a string would keep the
    // larger buffer the one before it had.
    ShellMemory& made = work.result();
    out.text.swap(made.text);
    out.names.swap(made.names);
    return substitutions;
}

Outcome shell_escape(Session& session, const Input& input, const char* file_name) {
    Screen& screen = session.screen;
    ShellMemory& shell = session.shell;
    begin_prompt_line(screen, '!');
    if (session.repeating) {
        // A dot repeat runs the stored command again, as stored.
        add_to_prompt_line(screen, "%s", shell.text.c_str());
    } else {
        std::vector<uint8_t> line;
        if (!read_prompt_line(session, line, '!')) return quit;
        if (expand_shell_command(session, input, shell, line.data()) != 0) {
            // What runs is shown in place of what was typed, as it reads
            // with its names in place.
            show_on_prompt_line(screen, "!%s", shell.text.c_str());
        }
    }
    screen.out.flush();
    end_prompt_line(screen);  // the command's output begins on the next line
    shell.have = true;
    return run_shell(session, input, file_name, shell);
}

}  // namespace leaf
