// Network: the PHY rate between every pair of nodes as a heat map, and the
// rates to and from each other node over the last 10 minutes as a chart.
// While the page is shown it reads the full mesh every 2 s; hidden, it
// reads nothing. Save writes both pictures and the samples.
#pragma once

#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>

#include "network_data.hpp"
#include "pages/page.hpp"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QTabWidget;
class QValueAxis;

namespace coaxconsole {

class MeshHeatMap;

class NetworkPage : public Page {
    Q_OBJECT
public:
    static constexpr int kSampleIntervalMs = 2000;

    NetworkPage(PageHost& host, QWidget* parent);
    TextId title() const override { return TextId::TreeNetwork; }
    TextId description() const override { return TextId::NetworkDescription; }
    void open() override;

    const MeshGrid& grid() const;
    const RateHistory& history() const { return history_; }
    // Whether the 2 s reads are running.
    bool sampling() const { return timer_.isActive(); }
    // Reads made since the window was built, good or not.
    int readingsMade() const { return readings_; }

    // The files Save writes for a chosen name: the samples (.csv), the heat
    // map and the chart (.png), beside each other.
    static QStringList savePaths(const QString& chosen);
    // Writes them; false, with the file that failed, when one cannot be written.
    bool saveTo(const QString& chosen, QString* failed = nullptr);
    // The chart as saved.
    QImage chartPicture();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // One read on the worker, then the values shown; `then` learns whether
    // the adapter answered. A page being opened says it is reading; the
    // 2 s reads do not.
    void sample(bool opening, std::function<void(bool)> then = {});
    void present(const NetworkReading& reading, qint64 timeMs);
    void updateChart();
    void applyTexts();
    void save();

    struct LineSeries {
        QLineSeries* to = nullptr;
        QLineSeries* from = nullptr;
    };

    QTabWidget* tabs_ = nullptr;
    MeshHeatMap* heatMap_ = nullptr;
    QChartView* chartView_ = nullptr;
    QChart* chart_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QValueAxis* rateAxis_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QTimer timer_;

    RateHistory history_;
    std::map<unsigned, LineSeries> series_;  // by line serial
    int readings_ = 0;
    bool samplePending_ = false;  // a read is queued or out
};

}  // namespace coaxconsole
