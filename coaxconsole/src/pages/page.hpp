// What every page of the window is: a widget in the page area that fills
// itself from the adapter each time its node of the page tree is selected.
// Pages reach the window only through PageHost. Widgets are the window
// thread's; each adapter call runs on the host's AdapterWorker, in the work
// part of a read or change, which touches no widget and reads only its own
// captures and the host's band (the one thing the worker writes too).
#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "band_state.hpp"
#include "text_ids.hpp"

class QCheckBox;
class QLabel;

namespace coaxconsole {

class AdapterWorker;
class Page;

class PageHost {
public:
    virtual QString text(TextId id) const = 0;
    // A plain modal message (through the dialog seam).
    virtual void showMessage(TextId id) = 0;
    // Any thread: the worker sets it as the adapter answers, the window
    // reads it.
    virtual BandState band() const = 0;
    virtual void setBand(BandState band) = 0;
    // The thread every adapter call runs on.
    virtual AdapterWorker& worker() = 0;
    // Any thread: a number that grows with every selection of a page; a
    // read made for an earlier one is not shown.
    virtual std::uint64_t selection() const = 0;
    // The busy line under the page area names what the page is doing while
    // it is on show; TextId{} clears it.
    virtual void setPageBusy(const Page* page, TextId what) = 0;
    // Capture name of the interface the adapter was found on; empty if none.
    virtual QString adapterInterface() const = 0;
    // A plain modal message of text made by the page.
    virtual void showText(const QString& text) = 0;
    // Any thread: the window waits to close once the changes under way have
    // ended.
    virtual bool closing() const = 0;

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
    // Reads the adapter for the selection now current: `work` on the worker,
    // then `show` on the window thread, unless another selection came in
    // between (the work is then skipped, if it has not begun, and nothing
    // of it shown). The page is busy meanwhile, and says so unless quiet.
    void readAdapter(std::function<void()> work, std::function<void()> show, bool sayBusy = true);
    // A change of the adapter: always run and shown, never cut short by a
    // later selection or a close of the window.
    void changeAdapter(std::function<void()> work, std::function<void()> show);
    // A change that disables the adapter's coax network and enables it with
    // new settings, which the other adapters may not share: the network is
    // read on the worker before `work`, and once `show` has run, a second
    // change waits for the network to form again; when the change cut nodes
    // off or took the link down, a message says so. `work` says whether the
    // adapter took the change.
    void changeWatchingNetwork(std::function<bool()> work, std::function<void()> show);
    // Controls that would start a change: disabled while the page is busy.
    void lockWhileBusy(std::initializer_list<QWidget*> controls);
    // A read or change of the page is still out.
    bool busy() const { return busyDepth_ > 0; }
    // Puts w at (x, y) of the window.
    static void place(QWidget* w, int x, int y) { w->move(x - kAreaX, y - kAreaY); }
    static void setGeometryInWindow(QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(x - kAreaX, y - kAreaY, width, height);
    }
    // A caption or value line at line n (0..7) of the page.
    QLabel* makeLine(int n, const char* objectName);
    static void setColour(QLabel* label, const QColor& colour);

    PageHost& host_;

private:
    // Each beginBusy is ended by one endBusy; the last gives the controls
    // back their state from before the first.
    void beginBusy(TextId what);
    void endBusy();

    QList<QPointer<QWidget>> lockedControls_;
    QList<bool> enabledBefore_;
    int busyDepth_ = 0;  // reads and changes of the page still out
};

// Keeps two check boxes a pair in which exactly one is checked.
void pairCheckBoxes(QCheckBox* on, QCheckBox* off);

}  // namespace coaxconsole
