// What every page of the window is: a widget in the page area that fills
// itself from the adapter each time its node of the page tree is selected.
// Pages reach the window only through PageHost. All on the window thread.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include "band_state.hpp"
#include "text_ids.hpp"

class QCheckBox;
class QLabel;

namespace coaxconsole {

class PageHost {
public:
    virtual QString text(TextId id) const = 0;
    // A plain modal message (through the dialog seam).
    virtual void showMessage(TextId id) = 0;
    virtual BandState band() const = 0;
    virtual void setBand(BandState band) = 0;
    // Capture name of the interface the adapter was found on; empty if none.
    virtual QString adapterInterface() const = 0;

protected:
    ~PageHost() = default;
};

class Page : public QWidget {
    Q_OBJECT
public:
    // The page area's place in the window: pages are laid out in window
    // coordinates and moved by this much.
    static constexpr int kAreaX = 210;
    static constexpr int kAreaY = 108;
    static constexpr int kAreaWidth = 600;
    static constexpr int kAreaHeight = 382;

    Page(PageHost& host, QWidget* parent);

    virtual TextId title() const = 0;
    virtual TextId description() const = 0;
    // The page's node was selected: read the adapter and fill the controls.
    virtual void open() = 0;

    // The face the layout was drawn for, or one with the same metrics.
    static QFont consoleFont(qreal points, bool bold = false);

protected:
    QString text(TextId id) const { return host_.text(id); }
    // Puts w at (x, y) of the window.
    static void place(QWidget* w, int x, int y) { w->move(x - kAreaX, y - kAreaY); }
    static void setGeometryInWindow(QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(x - kAreaX, y - kAreaY, width, height);
    }
    // A caption or value line at line n (0..7) of the page.
    QLabel* makeLine(int n, const char* objectName);
    static void setColour(QLabel* label, const QColor& colour);

    PageHost& host_;
};

// Keeps two check boxes a pair in which exactly one is checked.
void pairCheckBoxes(QCheckBox* on, QCheckBox* off);

}  // namespace coaxconsole
