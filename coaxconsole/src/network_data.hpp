// What the Network page shows, apart from its widgets: one read of the
// network's full mesh as plain values, the heat map's cells, and the
// history of the PHY rates between this adapter and each other node with
// its lines that start when a node joins and end when it leaves. The page
// reads on the window thread; the read is one function of no widget, so
// that it can run on any thread and hand its values over.
#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

namespace coaxconsole {

using MacAddress = std::array<std::uint8_t, 6>;

struct MeshNode {
    unsigned nodeId = 0;
    MacAddress mac{};
    bool coordinator = false;
    bool self = false;  // this adapter
};

// One read of the network.
struct NetworkReading {
    std::uint32_t result = 0;  // 0: the values below are the adapter's
    std::vector<MeshNode> nodes;  // node-table order
    // rates[from][to] in Mbit/s, indexed like nodes; empty where the pair
    // was not reported (and on the diagonal).
    std::vector<std::vector<std::optional<unsigned>>> rates;
};

// The page's one conversation with the adapter: the full mesh through
// adapterops, one MAC-control read and one full-mesh read per node.
NetworkReading readNetwork();

QString macText(const MacAddress& mac);

// The heat map: cells of the last good reading and the colour scale.
class MeshGrid {
public:
    void set(const NetworkReading& reading);
    void clear() { nodes_.clear(), rates_.clear(); }

    int size() const { return static_cast<int>(nodes_.size()); }
    const MeshNode& node(int i) const { return nodes_.at(static_cast<std::size_t>(i)); }
    std::optional<unsigned> rate(int from, int to) const {
        return rates_.at(static_cast<std::size_t>(from)).at(static_cast<std::size_t>(to));
    }
    // Top of the colour scale: the highest rate reported, rounded up to a
    // whole 100 Mbit/s (100 when nothing was reported).
    unsigned scaleTop() const;

    // The scale from weak (red) through amber to strong (green); a rate at
    // or above the top is the top's colour.
    static QColor colourOf(unsigned mbps, unsigned top);
    static QColor noReportColour() { return QColor(205, 205, 205); }

private:
    std::vector<MeshNode> nodes_;
    std::vector<std::vector<std::optional<unsigned>>> rates_;
};

// The rates between this adapter and every other node over a sliding
// window, one line per stretch of time a node was in the network.
class RateHistory {
public:
    static constexpr qint64 kWindowMs = 10 * 60 * 1000;

    struct Point {
        qint64 timeMs = 0;  // milliseconds since the epoch, UTC
        std::optional<unsigned> toMbps;  // this adapter -> node
        std::optional<unsigned> fromMbps;  // node -> this adapter
    };
    struct Line {
        unsigned serial = 0;  // unique for the life of the history
        unsigned nodeId = 0;
        MacAddress mac{};
        bool open = true;  // the node was in the last reading
        std::vector<Point> points;
    };

    // One reading at timeMs. A node that is in it extends its open line or,
    // when it was absent, starts a new one; an open line whose node is not
    // in it ends. A failed reading ends every line. Points older than the
    // window are dropped, and lines left without points.
    void add(qint64 timeMs, const NetworkReading& reading);
    void clear() { lines_.clear(); }
    // No readings for a while (the page was hidden): every line ends, so
    // that none is drawn across the time nobody looked.
    void endLines() {
        for (Line& line : lines_) line.open = false;
    }

    const std::vector<Line>& lines() const { return lines_; }
    // Time of the first point kept and of the last reading; 0 before any.
    qint64 firstTimeMs() const;
    qint64 lastTimeMs() const { return lastTimeMs_; }
    unsigned topMbps() const;

    // Every point as CSV: a header, then one row per node and reading in
    // time order: time (UTC, ISO 8601 with milliseconds), node id, MAC
    // address, rate to and from the node in Mbit/s (empty: not reported).
    bool writeCsv(QIODevice& out) const;

private:
    std::vector<Line> lines_;
    unsigned nextSerial_ = 1;
    qint64 lastTimeMs_ = 0;
};

}  // namespace coaxconsole
