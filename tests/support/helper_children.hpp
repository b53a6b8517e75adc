// The capture helpers this process has started, found through /proc: what
// shows that a link of a process without CAP_NET_RAW really goes through a
// helper, and that each helper ends with its link.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace coaxtest {

// The children of this process that run coax-capture-helper (the kernel
// keeps the first 15 characters of a program's name).
inline std::vector<pid_t> helperChildren() {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(coax-capture-h") == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

}  // namespace coaxtest
