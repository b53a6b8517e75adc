// The firmware-upgrade worker: switches the adapter to its boot ROM and runs
// the loader with the page's image and interface. The loader's two
// callbacks reach the subscribers of this class's events on the worker's
// thread; the window marshals them to its own thread.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>

#include "romloader/mld.h"

namespace Coaxdesk {

struct UpgradeEventArgs {
    int Progress = 0;
    UpgradeStatus Status = Upgrading;

    UpgradeEventArgs() = default;
    explicit UpgradeEventArgs(UpgradeStatus status) : Status(status) {}
    explicit UpgradeEventArgs(int progress) : Progress(progress) {}
};

class MldThreadX : public QObject {
    Q_OBJECT
public:
    // The loader's state is process-wide, so there is one worker at a time;
    // the callbacks reach the one most recently constructed.
    MldThreadX(const QString& elfFile, const QString& devName);
    ~MldThreadX() override;

    static QString elfFile;
    static QString devName;

    static void updateStatus(UpgradeStatus status);
    static void updateProgress(int progress);

    // Worker body; returns when the loader has ended (or the boot ROM switch
    // could not be sent).
    void _start_fwloader();

    // How long the loader waits for the boot ROM's first Request.
    static constexpr int kRequestWaitSeconds = 60;

    // Arguments handed to the loader, argv[0] included.
    static QStringList loaderArguments(const QString& imagePath, const QString& interfaceName);

signals:
    void UpgradeStatusChanged(const Coaxdesk::UpgradeEventArgs& e);
    void UpgradeProgressChanged(const Coaxdesk::UpgradeEventArgs& e);

private:
    static std::atomic<MldThreadX*> current_;
};

}  // namespace Coaxdesk

Q_DECLARE_METATYPE(Coaxdesk::UpgradeEventArgs)
