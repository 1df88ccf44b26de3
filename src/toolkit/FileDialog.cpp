#include "toolkit/FileDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <deque>

namespace {
std::deque<std::optional<QString>> &script()
{
    static std::deque<std::optional<QString>> answers;
    return answers;
}
} // namespace

void FileDialog::scriptAnswer(std::optional<QString> answer)
{
    script().push_back(std::move(answer));
}

int FileDialog::scriptedAnswersLeft()
{
    return int(script().size());
}

void FileDialog::clearScript()
{
    script().clear();
}

bool FileDialog::execute(const QString &title)
{
    QStringList chosen;
    if (m_preset) {
        chosen << *std::exchange(m_preset, std::nullopt);
    } else if (!script().empty()) {
        const std::optional<QString> answer = script().front();
        script().pop_front();
        if (answer) // a script names several files with ';' between them
            chosen =
                m_kind == OpenMany ? answer->split(u';', Qt::SkipEmptyParts) : QStringList{*answer};
    } else {
        QFileDialog dialog(m_owner);
        const bool opens = m_kind == Open || m_kind == OpenText || m_kind == OpenMany;
        dialog.setAcceptMode(opens ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(m_kind == OpenMany ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!title.isEmpty())
            dialog.setWindowTitle(title);
#if !defined(Q_OS_WIN)
        // Windows' own dialog everywhere there, as Qt gives it, with no room for the encoding
        // list; elsewhere Qt's dialog is the system's, and the list sits in its layout, under
        // the file type row.
        if (m_kind == OpenText || m_kind == SaveText) {
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
                auto *encodings = new QComboBox(&dialog);
                encodings->setObjectName(QStringLiteral("encodings"));
                encodings->addItems({QStringLiteral("ANSI"), QStringLiteral("ASCII"),
                                     QStringLiteral("Unicode"),
                                     QStringLiteral("Big Endian Unicode"), QStringLiteral("UTF-8"),
                                     QStringLiteral("UTF-7")});
                auto *label = new QLabel(QStringLiteral("Encodage :"), &dialog);
                label->setBuddy(encodings);
                const int row = grid->rowCount();
                grid->addWidget(label, row, 0);
                grid->addWidget(encodings, row, 1);
            }
        }
#endif
        if (!m_fileName.isEmpty())
            dialog.selectFile(m_fileName);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = m_kind == OpenMany ? dialog.selectedFiles()
                                        : QStringList{dialog.selectedFiles().constFirst()};
    }
    chosen.removeAll(QString());
    if (chosen.isEmpty())
        return false;
    m_fileNames.clear();
    for (const QString &name : std::as_const(chosen))
        m_fileNames << QDir::toNativeSeparators(QDir::current().absoluteFilePath(name));
    m_fileName = m_fileNames.constFirst();
    QDir::setCurrent(QFileInfo(m_fileName).absolutePath());
    return true;
}
