// The capture helper on a virtual cable: what it relays, what it refuses to
// put on the wire, the capabilities it keeps, and its end with its parent.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cable_fixture.hpp"
#include "client.hpp"
#include "coax/capture_rules.hpp"
#include "coax/mgmt_frame.hpp"
#include "protocol.hpp"
#include "relay_ring.hpp"
#include "unprivileged.hpp"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace mgmt = coax::mgmt;

Bytes managementFrame(std::uint8_t dstNode, std::uint8_t srcNode, std::uint32_t seq) {
    Bytes f(mgmt::kHeaderSize + 8);
    mgmt::fillHeader(f, dstNode, srcNode, mgmt::GetParam, seq, 8);
    return f;
}

// The adapter's end of the cable, read and written with bare libpcap.
class AdapterEnd {
public:
    explicit AdapterEnd(const std::string& name) {
        char err[PCAP_ERRBUF_SIZE];
        p_ = pcap_create(name.c_str(), err);
        pcap_set_immediate_mode(p_, 1);
        pcap_set_promisc(p_, 1);
        pcap_set_snaplen(p_, 2048);
        pcap_activate(p_);
        pcap_setnonblock(p_, 1, err);
    }
    ~AdapterEnd() { pcap_close(p_); }
    void send(const Bytes& f) { pcap_sendpacket(p_, f.data(), static_cast<int>(f.size())); }
    // The next frame within the bound, or empty.
    Bytes next(std::chrono::milliseconds bound = 2s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            pcap_pkthdr* h = nullptr;
            const u_char* d = nullptr;
            if (pcap_next_ex(p_, &h, &d) == 1) return Bytes(d, d + h->caplen);
            pollfd pf{pcap_get_selectable_fd(p_), POLLIN, 0};
            poll(&pf, 1, 10);
        }
        return {};
    }

private:
    pcap_t* p_ = nullptr;
};

Bytes receiveFrom(coax::capture::HelperLink& link, std::chrono::milliseconds bound = 2s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    std::uint8_t buf[2048];
    while (std::chrono::steady_clock::now() < end) {
        const int n = link.receive(buf, sizeof buf);
        if (n < 0) break;
        if (n > 0) return Bytes(buf, buf + n);
        pollfd pf{link.fd(), POLLIN, 0};
        poll(&pf, 1, 10);
    }
    return {};
}

std::string statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
    return {};
}

class CaptureHelper : public coaxtest::CableFixture {
protected:
    void SetUp() override {
        CableFixture::SetUp();
        if (!cable_) return;
        setenv("COAX_CAPTURE_HELPER", HELPER_BINARY, 1);
        std::string why;
        link_ = coax::capture::HelperLink::start(cable_->hostEnd(), &why);
        ASSERT_TRUE(link_) << why;
        adapter_ = std::make_unique<AdapterEnd>(cable_->adapterEnd());
    }
    std::unique_ptr<coax::capture::HelperLink> link_;
    std::unique_ptr<AdapterEnd> adapter_;
};

TEST_F(CaptureHelper, RelaysManagementFramesBothWays) {
    const Bytes request = managementFrame(0xfc, 0xfe, 7);
    ASSERT_TRUE(link_->send(request));
    EXPECT_EQ(adapter_->next(), request);
    const Bytes answer = managementFrame(0xfe, 0xfc, 8);
    adapter_->send(answer);
    // Only what arrives is relayed: the answer, not the request sent.
    EXPECT_EQ(receiveFrom(*link_), answer);
}

TEST_F(CaptureHelper, RefusesWhatIsNotItsProtocols) {
    Bytes ipv4 = managementFrame(0xfc, 0xfe, 1);
    ipv4[12] = 0x08;
    ipv4[13] = 0x00;
    Bytes broadcast = managementFrame(0xfc, 0xfe, 2);
    std::fill(broadcast.begin(), broadcast.begin() + 6, 0xff);
    Bytes cutShort = managementFrame(0xfc, 0xfe, 3);
    cutShort.resize(16);
    Bytes spoofed = managementFrame(0xfc, 0xfe, 4);
    spoofed[6] = 0x00;  // another station's source address
    for (const Bytes& f : {ipv4, broadcast, cutShort, spoofed}) ASSERT_TRUE(link_->send(f));
    // A good frame after them: the first thing on the wire.
    const Bytes marker = managementFrame(0xfc, 0xfe, 99);
    ASSERT_TRUE(link_->send(marker));
    EXPECT_EQ(adapter_->next(), marker);
}

