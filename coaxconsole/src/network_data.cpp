#include "network_data.hpp"

#include <QDateTime>
#include <QIODevice>

#include <algorithm>
#include <tuple>

#include "adapterops.hpp"

namespace coaxconsole {

NetworkReading readNetwork() {
    NetworkReading reading;
    adapterops::Mesh mesh;
    reading.result = adapterops::readMesh(mesh);
    if (reading.result != 0) return reading;
    for (std::size_t i = 0; i < mesh.nodeIds.size(); ++i) {
        MeshNode node;
        node.nodeId = mesh.nodeIds[i];
        node.mac = mesh.macs[i];
        node.coordinator = node.nodeId == mesh.ncNodeId;
        node.self = node.nodeId == mesh.myNodeId;
        reading.nodes.push_back(node);
    }
    reading.rates = std::move(mesh.rates);
    return reading;
}

QString macText(const MacAddress& mac) {
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

void MeshGrid::set(const NetworkReading& reading) {
    nodes_ = reading.nodes;
    rates_ = reading.rates;
    // a short row would make rate() read past it
    rates_.resize(nodes_.size());
    for (auto& row : rates_) row.resize(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) rates_[i][i].reset();
}

unsigned MeshGrid::scaleTop() const {
    unsigned top = 0;
    for (const auto& row : rates_)
        for (const auto& r : row)
            if (r) top = std::max(top, *r);
    return top == 0 ? 100 : (top + 99) / 100 * 100;
}

QColor MeshGrid::colourOf(unsigned mbps, unsigned top) {
    // red, amber, green: weak pairs stand out
    static const QColor stops[3] = {QColor(215, 48, 39), QColor(254, 224, 139), QColor(26, 152, 80)};
    const double f = top == 0 ? 1.0 : std::min(1.0, static_cast<double>(mbps) / top);
    const double at = f * 2.0;
    const int i = std::min(1, static_cast<int>(at));
    const double t = at - i;
    auto mix = [t](int a, int b) { return static_cast<int>(a + (b - a) * t + 0.5); };
    return QColor(mix(stops[i].red(), stops[i + 1].red()), mix(stops[i].green(), stops[i + 1].green()),
                  mix(stops[i].blue(), stops[i + 1].blue()));
}

void RateHistory::add(qint64 timeMs, const NetworkReading& reading) {
    lastTimeMs_ = timeMs;
    std::vector<bool> seen(lines_.size(), false);
    if (reading.result == 0) {
        int self = -1;
        for (std::size_t i = 0; i < reading.nodes.size(); ++i)
            if (reading.nodes[i].self) self = static_cast<int>(i);
        for (std::size_t i = 0; i < reading.nodes.size(); ++i) {
            const MeshNode& node = reading.nodes[i];
            if (node.self) continue;
            Point p;
            p.timeMs = timeMs;
            if (self >= 0) {
                const auto s = static_cast<std::size_t>(self);
                if (s < reading.rates.size() && i < reading.rates[s].size()) p.toMbps = reading.rates[s][i];
                if (i < reading.rates.size() && s < reading.rates[i].size()) p.fromMbps = reading.rates[i][s];
            }
            // the same node is the same id at the same address; another
            // adapter that takes a freed id is a line of its own
            auto it = std::find_if(lines_.begin(), lines_.end(), [&node](const Line& l) {
                return l.open && l.nodeId == node.nodeId && l.mac == node.mac;
            });
            if (it == lines_.end()) {
                Line line;
                line.serial = nextSerial_++;
                line.nodeId = node.nodeId;
                line.mac = node.mac;
                line.points.push_back(p);
                lines_.push_back(std::move(line));
                seen.push_back(true);
            } else {
                it->points.push_back(p);
                seen[static_cast<std::size_t>(it - lines_.begin())] = true;
            }
        }
    }
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (!seen[i]) lines_[i].open = false;

    const qint64 oldest = timeMs - kWindowMs;
    for (Line& line : lines_)
        line.points.erase(std::remove_if(line.points.begin(), line.points.end(),
                                         [oldest](const Point& p) { return p.timeMs < oldest; }),
                          line.points.end());
    lines_.erase(std::remove_if(lines_.begin(), lines_.end(), [](const Line& l) { return l.points.empty(); }),
                 lines_.end());
}

qint64 RateHistory::firstTimeMs() const {
    qint64 first = lastTimeMs_;
    for (const Line& line : lines_)
        if (!line.points.empty()) first = std::min(first, line.points.front().timeMs);
    return first;
}

unsigned RateHistory::topMbps() const {
    unsigned top = 0;
    for (const Line& line : lines_)
        for (const Point& p : line.points) top = std::max({top, p.toMbps.value_or(0), p.fromMbps.value_or(0)});
    return top;
}

bool RateHistory::writeCsv(QIODevice& out) const {
    struct Row {
        qint64 time;
        unsigned nodeId;
        const Line* line;
        const Point* point;
    };
    std::vector<Row> rows;
    for (const Line& line : lines_)
        for (const Point& p : line.points) rows.push_back({p.timeMs, line.nodeId, &line, &p});
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.time, a.nodeId) < std::tie(b.time, b.nodeId);
    });
    auto number = [](const std::optional<unsigned>& v) { return v ? QByteArray::number(*v) : QByteArray(); };
    QByteArray text = "time_utc,node_id,mac_address,rate_to_node_mbps,rate_from_node_mbps\n";
    for (const Row& r : rows) {
        text += QDateTime::fromMSecsSinceEpoch(r.time, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1();
        text += ',' + QByteArray::number(r.nodeId) + ',' + macText(r.line->mac).toLatin1() + ',' +
                number(r.point->toMbps) + ',' + number(r.point->fromMbps) + '\n';
    }
    return out.write(text) == text.size();
}

}  // namespace coaxconsole
