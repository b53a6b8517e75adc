#include "pages/network_page.hpp"

#include <QChart>
#include <QCoreApplication>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QValueAxis>

#include <set>

#include "dialogs.hpp"
#include "pages/mesh_heat_map.hpp"

namespace coaxconsole {

namespace {

// One colour per node id, told apart in the legend (16 ids).
const QColor kNodeColours[16] = {
    QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),   QColor(214, 39, 40),
    QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127),
    QColor(188, 189, 34),  QColor(23, 190, 207), QColor(0, 0, 128),     QColor(128, 0, 0),
    QColor(0, 128, 128),   QColor(128, 128, 0),  QColor(255, 0, 255),   QColor(0, 0, 0),
};

// The chart spans what has been sampled, at least a minute, at most the
// history's window.
constexpr qint64 kShortestSpanMs = 60 * 1000;

}  // namespace

NetworkPage::NetworkPage(PageHost& host, QWidget* parent) : Page(host, parent) {
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("networkTabs"));
    tabs_->setFont(consoleFont(9.75));
    setGeometryInWindow(tabs_, 220, 110, 566, 372);

    heatMap_ = new MeshHeatMap;
    heatMap_->setObjectName(QStringLiteral("meshHeatMap"));
    tabs_->addTab(heatMap_, QString());

    chart_ = new QChart;
    chart_->setMargins(QMargins(0, 0, 0, 0));
    chart_->setBackgroundRoundness(0);
    // the 15 other nodes of a 16-node network fit beside the chart
    chart_->legend()->setAlignment(Qt::AlignRight);
    chart_->legend()->setFont(consoleFont(6.5));
    chart_->legend()->setContentsMargins(0, 0, 0, 0);
    timeAxis_ = new QDateTimeAxis;
    timeAxis_->setFormat(QStringLiteral("HH:mm:ss"));
    timeAxis_->setTickCount(6);
    timeAxis_->setLabelsFont(consoleFont(7.5));
    timeAxis_->setTitleFont(consoleFont(7.5));
    rateAxis_ = new QValueAxis;
    rateAxis_->setLabelFormat(QStringLiteral("%d"));
    rateAxis_->setLabelsFont(consoleFont(7.5));
    rateAxis_->setTitleFont(consoleFont(7.5));
    rateAxis_->setRange(0, 100);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(rateAxis_, Qt::AlignLeft);
    chartView_ = new QChartView(chart_);
    chartView_->setObjectName(QStringLiteral("rateChart"));
    chartView_->setRenderHint(QPainter::Antialiasing);
    tabs_->addTab(chartView_, QString());

    // Beside the tabs: what went wrong, if anything, and Save. The tabs
    // keep the whole height for the chart's legend.
    auto* corner = new QWidget;
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 0, 2);
    statusLine_ = new QLabel;
    statusLine_->setObjectName(QStringLiteral("networkStatus"));
    statusLine_->setFont(consoleFont(7.5));
    statusLine_->setWordWrap(true);
    statusLine_->setFixedWidth(230);
    statusLine_->hide();  // only with something to say: the tabs need the width
    statusLine_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setColour(statusLine_, Qt::red);
    saveButton_ = new QPushButton;
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setFont(consoleFont(9.75));
    cornerLayout->addWidget(statusLine_);
    cornerLayout->addWidget(saveButton_);
    tabs_->setCornerWidget(corner, Qt::TopRightCorner);
    connect(saveButton_, &QPushButton::clicked, this, &NetworkPage::save);

    timer_.setInterval(kSampleIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { sample(false); });
}

const MeshGrid& NetworkPage::grid() const { return heatMap_->grid(); }

void NetworkPage::applyTexts() {
    tabs_->setTabText(0, text(TextId::NetworkMeshTab));
    tabs_->setTabText(1, text(TextId::NetworkHistoryTab));
    saveButton_->setText(text(TextId::NetworkSave));
    MeshHeatMap::Texts t;
    t.noReport = text(TextId::NetworkNoReport);
    t.thisAdapter = text(TextId::NetworkThisAdapter);
    t.coordinator = text(TextId::NetworkCoordinator);
    t.mbps = text(TextId::NetworkMbps);
    t.cellTip = text(TextId::NetworkCellTip);
    t.noReportTip = text(TextId::NetworkNoReportTip);
    t.noNodes = text(TextId::NetworkNoNodes);
    heatMap_->setTexts(t);
    // the key to the two kinds of line goes with the time axis: a chart
    // title would take the height the legend needs
    timeAxis_->setTitleText(text(TextId::NetworkTimeAxis) + QStringLiteral("  \u2014  ") +
                            text(TextId::NetworkChartKey));
    rateAxis_->setTitleText(text(TextId::NetworkRateAxis));
}

void NetworkPage::open() {
    applyTexts();
    statusLine_->clear();
    statusLine_->hide();
    timer_.stop();
    sample(true, [this](bool answered) {
        if (!answered) {
            host_.showMessage(TextId::NoAdapter);
            return;
        }
        if (isVisible()) timer_.start();  // the next read 2 s after this one
    });
}

void NetworkPage::sample(bool opening, std::function<void(bool)> then) {
    // a tick while the last read is still out waits for the next one
    if (!opening && samplePending_) return;
    samplePending_ = true;
    struct Reading {
        NetworkReading reading;
        qint64 timeMs = 0;
    };
    auto r = std::make_shared<Reading>();
    readAdapter(
        [this, r] {
            r->reading = readNetwork();
            r->timeMs = QDateTime::currentMSecsSinceEpoch();
            // The next selection of a page searches for it again.
            if (r->reading.result != 0) host_.setBand(BandState::Unreadable);
        },
        [this, r, then = std::move(then)] {
            samplePending_ = false;
            present(r->reading, r->timeMs);
            if (then) then(r->reading.result == 0);
        },
        opening);
}

