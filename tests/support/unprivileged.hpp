// Running a program as a user without any privilege, who reaches the wire
// only through the capture helper (as a member of the group coax does on an
// installed system): the helper copied beside the test with the file
// capability the packages give it, and the program started under setpriv as
// nobody, with no capability of its own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace coaxtest {

// A copy of the helper that holds cap_net_raw=ep, in a directory of its own
// (removed with the object).
class PrivilegedHelper {
public:
    explicit PrivilegedHelper(const std::string& built) {
        char dir[] = "/tmp/coax-helper-XXXXXX";
        if (!mkdtemp(dir)) {
            why_ = "mkdtemp failed";
            return;
        }
        dir_ = dir;
        const std::string copy = dir_ + "/coax-capture-helper";
        const std::string command = "chmod 0755 '" + dir_ + "' && cp '" + built + "' '" + copy + "' && chmod 0755 '" +
                                    copy + "' && setcap cap_net_raw=ep '" + copy + "' 2>&1";
        if (std::system(command.c_str()) != 0) {
            why_ = "cannot give the helper copy its capability (setcap, as root)";
            return;
        }
        path_ = copy;
    }
    ~PrivilegedHelper() {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    const std::string& path() const { return path_; }  // empty when it could not be made
    const std::string& why() const { return why_; }

private:
    std::string dir_, path_, why_;
};

struct UnprivilegedRun {
    int status = -1;  // exit status, or -1 when killed or not started
    std::string output;  // standard output and standard error together
};

// Runs argv as nobody with no capabilities, COAX_CAPTURE_HELPER pointing at
// the helper copy; its output in `output`.
inline UnprivilegedRun runUnprivileged(const std::vector<std::string>& argv, const std::string& helper) {
    std::string command = "env COAX_CAPTURE_HELPER='" + helper +
                          "' setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --";
    for (const std::string& a : argv) command += " '" + a + "'";
    command += " 2>&1";
    UnprivilegedRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
        const int raw = pclose(pipe);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return run;
}

}  // namespace coaxtest
