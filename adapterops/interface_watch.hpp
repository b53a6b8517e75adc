// Word from the kernel when a network interface changes (taken down or up,
// added or removed): a descriptor a program sleeps on beside its others,
// instead of looking at the interface's flags every so often.
#pragma once

namespace adapterops {

class InterfaceWatch {
public:
    // Subscribes to the kernel's link changes in this network namespace;
    // fd() is -1 when that was refused (the program then learns of a change
    // only by what its link reports).
    InterfaceWatch();
    ~InterfaceWatch();
    InterfaceWatch(const InterfaceWatch&) = delete;
    InterfaceWatch& operator=(const InterfaceWatch&) = delete;

    // Readable when some interface changed.
    int fd() const { return fd_; }
    // Takes every waiting notice; the caller then looks at the interface it
    // cares about (interfaceFlags).
    void drain();

private:
    int fd_ = -1;
};

}  // namespace adapterops
