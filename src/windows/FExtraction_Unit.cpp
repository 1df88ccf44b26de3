#include "FExtraction_Unit.h"

#include "ApplicationWindows.h"

#include "primitives/TextFile.h"
#include "rules/AddressList.h"
#include "toolkit/ErrorDisplay.h"
#include "toolkit/FileDrop.h"
#include "toolkit/Pump.h"
#include "toolkit/WindowLook.h"
#include "ui_FExtraction.h"

#include <QCheckBox>
#include <QScopeGuard>

TFExtraction *const &FExtraction = applicationWindows().extraction;

// The scan as the window shows it: each line into the raw-line box, the pieces into the
// address list, the log lines into the log box; messages pumped at each progress point.
class TFExtraction::ScanView : public ExtractionSink
{
  public:
    explicit ScanView(TFExtraction &window) : m_window(window) {}
    // The raw-line box refers to the file's bytes (kept open for it) instead of copying
    // them, where the file can be opened once more.
    bool refersToSource() const override { return true; }
    void line(const SourceLine &line) override
    {
        m_shownAt = m_window.ui->Memo1->addLine({}, line, {});
    }
    // The raw-line box holds the same text: the hidden field shows it from there.
    void addressLine(QStringView) override { m_window.m_lineFieldLine = m_shownAt; }
    // The address list is the user's work: it keeps its pieces as its own text, whatever
    // becomes of the file they came from.
    void piece(QStringView piece) override { m_window.ui->ListBox1->add(piece); }
    std::optional<QString> progressPoint(qint64, qint64) override
    {
        Pump::pumpMessages();
        return m_window.ui->Edit3->text(); // read again: the user may have changed it
    }
    void log(const QString &line) override { m_window.appendLog(line); }
    void waiting() override { Pump::pumpMessages(); }

  private:
    TFExtraction &m_window;
    qsizetype m_shownAt = -1;
};

TFExtraction::TFExtraction(QWidget *parent)
    : QWidget(parent), ui(new Ui::TFExtraction), OpenDialog1(this, FileDialog::Open),
      SaveTextFileDialog1(this, FileDialog::SaveText), LeaveOutDialog(this, FileDialog::OpenMany)
{
    ui->setupUi(this);
    WindowLook::apply(this, true);
    ui->Memo1->setText(QStringLiteral("\r\n"));
    using ErrorDisplay::connectClick;
    connectClick(ui->Button4, [this] { Button4Click(); });
    connectClick(ui->Button10, [this] { Button10Click(); });
    connectClick(ui->Button7, [this] { Button7Click(); });
    connectClick(ui->Button8, [this] { Button8Click(); });
    connectClick(ui->Button5, [this] { Button5Click(); });
    connectClick(ui->Button9, [this] { Button9Click(); });
    connectClick(ui->Button6, [this] { Button6Click(); });
    connectClick(ui->LeaveOutButton, [this] {
        if (LeaveOutDialog.execute(QStringLiteral("Leave out addresses found in")))
            ui->LeaveOutEdit->setText(LeaveOutDialog.fileNames().join(QStringLiteral("; ")));
    });
    // The hidden line field is filled once the scan has ended (no one sees it before): a
    // line of a hundred megabytes is not copied into it at every pump.
    m_batchId = Pump::registerBatch([this] {
        if (!Job.isScanning())
            syncLineField();
    });
    // Ignore case qualifies Unique.
    connect(ui->UniqueCheckBox, &QCheckBox::toggled, ui->IgnoreCaseCheckBox, &QWidget::setEnabled);
    // A file dropped on the window is opened as if chosen in Open's dialog.
    FileDrop::install(
        this, [this] { return !running(); },
        [this](const QStringList &files) {
            OpenDialog1.answerNext(files.first());
            Button4Click();
        });
    FormCreate();
}

TFExtraction::~TFExtraction()
{
    Pump::unregisterBatch(m_batchId);
    delete ui;
}

void TFExtraction::FormCreate()
{
    Job.ExtractionRunning = true;
}

void TFExtraction::appendLog(const QString &line)
{
    ui->Memo2->addLine(line);
}

