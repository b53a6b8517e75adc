#include "client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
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
namespace {

// The relay area in a memfd sealed at its size, so that neither side can cut
// the other's mapping short. Its descriptor is returned in *fd for the
// helper; the caller closes it once the helper is started.
RelayArea* makeRelayArea(int* fd, std::string* why) {
    *fd = memfd_create("coax-capture-relay", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (*fd < 0) {
        *why = std::string("memfd_create: ") + std::strerror(errno);
        return nullptr;
    }
    void* area = MAP_FAILED;
    if (ftruncate(*fd, sizeof(RelayArea)) == 0 &&
        fcntl(*fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        area = mmap(nullptr, sizeof(RelayArea), PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
    if (area == MAP_FAILED) {
        *why = std::string("relay area: ") + std::strerror(errno);
        close(*fd);
        *fd = -1;
        return nullptr;
    }
    // A new memfd reads as zeros: both rings empty, nobody looking.
    return static_cast<RelayArea*>(area);
}

void knock(int socket) { ::send(socket, &kKnock, 1, MSG_DONTWAIT | MSG_NOSIGNAL); }

}  // namespace

std::string helperPath() {
    if (const char* path = std::getenv("COAX_CAPTURE_HELPER"); path && *path) return path;
    return COAX_CAPTURE_HELPER_PATH;
}

std::unique_ptr<HelperLink> HelperLink::start(const std::string& interface, std::string* why, StartFailure* failure,
                                              std::chrono::milliseconds wait) {
    StartFailure unused;
    if (!failure) failure = &unused;
    *failure = StartFailure::Unavailable;
    int areaFd = -1;
    RelayArea* area = makeRelayArea(&areaFd, why);
    if (!area) return nullptr;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        *why = std::string("socketpair: ") + std::strerror(errno);
        close(areaFd);
        munmap(area, sizeof(RelayArea));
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
    posix_spawn_file_actions_adddup2(&actions, areaFd, kHelperRelay);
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
    close(areaFd);
    if (spawned != 0) {
        close(pair[0]);
        munmap(area, sizeof(RelayArea));
        *why = "cannot start " + path + ": " + std::strerror(spawned);
        return nullptr;
    }
    std::unique_ptr<HelperLink> link(new HelperLink(pair[0], pid, area));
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
    munmap(area_, sizeof(RelayArea));
}

bool HelperLink::takeKnocks() {
    char message[kMessageMax];
    for (;;) {
        const ssize_t n = recv(socket_, message, sizeof message, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

int HelperLink::receive(std::uint8_t* buf, std::size_t capacity) {
    // The ring first: a frame needs no system call. Then the socket, whose
    // knocks are spent and which tells an ended helper; then the ring once
    // more, for a frame whose knock was just taken.
    long n = fromHelper_.pop(buf, capacity);
    if (n == 0) {
        const bool alive = takeKnocks();
        n = fromHelper_.pop(buf, capacity);
        if (n == 0 && !alive) return -1;
    }
    if (n < 0) return -1;  // the helper writes its ring itself: never broken
    return static_cast<int>(std::min(static_cast<std::size_t>(n), capacity));
}

bool HelperLink::send(std::span<const std::uint8_t> frame) {
    // A helper that has ended takes no frame: its end of the socket is closed.
    pollfd p{socket_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
    // A full ring is a helper that takes no frames: it has a moment to
    // catch up before the frame counts as not sent.
    for (int i = 0; !toHelper_.push(frame); ++i) {
        if (i == 100) return false;
        knock(socket_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (toHelper_.readerMaySleep()) knock(socket_);
    return true;
}

}  // namespace coax::capture
