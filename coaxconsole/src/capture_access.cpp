#include "capture_access.hpp"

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

bool processMayCapture() { return adapterops::mayCapture(); }

QString captureGrantCommand(const QString& programPath) {
    return QString::fromStdString(adapterops::captureGrantCommand(programPath.toStdString()));
}

}  // namespace coaxconsole
