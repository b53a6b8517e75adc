// A style plugin standing for a user's code that a Qt program can be made
// to load (QT_PLUGIN_PATH, QT_STYLE_OVERRIDE). When Qt asks it for its
// style it tries what a capture does first, opening a packet socket, and
// writes the outcome to $COAX_PROBE_REPORT: "opened", or the errno's name.
// It then ends the program: nothing else of the run matters to the test.
#include <QStyleFactory>
#include <QStylePlugin>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

class ProbeStylePlugin : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "probe_style.json")

public:
    QStyle* create(const QString&) override {
        const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        const int cause = errno;
        if (fd >= 0) ::close(fd);
        if (const char* path = std::getenv("COAX_PROBE_REPORT")) {
            if (std::FILE* out = std::fopen(path, "w")) {
                std::fputs(fd >= 0 ? "opened" : cause == EPERM ? "EPERM" : std::strerror(cause), out);
                std::fclose(out);
            }
        }
        std::_Exit(0);
    }
};

#include "probe_style.moc"
