#include "pages/device_status_page.hpp"

#include <QLabel>

#include <memory>

#include "adapterops.hpp"
#include "coax/mgmt_frame.hpp"
#include "coax/status_text.hpp"

namespace coaxconsole {

DeviceStatusPage::DeviceStatusPage(PageHost& host, QWidget* parent)
    : Page(host, parent),
      modelLabel_(makeLine(0, "modelLabel")),
      firmwareLabel_(makeLine(1, "firmwareLabel")),
      consoleVersionLabel_(makeLine(2, "consoleVersionLabel")),
      mocaVersionLabel_(makeLine(3, "mocaVersionLabel")),
      macLabel_(makeLine(4, "macLabel")),
      linkLabel_(makeLine(5, "linkLabel")),
      frequencyLabel_(makeLine(6, "frequencyLabel")) {}

void DeviceStatusPage::open() {
    struct Reading {
        adapterops::DeviceStatus status;
        std::uint32_t result = 0;
        BandState band = BandState::NotAttached;  // as it stands after the read
    };
    auto reading = std::make_shared<Reading>();
    readAdapter(
        [this, reading] {
            reading->result = adapterops::readDeviceStatus(reading->status);
            if (reading->status.blockRead) host_.setBand(bandStateOfLof(reading->status.block.lof));
            reading->band = host_.band();
            // An adapter that was working and stops answering is searched
            // for again at the next selection.
            if (reading->result != 0) host_.setBand(BandState::Unreadable);
        },
        [this, reading] {
            const adapterops::DeviceStatus& status = reading->status;
            const std::uint32_t r = reading->result;
            // A value line is its caption, ": " and the value; without a
            // value the caption is followed by a colon and blanks.
            const QString blank = QStringLiteral(":     ");
            const auto line = [&](QLabel* label, TextId caption, const QString& value) {
                label->setText(r == 0 ? text(caption) + QStringLiteral(": ") + value : text(caption) + blank);
                label->adjustSize();
            };
            // the model follows the band as it then stood, also when a read failed
            const BandState band = reading->band;
            modelLabel_->setText(text(TextId::Model) + blank +
                                 (band == BandState::D   ? QStringLiteral("VALO 51")
                                  : band == BandState::E ? QStringLiteral("VALO 50")
                                                         : QString()));
            modelLabel_->adjustSize();
            line(firmwareLabel_, TextId::FirmwareVersion,
                 QString::fromStdString(coax::firmwareVersionText(status.fwVersion)));
            consoleVersionLabel_->setText(text(TextId::ConsoleVersion) + QStringLiteral(":  0.2.2.0"));
            consoleVersionLabel_->adjustSize();
            line(mocaVersionLabel_, TextId::MocaVersion, QString::fromStdString(status.mocaVersion));
            line(macLabel_, TextId::MacAddress, QString::fromStdString(coax::mgmt::macText(status.block.mac_address)));
            line(linkLabel_, TextId::LinkStatus, status.linkUp ? QStringLiteral("Up") : QStringLiteral("Down"));
            line(frequencyLabel_, TextId::ChannelFrequency,
                 QString::number(quint64{status.block.lof} * 25000000u) + QStringLiteral("Hz"));
            // one that never answered is reported
            if (r != 0 && !bandKnown(band)) host_.showMessage(TextId::NoAdapter);
        });
}

}  // namespace coaxconsole
