// Capture interfaces and the right to capture on them.
#pragma once

#include <QString>
#include <QVector>

namespace coaxconsole {

struct CaptureInterface {
    QString name;
    QString description;  // empty when the capture library has none
};

// The interfaces an adapter can sit behind, in the capture library's order:
// Ethernet link type only; no loopback, no "any" or other pseudo-devices.
// *listed is false when the capture library could not list at all.
QVector<CaptureInterface> listAdapterInterfaces(bool* listed = nullptr);

// True when this process may open live captures: it opens a packet socket
// to find out, and otherwise asks whether this user may run the capture
// helper.
bool processMayCapture();

// The command that gives the program at path the right to capture.
QString captureGrantCommand(const QString& programPath);

}  // namespace coaxconsole
