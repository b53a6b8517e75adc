// A virtual coax cable for end-to-end tests: a veth pair with no IP
// configuration, one end for the host side and one for the simulated adapter.
//
// Test programs that use it run in a network namespace of their own (see
// test_main.cpp), so cables never appear on the machine's real interfaces.
// The cable records everything that crosses its host end; a failing test
// keeps that recording as a pcap file for Wireshark.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace coaxtest {

class VirtualCable {
public:
    // Creates the pair "<prefix>h" / "<prefix>a" and brings both ends up.
    // On failure returns null and says why in *why.
    static std::unique_ptr<VirtualCable> create(const std::string& prefix, std::string* why);
    ~VirtualCable();
    VirtualCable(const VirtualCable&) = delete;
    VirtualCable& operator=(const VirtualCable&) = delete;

    const std::string& hostEnd() const { return host_; }
    const std::string& adapterEnd() const { return adapter_; }

    // Sets the administrative state of one end (pulling the cable).
    bool setUp(const std::string& end, bool up);

    // Starts recording what crosses the host end into path.
    bool record(const std::string& path);
    // Stops recording; the file is kept when keep is true, removed otherwise.
    void stopRecording(bool keep);

private:
    VirtualCable(std::string host, std::string adapter) : host_(std::move(host)), adapter_(std::move(adapter)) {}
    std::string host_;
    std::string adapter_;
    std::string recordPath_;
    std::atomic<bool> recording_{false};
    void* recordCapture_ = nullptr;
    std::thread recorder_;
};

// Moves this process into a network namespace of its own (root only); call
// before any thread starts. netnsProblem() says why when it could not.
void enterPrivateNetns();
// True when this process runs in a network namespace it created itself.
bool inPrivateNetns();
// Why no private namespace could be had (empty when one could).
const std::string& netnsProblem();

}  // namespace coaxtest

// Gives the current test a cable, or fails (CI=true) / skips (otherwise)
// with the reason. Use at the top of a test body or SetUp().
#define COAXTEST_REQUIRE_CABLE(cablePtr, prefix)                                                   \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!::coaxtest::inPrivateNetns()) why_ = ::coaxtest::netnsProblem();                      \
        else (cablePtr) = ::coaxtest::VirtualCable::create((prefix), &why_);                       \
        if (!(cablePtr)) {                                                                         \
            const char* ci_ = std::getenv("CI");                                                   \
            if (ci_ && std::string(ci_) == "true") GTEST_FAIL() << "no virtual cable: " << why_;   \
            GTEST_SKIP() << "no virtual cable: " << why_ << " (run as root to include this test)"; \
        }                                                                                          \
    } while (0)
