// The Network page: its data without pixels (mesh cells, the rate history
// with nodes joining and leaving, the CSV), and the page against the
// simulated adapter (the mesh it shows, its 2 s reads only while shown,
// Save).
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QImage>
#include <QLegendMarker>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>

#include "coax/mgmt_frame.hpp"
#include "coaxsim/network.hpp"
#include "network_data.hpp"
#include "pages/mesh_heat_map.hpp"
#include "pages/network_page.hpp"
#include "console_rig.hpp"

namespace consoletest {

using coaxconsole::MeshGrid;
using coaxconsole::MeshHeatMap;
using coaxconsole::MeshNode;
using coaxconsole::NetworkPage;
using coaxconsole::NetworkReading;
using coaxconsole::RateHistory;

namespace {

using Rates = std::vector<std::vector<std::optional<unsigned>>>;

coaxconsole::MacAddress macOf(unsigned id, unsigned variant = 0) {
    return {0x02, 0x5c, 0x0a, static_cast<std::uint8_t>(variant), 0x00, static_cast<std::uint8_t>(0x10 + id)};
}

// A reading of the nodes `ids` (this adapter is node 0, the coordinator
// node 1); the rate from a to b is 100 * a + b + 400.
NetworkReading readingOf(const std::vector<unsigned>& ids, unsigned variant = 0) {
    NetworkReading r;
    for (unsigned id : ids) {
        MeshNode n;
        n.nodeId = id;
        n.mac = macOf(id, id == 3 ? variant : 0);
        n.coordinator = id == 1;
        n.self = id == 0;
        r.nodes.push_back(n);
    }
    r.rates.assign(ids.size(), std::vector<std::optional<unsigned>>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i)
        for (std::size_t j = 0; j < ids.size(); ++j)
            if (i != j) r.rates[i][j] = 100 * ids[i] + ids[j] + 400;
    return r;
}

// The rate the simulated adapter reports from node a to node b: the link
// at the slower node's PHY rate, as MoCA 2.0 only when both are, carried
// as the bits per symbol that give at least that rate.
unsigned simulatedRate(const coaxsim::NodeInfo& a, const coaxsim::NodeInfo& b) {
    const bool moca2 = coaxsim::isMoca2(a) && coaxsim::isMoca2(b);
    const std::uint32_t mbps = std::min(a.phyRateBps, b.phyRateBps) / 1000000u;
    const std::uint8_t cp = coaxsim::cyclicPrefix(b.nodeId, moca2);
    return coaxsim::fmrRateMbps(coaxsim::bitsForFmrRate(mbps, cp, moca2), cp, moca2);
}

QString mac(const coaxsim::NodeInfo& n) {
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", n.mac[0], n.mac[1], n.mac[2], n.mac[3], n.mac[4],
                             n.mac[5]);
}

}  // namespace

class NetworkPageTest : public ConsoleRig {
    Q_OBJECT

    NetworkPage* page() { return form_->networkPage(); }
    std::size_t meshReads() {
        std::size_t n = 0;
        for (const auto& r : sim_->requests())
            if (r.opId == coax::mgmt::op::FullMeshRate) ++n;
        return n;
    }
    const RateHistory::Line* openLineOf(unsigned nodeId) {
        for (const auto& l : page()->history().lines())
            if (l.nodeId == nodeId && l.open) return &l;
        return nullptr;
    }
    int linesOf(unsigned nodeId) {
        const auto& lines = page()->history().lines();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [nodeId](const auto& l) { return l.nodeId == nodeId; }));
    }

