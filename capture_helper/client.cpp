#include "client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "protocol.hpp"

extern char** environ;

namespace coax::capture {

std::string helperPath() {
    if (const char* path = std::getenv("COAX_CAPTURE_HELPER"); path && *path) return path;
    return COAX_CAPTURE_HELPER_PATH;
}

std::unique_ptr<HelperLink> HelperLink::start(const std::string& interface, std::string* why, StartFailure* failure,
                                              std::chrono::milliseconds wait) {
    StartFailure unused;
    if (!failure) failure = &unused;
    *failure = StartFailure::Unavailable;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        *why = std::string("socketpair: ") + std::strerror(errno);
        return nullptr;
    }
    // The helper's end becomes its descriptor 3; its standard streams go
    // nowhere (a library writes to no terminal, nor does what it starts).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], kHelperSocket);
    // The helper takes its default signal handling, whatever the caller set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const std::string path = helperPath();
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(interface.c_str()), nullptr};
    char* noEnvironment[] = {nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), noEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        *why = "cannot start " + path + ": " + std::strerror(spawned);
        return nullptr;
    }
    std::unique_ptr<HelperLink> link(new HelperLink(pair[0], pid));
    // Its first word: ready, or why not.
    pollfd p{pair[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
        *why = path + " did not answer";
        return nullptr;
    }
    char message[kMessageMax];
    const ssize_t n = recv(pair[0], message, sizeof message, 0);
    if (n >= 1 && message[0] == kReady) return link;
    if (n >= 1 && (message[0] == kOpenFailed || message[0] == kDenied)) {
        *why = std::string(message + 1, static_cast<std::size_t>(n - 1));
        if (message[0] == kOpenFailed) *failure = StartFailure::InterfaceFault;
    } else *why = path + " ended without opening " + interface + " (is this user in the group coax?)";
    return nullptr;
}

HelperLink::~HelperLink() {
    close(socket_);
    // It ends on the closed socket at once; a helper that does not is killed.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

int HelperLink::receive(std::uint8_t* buf, std::size_t capacity) {
    std::uint8_t message[kMessageMax];
    for (;;) {
        const ssize_t n = recv(socket_, message, sizeof message, MSG_DONTWAIT);
        if (n == 0) return -1;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
        if (message[0] != kFrame) continue;
        const std::size_t length = std::min(static_cast<std::size_t>(n - 1), capacity);
        std::memcpy(buf, message + 1, length);
        return static_cast<int>(length);
    }
}

bool HelperLink::send(std::span<const std::uint8_t> frame) {
    return ::send(socket_, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

}  // namespace coax::capture
