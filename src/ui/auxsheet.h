#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QCheckBox;
class QDoubleSpinBox;
class QGraphicsPathItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsView;
class QPlainTextEdit;
class QPushButton;
class QUrl;

namespace servoprog {

class AuxAngleButton;
class AuxLabel;
class AuxLinkEdit;
class AuxTrackBar;
class CornerButton;
class PictureBox;

/// The window's elements that take no part in servo work: the auxiliary sheet auxiliarySheet with
/// its demonstration scene, the scene test page sceneTestPage, the empty page emptyPage, the hidden
/// link edit, and the two invisible click areas that open the web site and the support page.
/// Built once on the pages of the window that owns it; the handlers keep the events' names.
class AuxSheet : public QObject {
    Q_OBJECT
public:
    /// Opens an address in the user's browser; false when that could not be done.
    using Opener = std::function<bool(const QUrl&)>;

    /// Where the sheet lies in the window that carries it, and what it asks of that window.
    /// The window tells it of its page changes and strip clicks through the handlers.
    struct Host {
        /// The pages it builds on: the auxiliary sheet, the scene test page and the empty page
        /// of the inner page control; the links lie on the main sheet and the main parameter
        /// page.
        QWidget* auxiliarySheet = nullptr;
        QWidget* sceneTestPage = nullptr;
        QWidget* emptyPage = nullptr;
        QWidget* mainSheet = nullptr;
        QWidget* mainParameterPage = nullptr;
        /// The window follows the mouse from a press on handle, as on its own strips.
        std::function<void(QWidget* handle)> addDragHandle;
        std::function<void(const QPoint& globalPos)> beginDrag;
        /// The addresses the two click areas open.
        QString site;
        QString support;
    };

    /// The host's pages must exist already; parent owns the sheet.
    AuxSheet(Host host, QObject* parent);
    ~AuxSheet() override;

    /// Builds the auxiliary sheet, the scene test page and the empty page; done by itself the
    /// first time one of them is shown. Idempotent.
    void buildPages();
    bool pagesBuilt() const { return m_pagesBuilt; }

    /// The default opener: the desktop's handler for web addresses.
    static bool openInBrowser(const QUrl& url);

    // Handlers.
    /// Any change of the outer page: the pages are built, and the label shows the neutral
    /// track bar's value alone.
    void onOuterPageChanged();
    /// The inner page control shows page: the scene test and empty pages are built first.
    void onInnerPageShown(QWidget* page);
    /// Any button drags the window, as on the main sheet's strips.
    void onSheetStripPressed(Qt::MouseButton button, const QPoint& globalPos);
    void onSceneNeutralChanged();
    void onAngleDialChanged();
    void onSceneTestClicked();
    void onLinkEditClicked();
    void onSiteAreaClicked();
    void onSupportAreaClicked();
    void onComboValueChanged();
    void onHoverButtonEntered();
    void onBottomStripClicked();
    void onBottomStripDoubleClicked();

    /// How siteArea and supportArea open their address; tests put an observer here.
    Opener opener = &AuxSheet::openInBrowser;

    // The auxiliary sheet's scene and its widgets, named as the window's designer named them.
    QGraphicsView* auxiliaryView = nullptr;
    QGraphicsRectItem* auxiliaryRoot = nullptr;
    QGraphicsPathItem* auxiliaryFrame = nullptr;
    QWidget* compoundTrackBar = nullptr;
    PictureBox* sheetStrip = nullptr;
    AuxTrackBar* auxiliaryTrack = nullptr;
    QDoubleSpinBox* comboTrackBar = nullptr;
    AuxLabel* sceneNeutralLabel = nullptr;
    AuxTrackBar* sceneNeutralBar = nullptr; // inside sceneNeutralLabel
    AuxAngleButton* angleDial = nullptr;
    QCheckBox* sceneCheckBox = nullptr;
    CornerButton* hoverButton = nullptr;
    AuxLabel* sceneAngleLabel = nullptr;
    AuxTrackBar* sceneAngleBar = nullptr; // inside sceneAngleLabel
    CornerButton* sceneTestButton = nullptr;
    QPlainTextEdit* sceneMemo = nullptr;

    // The scene test page and the empty page of the inner page control.
    QGraphicsView* sceneTestView = nullptr;
    QGraphicsPathItem* sceneTestFrame = nullptr;
    AuxTrackBar* sceneTestTrack = nullptr;
    AuxTrackBar* sceneTestBar = nullptr;
    QPushButton* emptyPageButton = nullptr;

    // On the main sheet and the main parameter page.
    AuxLinkEdit* linkEdit = nullptr;
    PictureBox* siteArea = nullptr;
    PictureBox* supportArea = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildAuxiliarySheet();
    void buildSceneTestPage();
    void buildEmptyPage();
    void buildLinks();
    void openAddress(const QString& address);

    Host m_host;
    bool m_pagesBuilt = false;
    // The scenes belong to this object rather than to their views, so every item a handler
    // touches lives exactly as long as the handlers can be called.
    QGraphicsScene* m_auxiliaryScene = nullptr;
    QGraphicsScene* m_sceneTestScene = nullptr;
};

} // namespace servoprog
