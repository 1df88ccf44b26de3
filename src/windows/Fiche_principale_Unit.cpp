#include "Fiche_principale_Unit.h"

#include "ApplicationWindows.h"

#include "FExtraction_Unit.h"
#include "Fcoupure_Unit.h"
#include "Fedittext_Unit.h"
#include "Fjointure_Unit.h"
#include "toolkit/ErrorDisplay.h"
#include "toolkit/WindowLook.h"
#include "ui_Fiche_principale.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QToolButton>

TFiche_principale *const &Fiche_principale = applicationWindows().launcher;

TFiche_principale::TFiche_principale(QWidget *parent)
    : QWidget(parent), ui(new Ui::TFiche_principale)
{
    ui->setupUi(this);
    WindowLook::apply(this, true);
    ErrorDisplay::connectClick(ui->SpeedButton1, [this] { SpeedButton1Click(); });
    ErrorDisplay::connectClick(ui->SpeedButton2, [this] { SpeedButton2Click(); });
    ErrorDisplay::connectClick(ui->SpeedButton3, [this] { SpeedButton3Click(); });
    ErrorDisplay::connectClick(ui->SpeedButton4, [this] { SpeedButton4Click(); });
    // The keyboard reaches each tool: Tab or the arrows move a focus that shows, Enter or
    // Space opens, Alt and the tool's letter opens at once. The mouse takes no focus, so the
    // picture looks as before to a mouse user.
    const struct
    {
        QToolButton *button;
        const char *name;
        Qt::Key key;
    } tools[] = {{ui->SpeedButton1, "Extract Emails", Qt::Key_E},
                 {ui->SpeedButton2, "Join Files", Qt::Key_J},
                 {ui->SpeedButton3, "Cut Files", Qt::Key_C},
                 {ui->SpeedButton4, "Edit Text", Qt::Key_T}};
    setFocusPolicy(Qt::ClickFocus);
    setFocus(); // no tool shows a focus until a key moves it there
    for (const auto &tool : tools) {
        tool.button->setFocusPolicy(Qt::TabFocus);
        tool.button->setAccessibleName(QString::fromLatin1(tool.name));
        tool.button->setToolTip(QStringLiteral("%1 (Alt+%2)")
                                    .arg(QString::fromLatin1(tool.name))
                                    .arg(QChar(char(tool.key))));
        tool.button->setStyleSheet(
            tool.button->styleSheet() +
            QStringLiteral(" QToolButton:focus{border:1px dotted rgba(255,255,255,220);}"));
        QToolButton *button = tool.button;
        connect(new QShortcut(QKeySequence(Qt::ALT | tool.key), this), &QShortcut::activated,
                button, [button] { button->click(); });
    }
}

void TFiche_principale::keyPressEvent(QKeyEvent *event)
{
    auto *focused = qobject_cast<QToolButton *>(focusWidget());
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focused && focused->hasFocus()) {
            focused->click();
            return;
        }
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        focusNextChild();
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        focusPreviousChild();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

TFiche_principale::~TFiche_principale()
{
    delete ui;
}

void TFiche_principale::SpeedButton1Click()
{
    WindowLook::show(FExtraction);
}

void TFiche_principale::SpeedButton2Click()
{
    ResetJoinWindow(Fjointure);
    WindowLook::show(Fjointure);
}

void TFiche_principale::SpeedButton3Click()
{
    WindowLook::show(Fcoupure);
}

void TFiche_principale::SpeedButton4Click()
{
    WindowLook::show(Fedittext);
}

// Closing the launcher ends the application once control is back in the message loop,
// also when a tool's loop is pumping messages now; a join or cut running stops first.
void TFiche_principale::closeEvent(QCloseEvent *event)
{
    event->accept();
    Fjointure->Job.CopyRunning = false;
    Fcoupure->Job.CopyRunning = false;
    QCoreApplication::exit(0);
}

namespace {
ApplicationWindows &windowsStorage()
{
    static ApplicationWindows windows;
    return windows;
}
} // namespace

const ApplicationWindows &applicationWindows()
{
    return windowsStorage();
}

void CreateApplicationWindows()
{
    Q_INIT_RESOURCE(resources); // the pictures live in a static library
    ApplicationWindows &windows = windowsStorage();
    windows.launcher = new TFiche_principale;
    windows.extraction = new TFExtraction(windows.launcher);
    windows.join = new TFjointure(windows.launcher);
    windows.cut = new TFcoupure(windows.launcher);
    windows.edit = new TFedittext(windows.launcher);
}

void DestroyApplicationWindows()
{
    ApplicationWindows &windows = windowsStorage();
    delete windows.launcher; // owns the tool windows
    windows = {};
}