TEST_F(CaptureHelper, CapturesOnlyItsProtocols) {
    Bytes arp = managementFrame(0xfe, 0xfc, 1);
    arp[12] = 0x08;
    arp[13] = 0x06;
    Bytes elsewhere = managementFrame(0xfe, 0xfc, 2);
    for (int i = 0; i < 12; ++i)
        elsewhere[i] = static_cast<std::uint8_t>(0x10 + i);  // neither end a management address
    adapter_->send(arp);
    adapter_->send(elsewhere);
    const Bytes answer = managementFrame(0xfe, 0xfc, 3);
    adapter_->send(answer);
    EXPECT_EQ(receiveFrom(*link_), answer);
}

// The relay area as this process maps it, found as any code in the process
// could find it: the library's user may write anything there.
coax::capture::RelayArea* mappedRelayArea() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/memfd:coax-capture-relay") == std::string::npos) continue;
        std::istringstream in(line);
        std::uintptr_t start = 0;
        in >> std::hex >> start;
        return reinterpret_cast<coax::capture::RelayArea*>(start);
    }
    return nullptr;
}

// What a hostile process writes into the ring toward the helper, then knocks.
void writeGiven(coax::capture::HelperLink& link, coax::capture::Ring& ring, std::uint32_t slot, const Bytes& bytes,
                std::uint32_t length, std::uint32_t head) {
    std::copy(bytes.begin(), bytes.end(), ring.slots[slot].bytes);
    ring.slots[slot].length.store(length);
    ring.head.store(head, std::memory_order_release);
    ::send(link.fd(), &coax::capture::kKnock, 1, MSG_NOSIGNAL);
}

// The frames the library gives cross shared memory that its process may
// overwrite at will: the helper copies each frame out before it judges it,
// refuses a length that is not a frame's, and ends on a ring that no writer
// could have left, without sending anything it was not asked to.
TEST_F(CaptureHelper, ARingWrittenByAHostileProcessPutsNothingElseOnTheWire) {
    coax::capture::RelayArea* area = mappedRelayArea();
    ASSERT_NE(area, nullptr);
    coax::capture::Ring& given = area->toHelper;
    const Bytes good = managementFrame(0xfc, 0xfe, 1);
    // A length past the slot, over the bytes of a good frame: refused.
    writeGiven(*link_, given, 0, good, 70000, 1);
    // A length that cuts the good frame short: refused.
    writeGiven(*link_, given, 1, good, 10, 2);
    // The good frame itself: the first and only thing on the wire.
    const Bytes marker = managementFrame(0xfc, 0xfe, 99);
    writeGiven(*link_, given, 2, marker, static_cast<std::uint32_t>(marker.size()), 3);
    EXPECT_EQ(adapter_->next(), marker);
    EXPECT_TRUE(adapter_->next(300ms).empty());
    // A head no writer could have left: the helper ends, and says so by
    // closing its end; the frame in the slot is not sent.
    writeGiven(*link_, given, 3, good, static_cast<std::uint32_t>(good.size()), 3 + coax::capture::kRingSlots + 7);
    std::uint8_t frame[2048];
    int got = 0;
    for (int i = 0; i < 50 && got >= 0; ++i) {
        pollfd p{link_->fd(), POLLIN, 0};
        poll(&p, 1, 100);
        got = link_->receive(frame, sizeof frame);
    }
    EXPECT_EQ(got, -1) << "the helper went on with a broken ring";
    EXPECT_TRUE(adapter_->next(300ms).empty());
}

