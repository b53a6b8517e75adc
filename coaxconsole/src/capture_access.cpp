#include "capture_access.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "interfaces.hpp"

namespace coaxconsole {

QVector<CaptureInterface> listAdapterInterfaces(bool* listed) {
    QVector<CaptureInterface> out;
    std::string error;
    const auto found = adapterops::ethernetInterfaces(&error);
    if (listed) *listed = error.empty();
    for (const auto& i : found)
        out.push_back({QString::fromLocal8Bit(i.name.c_str()), QString::fromLocal8Bit(i.description.c_str())});
    return out;
}

bool processMayCapture() {
    if (::geteuid() == 0) return true;
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_NET_RAW / 32].effective & (1u << (CAP_NET_RAW % 32))) != 0;
}

QString setcapCommand(const QString& programPath) {
    return QString::fromStdString(adapterops::setcapCommand(programPath.toStdString()));
}

}  // namespace coaxconsole