private slots:
    void cleanup() { tearDown(); }

    // ---- the data, without an adapter ----

    void meshCells() {
        NetworkReading r = readingOf({0, 1, 2});
        r.rates[2][0].reset();  // node 2 sent no figure for the pair 2 -> 0
        r.rates[1].resize(2);  // and node 1's row is short
        MeshGrid grid;
        grid.set(r);
        QCOMPARE(grid.size(), 3);
        QCOMPARE(grid.rate(0, 1), std::optional<unsigned>(401));
        QCOMPARE(grid.rate(1, 0), std::optional<unsigned>(500));
        QCOMPARE(grid.rate(2, 1), std::optional<unsigned>(601));
        QCOMPARE(grid.rate(2, 0), std::nullopt);
        QCOMPARE(grid.rate(1, 2), std::nullopt);
        for (int i = 0; i < 3; ++i) QCOMPARE(grid.rate(i, i), std::nullopt);
        QVERIFY(grid.node(0).self && !grid.node(0).coordinator);
        QVERIFY(grid.node(1).coordinator && !grid.node(1).self);
        QCOMPARE(grid.scaleTop(), 700u);  // 601 rounded up to whole hundreds
        grid.set(readingOf({0}));
        QCOMPARE(grid.scaleTop(), 100u);  // nothing reported
    }

    void colourScale_data() {
        QTest::addColumn<unsigned>("mbps");
        QTest::addColumn<unsigned>("top");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("nothing: red") << 0u << 800u << QColor(215, 48, 39);
        QTest::newRow("half: amber") << 400u << 800u << QColor(254, 224, 139);
        QTest::newRow("top: green") << 800u << 800u << QColor(26, 152, 80);
        QTest::newRow("above the top: green") << 950u << 800u << QColor(26, 152, 80);
        QTest::newRow("a quarter: between red and amber") << 200u << 800u << QColor(235, 136, 89);
    }
    void colourScale() {
        QFETCH(unsigned, mbps);
        QFETCH(unsigned, top);
        QFETCH(QColor, colour);
        QCOMPARE(MeshGrid::colourOf(mbps, top), colour);
    }

    // Readings at 2 s steps; each row lists the nodes of each reading (a
    // missing list is a failed reading), then the lines that are left as
    // "node:points:open|closed".
    void historyLines_data() {
        QTest::addColumn<QList<QList<int>>>("readings");  // {-1}: a failed read; {n + 100}: node n with another MAC
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("steady") << QList<QList<int>>{{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}
                                << QStringList{"1:3:open", "2:3:open"};
        QTest::newRow("a node leaves") << QList<QList<int>>{{0, 1, 2}, {0, 1, 2}, {0, 1}, {0, 1}}
                                       << QStringList{"1:4:open", "2:2:closed"};
        QTest::newRow("a node joins") << QList<QList<int>>{{0, 1}, {0, 1, 2}, {0, 1, 2}}
                                      << QStringList{"1:3:open", "2:2:open"};
        QTest::newRow("a node leaves and joins again") << QList<QList<int>>{{0, 1, 2}, {0, 1}, {0, 1, 2}, {0, 1, 2}}
                                                       << QStringList{"1:4:open", "2:1:closed", "2:2:open"};
        QTest::newRow("a failed read ends every line")
            << QList<QList<int>>{{0, 1, 2}, {-1}, {0, 1, 2}}
            << QStringList{"1:1:closed", "2:1:closed", "1:1:open", "2:1:open"};
        QTest::newRow("another adapter takes the id")
            << QList<QList<int>>{{0, 1, 3}, {0, 1, 103}} << QStringList{"1:2:open", "3:1:closed", "3:1:open"};
    }
    void historyLines() {
        QFETCH(QList<QList<int>>, readings);
        QFETCH(QStringList, lines);
        RateHistory h;
        qint64 t = 1'700'000'000'000;
        for (const auto& ids : readings) {
            NetworkReading r;
            if (ids == QList<int>{-1}) r.result = 0x80000002u;
            else {
                std::vector<unsigned> plain;
                for (int id : ids) plain.push_back(static_cast<unsigned>(id % 100));
                r = readingOf(plain, ids.contains(103) ? 7 : 0);
            }
            h.add(t, r);
            t += 2000;
        }
        QStringList got;
        for (const auto& l : h.lines())
            got << QStringLiteral("%1:%2:%3").arg(l.nodeId).arg(l.points.size()).arg(l.open ? "open" : "closed");
        QCOMPARE(got, lines);
        // every point of a line carries the rates between this adapter and its node
        for (const auto& l : h.lines())
            for (const auto& p : l.points) {
                QCOMPARE(p.toMbps, std::optional<unsigned>(400 + l.nodeId));
                QCOMPARE(p.fromMbps, std::optional<unsigned>(100 * l.nodeId + 400));
            }
    }

    void historyKeepsTenMinutes() {
        RateHistory h;
        const qint64 t0 = 1'700'000'000'000;
        h.add(t0, readingOf({0, 1, 2}));
        h.add(t0 + 1000, readingOf({0, 1}));  // node 2 leaves
        for (qint64 t = t0 + 2000; t <= t0 + RateHistory::kWindowMs + 2000; t += 2000) h.add(t, readingOf({0, 1}));
        // node 2's only line is older than the window: gone; node 1's first
        // two points too, the rest of its line kept
        QCOMPARE(h.lines().size(), std::size_t{1});
        QCOMPARE(h.lines()[0].nodeId, 1u);
        QCOMPARE(h.firstTimeMs(), t0 + 2000);
        QVERIFY(h.lastTimeMs() - h.firstTimeMs() <= RateHistory::kWindowMs);
        QCOMPARE(h.topMbps(), 500u);
    }

    void csvOfTheSamples() {
        RateHistory h;
        const qint64 t0 = 1'700'000'000'000;  // 2023-11-14T22:13:20Z
        NetworkReading first = readingOf({0, 1, 2});
        first.rates[2][0].reset();
        h.add(t0, first);
        h.add(t0 + 2000, readingOf({0, 2}));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(h.writeCsv(out));
        QCOMPARE(QString::fromLatin1(out.data()),
                 QStringLiteral("time_utc,node_id,mac_address,rate_to_node_mbps,rate_from_node_mbps\n"
                                "2023-11-14T22:13:20.000Z,1,02:5c:0a:00:00:11,401,500\n"
                                "2023-11-14T22:13:20.000Z,2,02:5c:0a:00:00:12,402,\n"
                                "2023-11-14T22:13:22.000Z,2,02:5c:0a:00:00:12,402,600\n"));
    }

    // ---- against the simulated adapter ----

    void meshFromTheAdapter_data() {
        QTest::addColumn<int>("nodes");
        QTest::newRow("3 nodes") << 3;
        QTest::newRow("16 nodes") << 16;
    }
    void meshFromTheAdapter() {
        QFETCH(int, nodes);
        const auto s = coaxsim::makeScenario(static_cast<std::size_t>(nodes), coaxsim::VersionMix::Mixed);
        if (!attached(s)) return;
        QVERIFY(select("network"));
        QCOMPARE(messages(), QStringList{});
        QCOMPARE(meshReads(), static_cast<std::size_t>(nodes));  // one full-mesh read per node
        const MeshGrid& grid = page()->grid();
        QCOMPARE(grid.size(), nodes);
        auto* map = child<MeshHeatMap>("meshHeatMap");
        map->resize(546, 320);
        for (int i = 0; i < nodes; ++i) {
            const auto& node = s.nodes.at(static_cast<std::size_t>(i));
            QCOMPARE(grid.node(i).nodeId, unsigned(node.nodeId));
            QCOMPARE(coaxconsole::macText(grid.node(i).mac), mac(node));
            QCOMPARE(grid.node(i).self, i == 0);
            QCOMPARE(grid.node(i).coordinator, i == 1);
            for (int j = 0; j < nodes; ++j) {
                if (i == j) continue;
                const unsigned want = simulatedRate(node, s.nodes.at(static_cast<std::size_t>(j)));
                QCOMPARE(grid.rate(i, j), std::optional<unsigned>(want));
                // hovering the cell shows the pair and the figure
                const QString tip = map->toolTipAt(map->cellRect(i, j).center());
                QVERIFY2(tip.contains(mac(node)) && tip.contains(QString::number(want)), qPrintable(tip));
            }
        }
        // the first sample: one line per other node, with the rates between
        // it and this adapter
        const auto& lines = page()->history().lines();
        QCOMPARE(lines.size(), static_cast<std::size_t>(nodes - 1));
        for (const auto& l : lines) {
            QCOMPARE(l.points.size(), std::size_t{1});
            const int j = static_cast<int>(l.nodeId);
            QCOMPARE(l.points[0].toMbps, grid.rate(0, j));
            QCOMPARE(l.points[0].fromMbps, grid.rate(j, 0));
        }
        // the page was not shown: no reads every 2 s
        QVERIFY(!page()->sampling());
    }

    // A node the table lists but whose full-mesh record never comes (an id
    // the network does not use) has no cells, and the page says so.
    void pairWithoutReport() {
        auto s = coaxsim::makeScenario(3);
        coaxsim::NodeInfo stray = s.nodes[2];
        stray.nodeId = 20;
        stray.mac[5] ^= 0x40;
        s.nodes.push_back(stray);
        if (!attached(s)) return;
        QVERIFY(select("network"));
        const MeshGrid& grid = page()->grid();
        QCOMPARE(grid.size(), 4);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(grid.rate(3, k), std::nullopt);
            QCOMPARE(grid.rate(k, 3), std::nullopt);
            QVERIFY(grid.rate(k, (k + 1) % 3).has_value());
        }
        auto* map = child<MeshHeatMap>("meshHeatMap");
        map->resize(546, 320);
        const QString tip = map->toolTipAt(map->cellRect(0, 3).center());
        QCOMPARE(tip, text(TextId::NetworkNoReportTip)
                          .arg(QStringLiteral("0  %1").arg(mac(s.nodes[0])), QStringLiteral("20  %1").arg(mac(stray))));
        // the picture shows that cell in the no-report colour, the one
        // beside it in the colour of its rate
        const QImage picture = map->picture();
        const QRect none = map->cellRect(0, 3);
        const QRect some = map->cellRect(0, 1);
        for (const QPoint at : {none.topLeft() + QPoint(2, 2), none.center()}) {
            const QColor c = picture.pixelColor(2 * at);
            QVERIFY(c == MeshGrid::noReportColour() || c == QColor(150, 150, 150));  // ground or hatching
        }
        QCOMPARE(picture.pixelColor(2 * some.left() + 3, 2 * some.top() + 3),
                 MeshGrid::colourOf(*grid.rate(0, 1), grid.scaleTop()));
    }

    // Shown, the page reads every 2 s; a node that leaves ends its line and
    // one that comes back starts a new one.
    void nodeLeavesAndJoins() {
        const auto s = coaxsim::makeScenario(4);
        if (!attached(s)) return;
        form_->show();
        QVERIFY(select("network"));
        QVERIFY(page()->sampling());
        QTRY_VERIFY_WITH_TIMEOUT(page()->readingsMade() >= 2, 10000);
        QVERIFY(openLineOf(3) && openLineOf(3)->points.size() >= 2);

        auto fewer = s.nodes;
        fewer.pop_back();
        sim_->setNodes(fewer);
        int at = page()->readingsMade();
        QTRY_VERIFY_WITH_TIMEOUT(page()->readingsMade() >= at + 1, 10000);
        QVERIFY(!openLineOf(3));
        QCOMPARE(linesOf(3), 1);
        QCOMPARE(page()->grid().size(), 3);
        QVERIFY(openLineOf(1) && openLineOf(2));

        sim_->setNodes(s.nodes);
        at = page()->readingsMade();
        QTRY_VERIFY_WITH_TIMEOUT(page()->readingsMade() >= at + 1, 10000);
        QVERIFY(openLineOf(3));
        QCOMPARE(openLineOf(3)->points.size(), std::size_t{1});
        QCOMPARE(linesOf(3), 2);
        QCOMPARE(page()->grid().size(), 4);
        QCOMPARE(messages(), QStringList{});
        // the chart: a solid and a dashed series per line, one legend entry per node
        QChart* chart = child<QChartView>("rateChart")->chart();
        QCOMPARE(chart->series().size(), 2 * static_cast<int>(page()->history().lines().size()));
        QStringList legend;
        for (QLegendMarker* m : chart->legend()->markers())
            if (m->isVisible()) legend << m->label();
        QCOMPARE(legend, (QStringList{text(TextId::NetworkChartNode).arg(1), text(TextId::NetworkChartNode).arg(2),
                                      text(TextId::NetworkChartNode).arg(3)}));
    }

    void noReadsWhileHidden() {
        if (!attached()) return;
        form_->show();
        QVERIFY(select("network"));
        QTRY_VERIFY_WITH_TIMEOUT(page()->readingsMade() >= 2, 10000);
        QVERIFY(select("mocaRates"));
        QVERIFY(!page()->sampling());
        const int readings = page()->readingsMade();
        sim_->clearRequests();
        QTest::qWait(2 * NetworkPage::kSampleIntervalMs + 500);
        QCOMPARE(page()->readingsMade(), readings);
        QCOMPARE(meshReads(), std::size_t{0});
        // the lines end where nobody looked
        for (const auto& l : page()->history().lines()) QVERIFY(!l.open);
        // a hidden window reads nothing either, and reads again when shown
        QVERIFY(select("network"));
        QVERIFY(page()->sampling());
        form_->hide();
        QVERIFY(!page()->sampling());
        form_->show();
        QVERIFY(page()->sampling());
    }

    // The adapter does not answer: the page says so once and stops reading.
    void adapterSilent() {
        if (!attached()) return;
        form_->show();
        QVERIFY(select("network"));
        QCOMPARE(page()->grid().size(), 3);
        sim_->withholdAll(true);
        QVERIFY(select("network"));
        QCOMPARE(messages(), QStringList{text(TextId::NoAdapter)});
        QCOMPARE(page()->grid().size(), 0);  // no cells of the last read as if they were current
        QCOMPARE(form_->band(), BandState::Unreadable);
        QVERIFY(!page()->sampling());
        QVERIFY(child<QLabel>("networkStatus")->text().startsWith(text(TextId::NetworkNoAnswer).section('%', 0, 0)));
    }

    void saveWritesPicturesAndSamples() {
        if (!attached(coaxsim::makeScenario(3))) return;
        form_->show();
        QVERIFY(select("network"));
        QTRY_VERIFY_WITH_TIMEOUT(page()->readingsMade() >= 2, 10000);
        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("evening.csv"));
        FileDialog::setNextFileName(chosen);
        QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
        const QStringList paths = NetworkPage::savePaths(chosen);
        QCOMPARE(paths, (QStringList{chosen, dir.filePath(QStringLiteral("evening-mesh.png")),
                                     dir.filePath(QStringLiteral("evening-chart.png"))}));
        QCOMPARE(messages(), QStringList{text(TextId::NetworkSaved).arg(paths.join('\n'))});

        QFile csv(paths[0]);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromLatin1(csv.readAll()).split('\n', Qt::SkipEmptyParts);
        std::size_t points = 0;
        for (const auto& l : page()->history().lines()) points += l.points.size();
        QCOMPARE(static_cast<std::size_t>(rows.size()), 1 + points);
        QVERIFY(points >= 4);  // two readings of two other nodes
        const MeshGrid& grid = page()->grid();
        QVERIFY(rows.contains(QStringLiteral("%1,1,%2,%3,%4")
                                  .arg(rows[1].section(',', 0, 0), coaxconsole::macText(grid.node(1).mac))
                                  .arg(*grid.rate(0, 1))
                                  .arg(*grid.rate(1, 0))));

        const QImage mesh(paths[1]);
        QVERIFY(!mesh.isNull());
        const auto* map = child<MeshHeatMap>("meshHeatMap");
        QCOMPARE(mesh.size(), map->size() * 2);
        const QRect cell = map->cellRect(1, 2);
        QCOMPARE(mesh.pixelColor(2 * cell.left() + 3, 2 * cell.top() + 3),
                 MeshGrid::colourOf(*grid.rate(1, 2), grid.scaleTop()));

        // the chart holds the lines of nodes 1 and 2 in their colours
        const QImage chart(paths[2]);
        QVERIFY(!chart.isNull());
        int orange = 0, green = 0;
        for (int y = 0; y < chart.height(); ++y)
            for (int x = 0; x < chart.width(); ++x) {
                const QColor c = chart.pixelColor(x, y);
                orange += c == QColor(255, 127, 14);
                green += c == QColor(44, 160, 44);
            }
        QVERIFY2(orange > 20 && green > 20, qPrintable(QStringLiteral("%1 %2").arg(orange).arg(green)));

        // a place that cannot be written is named
        MessageBox::clearShown();
        FileDialog::setNextFileName(dir.filePath(QStringLiteral("missing/evening.csv")));
        QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
        QCOMPARE(messages(),
                 QStringList{text(TextId::NetworkSaveFailed).arg(dir.filePath(QStringLiteral("missing/evening.csv")))});
        // a cancel writes nothing and says nothing
        MessageBox::clearShown();
        QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
        QCOMPARE(messages(), QStringList{});
    }
};

}  // namespace consoletest

QObject* makeNetworkPageTest() { return new consoletest::NetworkPageTest; }

#include "network_page_test.moc"
