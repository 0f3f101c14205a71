#include "platform/process.h"

#include <cerrno>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/terminal.h"

extern char** environ;

namespace leaf {

namespace {

// Some libcs report a failed exec only as exit status 127 of the child, which
// a shell also gives for a command it cannot find. So what can be seen before
// the spawn is checked here: the interpreter must be an executable regular
// file. glibc and musl report a failed exec from posix_spawn itself as well.
bool can_execute(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode) && ::access(path, X_OK) == 0;
}

// The spawn attributes: the child starts with SIGINT (ignored here meanwhile)
// and SIGXFSZ (ignored here always) at their defaults and with no signal
// blocked.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attr_);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGXFSZ);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

}  // namespace

bool run_program(const char* interpreter, const char* command) {
    if (!interpreter || !*interpreter || !can_execute(interpreter)) return false;

    // posix_spawn takes argv as char* const*; the strings are not written.
    char dash_c[] = "-c";
    char* argv[] = {const_cast<char*>(interpreter), dash_c, const_cast<char*>(command), nullptr};

    bool key_modes_were_set = key_mode_set();
    restore_terminal();
    ignore_break();

    SpawnAttributes attributes;
    pid_t child = 0;
    bool started = ::posix_spawn(&child, interpreter, nullptr, attributes.get(), argv, environ) == 0;
    if (started) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }

    if (key_modes_were_set) enter_key_mode();
    return started;
}

}  // namespace leaf
