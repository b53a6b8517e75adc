#include "virtual_cable.hpp"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace coaxtest {
namespace {

bool gPrivateNetns = false;
std::string gNetnsProblem = "the test program has not entered a network namespace of its own";

// Runs a command without a shell; returns its exit status (or -1).
int run(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Called once from main() before any thread starts: later threads inherit it.
void enterPrivateNetns() {
    if (geteuid() != 0) {
        gNetnsProblem = "creating a network namespace and a veth pair needs root (CAP_NET_ADMIN)";
        return;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        gNetnsProblem = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
        return;
    }
    run({"ip", "link", "set", "lo", "up"});
    gPrivateNetns = true;
    gNetnsProblem.clear();
}

bool inPrivateNetns() { return gPrivateNetns; }
const std::string& netnsProblem() { return gNetnsProblem; }

std::unique_ptr<VirtualCable> VirtualCable::create(const std::string& prefix, std::string* why) {
    std::string host = prefix + "h";
    std::string adapter = prefix + "a";
    run({"ip", "link", "del", host});
    int rc = run({"ip", "link", "add", host, "type", "veth", "peer", "name", adapter});
    if (rc != 0) {
        if (why)
            *why =
                rc == 127 ? "the ip command (iproute2) is not installed" : "ip link add " + host + " type veth failed";
        return nullptr;
    }
    std::unique_ptr<VirtualCable> cable(new VirtualCable(host, adapter));
    // No IPv6 on the cable: the kernel would otherwise chatter on it.
    for (const auto& end : {host, adapter}) {
        FILE* f = std::fopen(("/proc/sys/net/ipv6/conf/" + end + "/disable_ipv6").c_str(), "w");
        if (f) {
            std::fputs("1", f);
            std::fclose(f);
        }
    }
    if (!cable->setUp(host, true) || !cable->setUp(adapter, true)) {
        if (why) *why = "could not bring the veth pair up";
        return nullptr;
    }
    return cable;
}

VirtualCable::~VirtualCable() {
    stopRecording(false);
    run({"ip", "link", "del", host_});
}

bool VirtualCable::setUp(const std::string& end, bool up) {
    return run({"ip", "link", "set", end, up ? "up" : "down"}) == 0;
}

bool VirtualCable::record(const std::string& path) {
    stopRecording(false);
    char err[PCAP_ERRBUF_SIZE] = {};
    pcap_t* cap = pcap_create(host_.c_str(), err);
    if (!cap) return false;
    pcap_set_snaplen(cap, 2048);
    pcap_set_immediate_mode(cap, 1);
    pcap_set_timeout(cap, 5);
    if (pcap_activate(cap) < 0) {
        pcap_close(cap);
        return false;
    }
    pcap_dumper_t* dump = pcap_dump_open(cap, path.c_str());
    if (!dump) {
        pcap_close(cap);
        return false;
    }
    recordPath_ = path;
    recording_ = true;
    recordCapture_ = cap;
    recorder_ = std::thread([this, cap, dump] {
        while (recording_) {
            pcap_pkthdr* hdr = nullptr;
            const u_char* data = nullptr;
            int rc = pcap_next_ex(cap, &hdr, &data);
            if (rc == 1) pcap_dump(reinterpret_cast<u_char*>(dump), hdr, data);
            else if (rc < 0) break;  // interrupted, or the end went away
        }
        pcap_dump_close(dump);
    });
    return true;
}

void VirtualCable::stopRecording(bool keep) {
    if (!recorder_.joinable()) return;
    recording_ = false;
    // The capture is closed here, after the thread has left it, so the
    // interrupt never reaches a closed handle.
    pcap_breakloop(static_cast<pcap_t*>(recordCapture_));
    recorder_.join();
    pcap_close(static_cast<pcap_t*>(recordCapture_));
    recordCapture_ = nullptr;
    if (!keep) std::remove(recordPath_.c_str());
    recordPath_.clear();
}

}  // namespace coaxtest
