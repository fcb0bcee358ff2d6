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
class TForm1;

/// The window's elements that take no part in servo work: the auxiliary sheet cxtbsht6 with
/// its demonstration scene, the scene test page cxtbsht2, the empty page cxtbsht3, the hidden
/// link edit, and the two invisible click areas that open the web site and the support page.
/// Built once on the pages of the window that owns it; the handlers keep the events' names.
class AuxSheet : public QObject {
    Q_OBJECT
public:
    /// Opens an address in the user's browser; false when that could not be done.
    using Opener = std::function<bool(const QUrl&)>;

    /// Needs the window's pages, img2, the drag and the settings to exist already.
    explicit AuxSheet(TForm1* form);
    ~AuxSheet() override;

    /// The default opener: the desktop's handler for web addresses.
    static bool openInBrowser(const QUrl& url);

    // Handlers.
    /// Any change of the outer page: the label shows the neutral track bar's value alone.
    void cxpgcntrl2Change();
    /// Any button drags the window, as on the main sheet's strips.
    void vgbckgrndBackground1MouseDown(Qt::MouseButton button, const QPoint& globalPos);
    void vgtrckbrTrackBar2Change();
    void vgnglbtnAngleButton1Change();
    void vgcrnrbtnCornerButton8Click();
    void cxhyprlnkdt1Click();
    void img7Click();
    void img8Click();
    void vgcmbtrckbrComboTrackBar1Change();
    void vgcrnrbtnCornerButton7MouseEnter();
    void img2Click();
    void img2DblClick();

    /// How img7 and img8 open their address; tests put an observer here.
    Opener opener = &AuxSheet::openInBrowser;

    // The auxiliary sheet's scene and its widgets, named as the window's designer named them.
    QGraphicsView* vgscn3 = nullptr;
    QGraphicsRectItem* vgbckgrndRoot3 = nullptr;
    QGraphicsPathItem* vgrctnglRectangle2 = nullptr;
    QWidget* vgcmpndtrckbrCompoundTrackBar1 = nullptr;
    PictureBox* vgbckgrndBackground1 = nullptr;
    AuxTrackBar* vgtrckTrack2 = nullptr;
    QDoubleSpinBox* vgcmbtrckbrComboTrackBar1 = nullptr;
    AuxLabel* vglblLabel1 = nullptr;
    AuxTrackBar* vgtrckbrTrackBar2 = nullptr; // inside vglblLabel1
    AuxAngleButton* vgnglbtnAngleButton1 = nullptr;
    QCheckBox* vgchckbxCheckBox1 = nullptr;
    CornerButton* vgcrnrbtnCornerButton7 = nullptr;
    AuxLabel* vglblLabel2 = nullptr;
    AuxTrackBar* TrackBar1 = nullptr; // inside vglblLabel2
    CornerButton* vgcrnrbtnCornerButton8 = nullptr;
    QPlainTextEdit* vgmMemo1 = nullptr;

    // The scene test page and the empty page of the inner page control.
    QGraphicsView* vgscn2 = nullptr;
    QGraphicsPathItem* vgrctnglRectangle1 = nullptr;
    AuxTrackBar* vgtrckTrack1 = nullptr;
    AuxTrackBar* vgtrckbrTrackBar1 = nullptr;
    QPushButton* btn5 = nullptr;

    // On the main sheet and the main parameter page.
    AuxLinkEdit* cxhyprlnkdt1 = nullptr;
    PictureBox* img7 = nullptr;
    PictureBox* img8 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildAuxiliarySheet();
    void buildSceneTestPage();
    void buildEmptyPage();
    void buildLinks();
    void openAddress(const QString& address);

    TForm1* m_form;
    // The scenes belong to this object rather than to their views, so every item a handler
    // touches lives exactly as long as the handlers can be called.
    QGraphicsScene* m_scene3 = nullptr;
    QGraphicsScene* m_scene2 = nullptr;
};

} // namespace servoprog
