#include "Fedittext_Unit.h"

#include "ApplicationWindows.h"

#include "rules/Editing.h"

#include "primitives/Errors.h"
#include "toolkit/ErrorDisplay.h"
#include "toolkit/FileDrop.h"
#include "toolkit/Pump.h"
#include "toolkit/WindowLook.h"
#include "ui_Fedittext.h"

#include <QFileInfo>

TFedittext *const &Fedittext = applicationWindows().edit;

TFedittext::TFedittext(QWidget *parent)
    : QWidget(parent), ui(new Ui::TFedittext), OpenTextFileDialog1(this, FileDialog::OpenText),
      SaveTextFileDialog1(this, FileDialog::SaveText)
{
    ui->setupUi(this);
    WindowLook::apply(this, false);
    using ErrorDisplay::connectClick;
    connectClick(ui->Button4, [this] { Button4Click(); });
    connectClick(ui->Button1, [this] { Button1Click(); });
    connectClick(ui->Button5, [this] { Button5Click(); });
    connectClick(ui->Button6, [this] { Button6Click(); });
    // A file dropped on the window is opened as if chosen in Open's dialog.
    FileDrop::install(
        this, [this] { return !Job.EditLineReader; },
        [this](const QStringList &files) {
            OpenTextFileDialog1.answerNext(files.first());
            Button4Click();
        });
}

TFedittext::~TFedittext()
{
    delete ui;
}

void TFedittext::Button4Click()
{
    Job.EditRunning = true;
    ui->Memo1->clear();
    if (!OpenTextFileDialog1.execute(QStringLiteral("Open")))
        return;
    QString failure;
    try {
        Job.opened(OpenTextFileDialog1.fileName());
        ui->Memo1->loadFromFile(OpenTextFileDialog1.fileName());
    } catch (...) {
        failure = ErrorDisplay::currentExceptionMessage();
    }
    ui->Edit3->setText(OpenTextFileDialog1.fileName());
    if (!failure.isEmpty())
        ErrorDisplay::showError(failure);
}

void TFedittext::Button1Click()
{
    if (Job.EditLineReader)
        return; // one run at a time: Start during a run's pump is ignored
    ui->Edit4->clear();
    if (ui->Edit3->text().isEmpty()) {
        ui->Edit4->setText(QStringLiteral("Click Open File First "));
        return;
    }
    // Each line into the memo; the fields can only change while messages are pumped, so
    // they are read again after every pump, which is reading them for every line.
    // The memo refers to the file's bytes (kept open for it) instead of copying its lines,
    // where the file can be opened once more; Start reads the file Open loaded.
    const QString fileName = OpenTextFileDialog1.fileName();
    class MemoLines : public EditSink
    {
      public:
        explicit MemoLines(Ui::TFedittext *ui) : m_ui(ui) {}
        bool refersToSource() const override { return true; }
        void line(QStringView decorated) override { m_ui->Memo1->addLine(decorated); }
        void decoratedLine(QStringView prefix, const SourceLine &line, QStringView suffix) override
        {
            m_ui->Memo1->addLine(prefix, line, suffix);
        }
        void progressPoint(qint64, qint64, QString &prefix, QString &suffix) override
        {
            Pump::pumpMessages();
            prefix = m_ui->Edit1->text();
            suffix = m_ui->Edit2->text();
        }
        // Through a line of a gigabyte too; the fields are read again at the next point.
        void waiting() override { Pump::pumpMessages(); }

      private:
        Ui::TFedittext *m_ui;
    } memoLines(ui);
    Job.start(fileName, ui->Edit1->text(), ui->Edit2->text(), memoLines,
              ui->Memo1->content().encoding(), ui->Memo1->content().loadedBytes());
}

void TFedittext::Button5Click()
{
    Job.EditRunning = false;
}

void TFedittext::Button6Click()
{
    if (!SaveTextFileDialog1.execute(QStringLiteral("Save")))
        return;
    const QString target = SaveTextFileDialog1.fileName();
    try {
        ui->Memo1->saveToFile(target);
    } catch (const SourceChangedError &e) {
        // The lines the memo would save from the file are no longer in it.
        throw QuorvaneError(
            QStringLiteral("%1 changed on disk since it was read: open it and "
                           "run Start again before saving. %2 was left as it was.")
                .arg(QFileInfo(e.fileName()).fileName(), QFileInfo(target).fileName()));
    }
}
