// Restore defaults: the factory settings of the adapter's own band, with
// privacy off and the default privacy password left in the block.
#pragma once

#include "adapterops.hpp"
#include "pages/page.hpp"

class QPushButton;

namespace coaxconsole {

class RestoreDefaultsPage : public Page {
    Q_OBJECT
public:
    RestoreDefaultsPage(PageHost& host, QWidget* parent);
    TextId title() const override { return TextId::AdminTitle; }
    TextId description() const override { return TextId::AdminDescription; }
    void open() override;

    // The settings key of a privacy password of the user's own for the
    // defaults; read from the application's settings file.
    static constexpr const char* kPasswordSettingKey = "restoreDefaults/privacyPassword";
    static QString defaultPrivacyPassword();

private:
    void restore();
    // The second step of a restore, once its band is settled.
    void writeDefaults(adapterops::Band band);

    QPushButton* restoreButton_;
};

}  // namespace coaxconsole