// The helper ends when its interface goes, also when the interface was
// taken down first and deleted later: its capture hears of the deletion only
// by looking again. The library sees the socket close.
TEST_F(CaptureHelper, EndsWhenItsInterfaceIsTakenDownAndThenDeleted) {
    adapter_.reset();
    ASSERT_EQ(std::system(("ip link set " + cable_->hostEnd() + " down").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::uint8_t frame[coax::capture::kMessageMax];
    EXPECT_EQ(link_->receive(frame, sizeof frame), 0) << "the helper ended while its interface was only down";
    ASSERT_EQ(std::system(("ip link del " + cable_->hostEnd()).c_str()), 0);
    int got = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (got == 0 && std::chrono::steady_clock::now() < until) {
        pollfd p{link_->fd(), POLLIN, 0};
        poll(&p, 1, 100);
        got = link_->receive(frame, sizeof frame);
    }
    EXPECT_EQ(got, -1) << "the helper went on without its interface";
}

TEST_F(CaptureHelper, KeepsNoCapabilityAndEndsWithItsParentsSocket) {
    const pid_t pid = link_->pid();
    EXPECT_EQ(statusField(pid, "CapEff"), "\t0000000000000000");
    EXPECT_EQ(statusField(pid, "CapPrm"), "\t0000000000000000");
    EXPECT_EQ(statusField(pid, "NoNewPrivs"), "\t1");
    link_.reset();  // closes the socket and reaps the helper
    EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(CaptureHelper, AnInterfaceThatIsNotThereIsNamed) {
    std::string why;
    auto failure = coax::capture::StartFailure::Unavailable;
    EXPECT_FALSE(coax::capture::HelperLink::start("nosuch0", &why, &failure));
    EXPECT_NE(why.find("nosuch0"), std::string::npos) << why;
    EXPECT_EQ(failure, coax::capture::StartFailure::InterfaceFault);
    failure = coax::capture::StartFailure::Unavailable;
    EXPECT_FALSE(coax::capture::HelperLink::start("../etc", &why, &failure));
    EXPECT_NE(why.find("usage"), std::string::npos) << why;
    EXPECT_EQ(failure, coax::capture::StartFailure::InterfaceFault);
}

// Installed, the helper belongs to root and the group coax with mode 0750:
// a user outside the group cannot even start it, and the library says why.
// A helper that runs but holds no capability may not capture either. Both
// leave the user's own refusal standing: the helper could not serve.
TEST_F(CaptureHelper, AHelperThatCannotServeSaysWhy) {
    struct Case {
        const char* what;
        mode_t mode;
        bool capability;
        std::string execSays;  // what exec says to nobody
        std::string helperLinkSays;
    };
    coaxtest::PrivilegedHelper copy(HELPER_BINARY);
    ASSERT_FALSE(copy.path().empty()) << copy.why();
    const Case cases[] = {
        {"outside the group of a 0750 helper", 0750, true, std::strerror(EACCES),
         "cannot start " + copy.path() + ": " + std::strerror(EACCES)},
        {"a helper without its capability", 0755, false, "", "no permission to capture on " + cable_->hostEnd()},
    };
    const gid_t group = getgrnam("coax") ? getgrnam("coax")->gr_gid : 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chown(copy.path().c_str(), 0, group), 0);
        ASSERT_EQ(chmod(copy.path().c_str(), c.mode), 0);
        const std::string setcap = c.capability ? "setcap cap_net_raw=ep '" + copy.path() + "'"
                                                : "setcap -r '" + copy.path() + "' 2>/dev/null; true";
        ASSERT_EQ(std::system(setcap.c_str()), 0);
        setenv("COAX_CAPTURE_HELPER", copy.path().c_str(), 1);
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // nobody, in no group: what exec says (for a helper that starts,
            // nothing: it is only tried in a child that ends at once), then
            // what the library says and the kind of failure
            close(report[0]);
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                setresuid(65534, 65534, 65534) != 0)
                _exit(2);
            std::string execError;
            if (access(copy.path().c_str(), X_OK) != 0) execError = std::strerror(errno);
            std::string why;
            auto failure = coax::capture::StartFailure::InterfaceFault;
            const bool started = coax::capture::HelperLink::start(cable_->hostEnd(), &why, &failure) != nullptr;
            const std::string text = execError + "\n" + (started ? "started" : why) + "\n" +
                                     (failure == coax::capture::StartFailure::Unavailable ? "unavailable" : "fault");
            (void)!write(report[1], text.data(), text.size());
            _exit(0);
        }
        close(report[1]);
        std::string text;
        char buf[512];
        for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
        close(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        setenv("COAX_CAPTURE_HELPER", HELPER_BINARY, 1);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not become nobody";
        EXPECT_EQ(text, c.execSays + "\n" + c.helperLinkSays + "\nunavailable");
    }
}

}  // namespace