void NetworkPage::present(const NetworkReading& reading, qint64 timeMs) {
    ++readings_;
    history_.add(timeMs, reading);
    if (reading.result == 0) {
        MeshGrid grid;
        grid.set(reading);
        heatMap_->setGrid(grid);
    } else {
        // No cells of an earlier read stand as if they were current. An
        // adapter that does not answer is not tried every 2 s: each try
        // holds the window for the link's time-out. The next selection of
        // a page searches for it again.
        heatMap_->setGrid(MeshGrid());
        timer_.stop();
        const QString at = QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss"));
        statusLine_->setText(text(TextId::NetworkNoAnswer).arg(at));
        statusLine_->show();
    }
    updateChart();
}

void NetworkPage::updateChart() {
    std::set<unsigned> kept;
    std::set<unsigned> named;  // node ids whose legend entry is shown
    for (const RateHistory::Line& line : history_.lines()) {
        kept.insert(line.serial);
        auto [it, added] = series_.try_emplace(line.serial);
        LineSeries& s = it->second;
        if (added) {
            const QColor colour = kNodeColours[line.nodeId % 16];
            s.to = new QLineSeries;
            s.from = new QLineSeries;
            QPen to(colour, 2);
            QPen from(colour, 1.5, Qt::DashLine);
            s.to->setPen(to);
            s.from->setPen(from);
            for (QLineSeries* series : {s.to, s.from}) {
                chart_->addSeries(series);
                series->attachAxis(timeAxis_);
                series->attachAxis(rateAxis_);
            }
        }
        QList<QPointF> to, from;
        for (const RateHistory::Point& p : line.points) {
            if (p.toMbps) to.append(QPointF(static_cast<qreal>(p.timeMs), *p.toMbps));
            if (p.fromMbps) from.append(QPointF(static_cast<qreal>(p.timeMs), *p.fromMbps));
        }
        s.to->replace(to);
        s.from->replace(from);
        s.to->setName(text(TextId::NetworkChartNode).arg(line.nodeId));
        // one legend entry per node, however many stretches it has
        const bool first = named.insert(line.nodeId).second;
        for (QLegendMarker* m : chart_->legend()->markers(s.to)) m->setVisible(first);
        for (QLegendMarker* m : chart_->legend()->markers(s.from)) m->setVisible(false);
    }
    for (auto it = series_.begin(); it != series_.end();) {
        if (kept.count(it->first)) {
            ++it;
            continue;
        }
        chart_->removeSeries(it->second.to);
        chart_->removeSeries(it->second.from);
        delete it->second.to;
        delete it->second.from;
        it = series_.erase(it);
    }
    const qint64 last = history_.lastTimeMs();
    const qint64 first = std::max(history_.firstTimeMs(), last - RateHistory::kWindowMs);
    const qint64 start = std::min(first, last - kShortestSpanMs);
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(start), QDateTime::fromMSecsSinceEpoch(last));
    const unsigned top = std::max(100u, (history_.topMbps() + 99) / 100 * 100);
    rateAxis_->setRange(0, top);
}

void NetworkPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // open() reads at once and starts the 2 s reads; a window that was
    // hidden with the page on show resumes them here
    if (readings_ > 0 && statusLine_->text().isEmpty()) timer_.start();
}

void NetworkPage::hideEvent(QHideEvent* event) {
    Page::hideEvent(event);
    timer_.stop();
    history_.endLines();
}

QStringList NetworkPage::savePaths(const QString& chosen) {
    QString base = chosen;
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) base.chop(4);
    return {base + QStringLiteral(".csv"), base + QStringLiteral("-mesh.png"), base + QStringLiteral("-chart.png")};
}

QImage NetworkPage::chartPicture() {
    // The chart may sit on the tab that is not shown, never laid out: give
    // its scene the size of a tab page and let the layout run first.
    const QSize size = tabs_->currentWidget()->size();
    if (!chartView_->isVisible()) {
        chartView_->resize(size);
        chartView_->scene()->setSceneRect(QRectF(QPointF(0, 0), size));
        chart_->resize(size);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    const QRectF area = chartView_->isVisible() ? chartView_->mapToScene(chartView_->viewport()->rect()).boundingRect()
                                                : QRectF(QPointF(0, 0), size);
    QImage image(area.size().toSize() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    chartView_->scene()->render(&p, QRectF(QPointF(0, 0), area.size()), area);
    return image;
}

bool NetworkPage::saveTo(const QString& chosen, QString* failed) {
    const QStringList paths = savePaths(chosen);
    QSaveFile csv(paths[0]);
    bool ok = csv.open(QIODevice::WriteOnly) && history_.writeCsv(csv) && csv.commit();
    if (!ok) {
        if (failed) *failed = paths[0];
        return false;
    }
    if (!heatMap_->picture().save(paths[1], "PNG")) {
        if (failed) *failed = paths[1];
        return false;
    }
    if (!chartPicture().save(paths[2], "PNG")) {
        if (failed) *failed = paths[2];
        return false;
    }
    return true;
}

void NetworkPage::save() {
    const QString suggested =
        QStringLiteral("network-%1.csv").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString chosen = FileDialog::getSaveFileName(this, QStringLiteral("CSV (*.csv)"), suggested);
    if (chosen.isEmpty()) return;
    QString failed;
    if (saveTo(chosen, &failed))
        MessageBox::information(this, text(TextId::NetworkSaved).arg(savePaths(chosen).join(QLatin1Char('\n'))));
    else MessageBox::information(this, text(TextId::NetworkSaveFailed).arg(failed));
}

}  // namespace coaxconsole