void TFExtraction::syncLineField()
{
    if (m_lineFieldLine < 0)
        return;
    // The field holds at most its maximum length of a line: no more is read (in the box's
    // guard: the line may no longer be readable).
    QString text;
    const qsizetype line = m_lineFieldLine;
    m_lineFieldLine = -1;
    if (!ui->Memo1->readGuarded(
            [&] { text = ui->Memo1->content().line(line, ui->Edit1->maxLength()); }))
        return;
    if (ui->Edit1->text() != text)
        ui->Edit1->setText(text);
}

void TFExtraction::Button4Click()
{
    if (running())
        return; // one run at a time: Open during a count's or a scan's pump is ignored
    Job.ExtractionRunning = true;
    Button10Click();
    if (!m_dialogConfirmed)
        return;
    Button7Click();
    if (m_countStopped)
        return;
    Button8Click();
}

void TFExtraction::Button10Click()
{
    ui->Memo2->clear();
    m_dialogConfirmed = OpenDialog1.execute(QStringLiteral("Open"));
    if (!m_dialogConfirmed)
        return;
    appendLog(ExtractionJob::sizeReport(OpenDialog1.fileName()));
}

void TFExtraction::Button7Click()
{
    // On a thread of its own, while this one handles the window's messages: the count of a
    // file of many gigabytes leaves the window responsive, and Stop ends it.
    const QString fileName = OpenDialog1.fileName();
    std::pair<qint64, QString> pass;
    bool stopped = false;
    m_counting = true;
    const auto counted = qScopeGuard([this] { m_counting = false; });
    Pump::whileWorking(
        [&] { pass = ExtractionJob::countPass(fileName, &Job.ExtractionRunning, &stopped); });
    m_countStopped = stopped;
    if (!stopped)
        ui->Edit3->setText(QString::number(pass.first));
    appendLog(pass.second);
}

void TFExtraction::Button8Click()
{
    ScanView view(*this);
    Job.scan(OpenDialog1.fileName(), view);
}

void TFExtraction::Button5Click()
{
    const QString fieldText = ui->Edit1->text();
    ListBox *addresses = ui->ListBox1;
    Extraction::forEachAddressPiece(Extraction::upToNul(fieldText),
                                    [addresses](QStringView piece) { addresses->add(piece); });
}

void TFExtraction::Button9Click()
{
    Job.ExtractionRunning = false;
}

void TFExtraction::Button6Click()
{
    if (!SaveTextFileDialog1.execute(QStringLiteral("Save Emails")))
        return;
    // Saved over the scanned file: the boxes let go of it where it would stand in the way.
    ui->Memo1->letGoOf(SaveTextFileDialog1.fileName());
    ui->ListBox1->letGoOf(SaveTextFileDialog1.fileName());
    QStringList leaveOut;
    for (const QString &name : ui->LeaveOutEdit->text().split(u';', Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty())
            leaveOut << name.trimmed();
    const AddressChoices choices{ui->UniqueCheckBox->isChecked(), ui->SortedCheckBox->isChecked(),
                                 ui->ValidOnlyCheckBox->isChecked(),
                                 ui->IgnoreCaseCheckBox->isChecked(), leaveOut};
    // In the system code page, the format the users' other programs read, as the list box's
    // own save writes it; what the code page cannot store is counted and said.
    qint64 written = 0, unstorable = 0, listed = 0;
    saveTextFile(SaveTextFileDialog1.fileName(), TextEncoding::None, [&](const TextWriter &write) {
        AddressListWriter addresses(choices, write);
        ui->ListBox1->forEachItem([&](QStringView piece) { addresses.add(piece); });
        written = addresses.finish();
        unstorable = addresses.unstorable();
        listed = addresses.leftOutAsListed();
    });
    if (unstorable > 0)
        appendLog(AddressListWriter::unstorableMessage(unstorable));
    if (!choices.any())
        return;
    appendLog(QStringLiteral("Saved %1 of %2 addresses (%3)")
                  .arg(written)
                  .arg(ui->ListBox1->count().get())
                  .arg(choices.names()));
    if (!leaveOut.isEmpty())
        appendLog(AddressListWriter::listedMessage(listed));
}
