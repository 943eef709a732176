#pragma once

#include <QString>
#include <QWidget>

#include <appitemwidgetstatemanager.h>
#include <appitemwidgetui.h>

// One installed program of the library: its data, and the road of a run. Run starts the
// program through the launcher script, tells the launch tracer and the run-state
// registry; Quit asks the backend to kill the program. When a run ends by itself, the
// tile that started it (or that saw the program running) runs the program fixer once on
// the program's Wine log; a Quit by the user does not.
class AppItemWidget : public QWidget, public RunStateTile
{
    Q_OBJECT
    Q_INTERFACES(RunStateTile)

public:
    explicit AppItemWidget(QWidget *parent = nullptr);

    void setIconToolTip(const QString &text);
    void setPath(const QString &path);
    QString path() const { return m_path; }
    void setIcon(const QString &icon);
    QString icon() const { return m_icon; }
    void setName(const QString &name);
    QString name() const { return m_name; }
    void setSize(const QString &size);
    QString size() const { return m_size; }
    void setCreatedTime(const QString &time);
    QString createdTime() const { return m_createdTime; }
    void setStars(int score);
    int stars() const { return m_stars; }
    void setBottleName(const QString &name);
    QString bottleName() const { return m_bottleName; }
    // Keeps the uuid; a non-empty one registers the tile with the run-state registry.
    void setProgramUuid(const QString &uuid);
    QString programUuid() const { return m_programUuid; }

    // Changes the run state and tells every other view of the program.
    void setRunning(const bool &running);
    bool isRunning() const override { return m_running; }
    // Shows the state (button Run or Quit) without telling the registry.
    void updateRunningState(const bool &running) override;
    // While a start of the program is under way the button takes no click: a second click
    // of a double-click would otherwise be a Quit that cancels the start.
    void updateStartingState(bool starting) override;

    // Runs the program fixer for this program once: the end of a run that the user did not
    // ask for. Reads the Wine log and may show the repair notification.
    void runFixer();
    // Tells the user that a start of the program failed, with the reason.
    void showLaunchFailure(const QString &reason);
    // The same for a program whose tile is gone, over the given window.
    static void showLaunchFailure(QWidget *window, const QString &name, const QString &reason);

    // The tile's widgets. They are made when the tile is first shown or asked for them:
    // a library of thousands of programs makes only the tiles in view.
    AppItemWidgetUI *ui() const;
    bool hasUi() const { return m_ui != nullptr; }

    void setVisible(bool visible) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The tile's position, written by the library page.
    int index = -1;

Q_SIGNALS:
    void appStarsUpdate(QString appName, int score);

public Q_SLOTS:
    void onStartButtonClicked(bool inTerminal);
    void onStopButtonClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Called once, right after the tile's widgets are made and filled with its data.
    virtual void uiCreated() {}

private Q_SLOTS:
    void onRunButtonClicked();

private:
    void setupUi();
    void applyIcon();
    void applyStars();
    void applyRunState();
    // The size hint (or minimum size hint) of the tile, kept in a table so that a tile
    // without its widgets yet takes the place of one with them.
    QSize knownSize(bool minimum) const;

    mutable AppItemWidgetUI *m_ui = nullptr;
    QString m_iconToolTip;
    QString m_name;
    QString m_icon;
    QString m_createdTime;
    int m_stars = 0;
    QString m_size;
    QString m_bottleName;
    QString m_programUuid;
    QString m_path;
    bool m_running = false;
};
