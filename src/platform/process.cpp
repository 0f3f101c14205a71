#include "platform/process.h"

#include <cerrno>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system.h"
#include "platform/terminal.h"

extern char** environ;

namespace leaf {

namespace {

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

bool run_program(const char* name, const std::vector<std::string>& arguments) {
    // Some libcs report a failed exec only as exit status 127 of the child,
    // which a shell also gives for a command it cannot find. So what can be
    // seen before the spawn is checked here: find_program gives only an
    // executable regular file. glibc and musl report a failed exec from
    // posix_spawn itself as well.
    const std::string path = find_program(name);
    if (path.empty() || arguments.empty()) return false;

    // posix_spawn takes argv as char* const*; the strings are not written.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    bool key_modes_were_set = key_mode_set();
    restore_terminal();
    ignore_break();

    SpawnAttributes attributes;
    pid_t child = 0;
    bool started =
        ::posix_spawn(&child, path.c_str(), nullptr, attributes.get(), argv.data(), environ) == 0;
    if (started) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }

    if (key_modes_were_set) enter_key_mode();
    return started;
}

}  // namespace leaf
